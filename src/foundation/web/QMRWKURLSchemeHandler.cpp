#include "foundation/web/QMRWKURLSchemeHandler.h"

#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/data/QMRData.h"
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/WebEngineSchemeTask.h"

#include "platform/Dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velto::platform::Dispatch;

struct QMRWKURLSchemeHandler::StoppedTasks
{
    mutable QMutex mutex;
    QList<TaskPtr> tasks; // oldest first
    // The files being delivered, by task, so a stop closes its descriptor at once.
    QHash<const QMRURLSchemeTask *, std::weak_ptr<QMRURLSchemeFile>> files;

    bool contains(const TaskPtr &task) const
    {
        QMutexLocker lock(&mutex);
        return tasks.contains(task);
    }
    // Forgets the task's file, closing it unless `close` is false.
    void closeFile(const QMRURLSchemeTask *task, bool close = true)
    {
        std::shared_ptr<QMRURLSchemeFile> file;
        {
            QMutexLocker lock(&mutex);
            file = files.take(task).lock();
        }
        if (file && close)
            file->close();
    }
};

namespace {

using TaskPtr = QMRWKURLSchemeHandler::TaskPtr;

const QString kFailureDomain = QStringLiteral("Failed to fetch resource");

std::function<void()> &beforeOpenHook()
{
    static std::function<void()> hook;
    return hook;
}

QMRWKURLSchemeHandler::AllowedFoldersProvider &sharedAllowedFoldersProvider()
{
    static QMRWKURLSchemeHandler::AllowedFoldersProvider provider = [] {
        QStringList folders;
        QMRData &data = QMRData::shared();
        for (const QMRData::AuthFolderList *list : {&data.globalAuthFolders(), &data.allAuthFolders()}) {
            for (const auto &item : *list) {
                const QUrl folder = item ? item->bookmarkURL() : QUrl();
                if (folder.isLocalFile())
                    folders.append(folder.toLocalFile());
            }
        }
        return folders;
    };
    return provider;
}

// A path the request may not name: control characters (a NUL above all, which the C library
// would take as the end of the path) never belong to a file a page refers to.
bool hasControlCharacter(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The real path of `path` (every link and "." or ".." resolved) as the kernel sees it, or
// nothing with errno set. Never answers the unresolved path.
std::optional<QByteArray> realPath(const QByteArray &path)
{
    if (path.isEmpty() || path.contains('\0')) {
        errno = EINVAL;
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

// Whether the real path `path` is `folder` itself or lies below it, compared by whole path
// components ("/notes2/x" is not inside "/notes").
bool isInsideRealFolder(const QByteArray &path, const QByteArray &folder)
{
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    if (folder == "/")
        return path.startsWith('/');
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == '/';
}

// The real paths of the folders a request may reach; folders that cannot be resolved are left out.
QList<QByteArray> realFolders(const QStringList &folders)
{
    QList<QByteArray> result;
    for (const QString &folder : folders) {
        if (hasControlCharacter(folder))
            continue;
        if (const auto real = realPath(QFile::encodeName(folder)))
            result.append(*real);
    }
    return result;
}

bool isInsideAny(const QByteArray &path, const QList<QByteArray> &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&](const QByteArray &folder) { return isInsideRealFolder(path, folder); });
}

// The media type the response headers name for a media or SVG extension (any case), or "" for
// every other extension.
QByteArray mediaTypeWithExt(const QString &ext)
{
    const QString lower = ext.toLower();
    if (lower == QLatin1String("svg"))
        return "image/svg+xml";
    if (lower == QLatin1String("mp4") || lower == QLatin1String("mov") || lower == QLatin1String("mpeg"))
        return "video/mp4";
    static const QStringList audio = {QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("wav"),
                                      QStringLiteral("aiff"), QStringLiteral("m4a"), QStringLiteral("ogg")};
    if (audio.contains(lower))
        return "audio/mpeg";
    if (lower == QLatin1String("aac"))
        return "audio/aac";
    return {};
}

// Where the open descriptor's file lies now, as the kernel names it.
std::optional<QByteArray> descriptorPath(int fd)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
    if (length <= 0)
        return std::nullopt;
    return QByteArray(target, length);
}
} // namespace

QMRWKURLSchemeHandler::QMRWKURLSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_stopped(std::make_shared<StoppedTasks>())
{
}

QMRWKURLSchemeHandler::~QMRWKURLSchemeHandler()
{
    // Reads in flight find the handler gone and stop; the descriptors close now.
    QList<std::weak_ptr<QMRURLSchemeFile>> files;
    {
        QMutexLocker lock(&m_stopped->mutex);
        files = m_stopped->files.values();
        m_stopped->files.clear();
    }
    for (const auto &weak : files) {
        if (const auto file = weak.lock())
            file->close();
    }
}

void QMRWKURLSchemeHandler::setBeforeOpenHookForTesting(std::function<void()> hook)
{
    beforeOpenHook() = std::move(hook);
}

QString QMRWKURLSchemeHandler::assetURLString(const QString &relativePath)
{
    QString path = relativePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return QStringLiteral("localfile://%1/%2")
        .arg(QLatin1String(kAssetsHost), QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
}

QStringList QMRWKURLSchemeHandler::sharedAllowedFolders()
{
    return sharedAllowedFoldersProvider()();
}

void QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider(AllowedFoldersProvider provider)
{
    sharedAllowedFoldersProvider() = provider ? std::move(provider) : [] { return QStringList(); };
}

std::optional<QString> QMRWKURLSchemeHandler::requestPathWithURL(const QUrl &url)
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    if (absolute.size() < kRequestPrefixLength)
        return std::nullopt;
    // The web engine writes the empty path of "localfile://path?x" as "/": skip it too.
    const qsizetype prefixLength = absolute.startsWith(QLatin1String("localfile://path/?"), Qt::CaseInsensitive)
        ? kRequestPrefixLength + 1
        : kRequestPrefixLength;
    return qmr::string::stringByURLDecodedString(absolute.mid(prefixLength));
}

QMap<QString, QString> QMRWKURLSchemeHandler::responseHeaderWithExt(const QString &ext, qint64 len)
{
    const QByteArray type = mediaTypeWithExt(ext);
    if (type.isEmpty())
        return {};
    return {{QStringLiteral("Content-type"), QString::fromLatin1(type)},
            {QStringLiteral("Content-length"), QString::number(len)}};
}

QByteArray QMRWKURLSchemeHandler::mimeTypeWithExt(const QString &ext)
{
    if (const QByteArray media = mediaTypeWithExt(ext); !media.isEmpty())
        return media;
    if (!ext.isEmpty()) {
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + ext, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            return type.name().toLatin1();
    }
    return "application/octet-stream";
}

void QMRWKURLSchemeHandler::notFound404ResourceWithURL(const QUrl &url, const TaskPtr &task)
{
    QMRURLSchemeResponse response;
    response.url = url;
    response.statusCode = 404;
    response.mimeType = "text/plain";
    task->didReceiveResponse(response);
    task->didFinish();
}

std::optional<QByteArray> QMRWKURLSchemeHandler::fetchTextBundleFileDataWithFileName(const QString &fileName) const
{
    const auto document = m_doc.lock();
    if (!document)
        return std::nullopt;
    const auto wrapper = document->textBundleFileWrapperByFileName(fileName);
    if (!wrapper)
        return std::nullopt;
    return wrapper->regularFileContents;
}

bool QMRWKURLSchemeHandler::hasTaskStopped(const TaskPtr &task) const
{
    return m_stopped->contains(task);
}

int QMRWKURLSchemeHandler::stoppedTaskCount() const
{
    QMutexLocker lock(&m_stopped->mutex);
    return int(m_stopped->tasks.size());
}

void QMRWKURLSchemeHandler::webViewStopURLSchemeTask(const TaskPtr &task)
{
    {
        QMutexLocker lock(&m_stopped->mutex);
        if (m_stopped->tasks.contains(task))
            return;
        if (m_stopped->tasks.size() > kMaxStoppedTasks)
            m_stopped->tasks.remove(0, m_stopped->tasks.size() - kMaxStoppedTasks);
        m_stopped->tasks.append(task);
    }
    m_stopped->closeFile(task.get());
}

QString QMRWKURLSchemeHandler::offerPageContent(const PageContentBody &body)
{
    QRandomGenerator &random = *QRandomGenerator::system();
    const QString token = QStringLiteral("%1%2").arg(random.generate64(), 16, 16, QLatin1Char('0'))
                              .arg(random.generate64(), 16, 16, QLatin1Char('0'));
    while (m_pageContent.size() >= kMaxPageContentOffers)
        m_pageContent.removeFirst();
    m_pageContent.append({token, body});
    QUrl url = QMRWebViewPool::previewPageBaseURL();
    url.setPath(QLatin1String(kPageContentPath));
    url.setQuery(token);
    return url.toString(QUrl::FullyEncoded);
}

void QMRWKURLSchemeHandler::servePageContent(const QUrl &url, const TaskPtr &task)
{
    const QString token = url.query();
    for (qsizetype i = 0; i < m_pageContent.size(); ++i) {
        if (m_pageContent[i].first != token)
            continue;
        const PageContentBody body = m_pageContent.takeAt(i).second;
        QMRURLSchemeResponse response;
        response.url = url;
        response.mimeType = "text/plain";
        task->didReceiveResponse(response);
        task->didReceiveBody(body);
        task->didFinish();
        return;
    }
    notFound404ResourceWithURL(url, task);
}

void QMRWKURLSchemeHandler::webViewStartURLSchemeTask(const TaskPtr &task)
{
    const QUrl url = task->requestURL();

    // Content the editor offered its page, never a file.
    if (url.host() == QMRWebViewPool::previewPageBaseURL().host() && url.path() == QLatin1String(kPageContentPath)) {
        servePageContent(url, task);
        return;
    }

    // The page's own assets: "localfile://assets/<path>", from the assets folder only.
    if (url.host() == QLatin1String(kAssetsHost)) {
        const QString assets = QMRDataPreviewAssets::assetsFolderPath();
        const QString path = url.path(QUrl::FullyDecoded);
        if (path.isEmpty() || hasControlCharacter(path) || url.hasQuery() || url.hasFragment())
            notFound404ResourceWithURL(url, task);
        else
            serveFile(url, assets, {assets}, path.mid(1), task);
        return;
    }

    const std::optional<QString> requestPath = requestPathWithURL(url);
    if (!requestPath || requestPath->isEmpty() || hasControlCharacter(*requestPath)) {
        notFound404ResourceWithURL(url, task);
        return;
    }
    QStringList allowed;
    if (m_baseURL.isLocalFile()) {
        allowed.append(m_baseURL.toLocalFile());
        allowed.append(sharedAllowedFoldersProvider()());
    }
    // A file named by its absolute path or its file address ("![](/pictures/a.png)",
    // "file:///pictures/a.png") is that file, not one below the document's folder; like every
    // file, it is served only from an allowed folder.
    QString path = *requestPath;
    bool isAbsolute = false;
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        path = QUrl(path).toLocalFile();
        isAbsolute = path.startsWith(u'/');
        if (!isAbsolute) {
            notFound404ResourceWithURL(url, task);
            return;
        }
    } else if (path.startsWith(u'/')) {
        isAbsolute = true;
    }
    serveFile(url, m_baseURL.isLocalFile() ? m_baseURL.toLocalFile() : QString(), allowed, path, task, isAbsolute,
              true);
}

// A failure delivered like every answer: on the main queue, only to a task still wanted.
void QMRWKURLSchemeHandler::postFailure(const TaskPtr &task)
{
    Dispatch::mainAsync([task, stopped = std::weak_ptr(m_stopped)] {
        const auto list = stopped.lock();
        if (list && !list->contains(task))
            task->didFailWithError(kFailureDomain);
    });
}

void QMRWKURLSchemeHandler::serveFile(const QUrl &url, const QString &baseFolder, const QStringList &allowedFolders,
                                      const QString &requestPath, const TaskPtr &task, bool isAbsolute,
                                      bool reportRefusal)
{
    const QString ext = QFileInfo(requestPath).suffix();

    // Resolve: the file's real location, or why there is none.
    std::optional<QByteArray> resolved;
    bool missing = baseFolder.isEmpty();
    if (!missing) {
        resolved = realPath(QFile::encodeName(isAbsolute ? requestPath : baseFolder + QLatin1Char('/') + requestPath));
        missing = !resolved && (errno == ENOENT || errno == ENOTDIR);
    }
    if (missing) {
        // Nothing on disk: a TextBundle document may hold the file in its package.
        const auto document = m_doc.lock();
        if (document && document->isTextBundleDocument()) {
            if (const std::optional<QByteArray> data = fetchTextBundleFileDataWithFileName(requestPath)) {
                QMRURLSchemeResponse response;
                response.url = url;
                response.headerFields = responseHeaderWithExt(ext, data->size());
                response.mimeType = mimeTypeWithExt(ext);
                task->didReceiveResponse(response);
                task->didReceiveData(*data);
                task->didFinish();
                return;
            }
        }
        notFound404ResourceWithURL(url, task);
        return;
    }
    // A path the kernel cannot resolve (a link loop, a name too long, no access) is refused.
    const QList<QByteArray> folders = realFolders(allowedFolders);
    if (!resolved || !isInsideAny(*resolved, folders)) {
        if (resolved && reportRefusal && m_refusedFile) {
            const QString refused = QFile::decodeName(*resolved);
            QPointer<QMRWKURLSchemeHandler> self(this);
            Dispatch::mainAsync([self, refused] {
                if (self && self->m_refusedFile)
                    self->m_refusedFile(refused);
            });
        }
        notFound404ResourceWithURL(url, task);
        return;
    }

    if (const auto &hook = beforeOpenHook())
        hook();

    // Open without waiting (a FIFO would otherwise block until a writer comes) and without
    // following a link put in place of the file since it was resolved.
    const int fd = ::open(resolved->constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP)
            notFound404ResourceWithURL(url, task);
        else
            postFailure(task);
        return;
    }
    // Verify what was opened: a folder swapped for a link between the check and the open must
    // not lead outside, and only regular files are read (a FIFO, device or folder is refused).
    const std::optional<QByteArray> openedPath = descriptorPath(fd);
    struct stat status;
    if (!openedPath || !isInsideAny(*openedPath, folders)) {
        ::close(fd);
        notFound404ResourceWithURL(url, task);
    } else if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        postFailure(task);
    } else {
        streamFile(std::make_shared<QMRURLSchemeFile>(fd, qint64(status.st_size)), ext, task);
    }
}

std::shared_ptr<QMRWKURLSchemeHandler::StoppedTasks>
QMRWKURLSchemeHandler::stillWanted(const std::weak_ptr<StoppedTasks> &stoppedRef, const TaskPtr &task,
                                   QMRURLSchemeFile &file)
{
    auto stopped = stoppedRef.lock();
    if (stopped && !stopped->contains(task))
        return stopped;
    // The handler is gone or the task was stopped: the file closes and nothing more is delivered.
    file.close();
    if (stopped)
        stopped->closeFile(task.get());
    return nullptr;
}

void QMRWKURLSchemeHandler::streamFile(const std::shared_ptr<QMRURLSchemeFile> &file, const QString &ext,
                                       const TaskPtr &task)
{
    {
        QMutexLocker lock(&m_stopped->mutex);
        m_stopped->files.insert(task.get(), file);
    }
    const std::weak_ptr<StoppedTasks> stoppedRef = m_stopped;
    QMRURLSchemeResponse response;
    response.url = task->requestURL();
    response.headerFields = responseHeaderWithExt(ext, file->size());
    response.mimeType = mimeTypeWithExt(ext);
    // The response goes out like every delivery, on the main queue and only to a task that is
    // still wanted; the body follows it.
    Dispatch::mainAsync([file, task, stoppedRef, response] {
        const auto stopped = stillWanted(stoppedRef, task, *file);
        if (!stopped)
            return;
        task->didReceiveResponse(response);
        if (task->readsFileItself()) {
            // The task owns the reading now and closes the file when its reader goes.
            stopped->closeFile(task.get(), false);
            task->didReceiveFile(file);
        } else
            deliverNextPiece(file, 0, task, stoppedRef);
    });
}

void QMRWKURLSchemeHandler::deliverNextPiece(const std::shared_ptr<QMRURLSchemeFile> &file, qint64 offset,
                                             const TaskPtr &task, const std::weak_ptr<StoppedTasks> &stoppedRef)
{
    // One piece in flight at a time: the next is read only once this one has been delivered.
    Dispatch::globalAsync([file, offset, task, stoppedRef] {
        QByteArray piece(kPieceSize, Qt::Uninitialized);
        const qint64 count = file->readAt(offset, piece.data(), piece.size());
        piece.truncate(qMax<qint64>(count, 0));
        Dispatch::mainAsync([file, offset, task, stoppedRef, piece, count] {
            const auto stopped = stillWanted(stoppedRef, task, *file);
            if (!stopped)
                return;
            if (count > 0) {
                task->didReceiveData(piece);
                deliverNextPiece(file, offset + count, task, stoppedRef);
                return;
            }
            // The end, or a read that failed after the open.
            stopped->closeFile(task.get());
            if (count == 0)
                task->didFinish();
            else
                task->didFailWithError(kFailureDomain);
        });
    });
}

void QMRWKURLSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    auto task = std::make_shared<WebEngineSchemeTask>(job);
    // The engine destroys the job when the page no longer wants the answer; a job that goes
    // before its answer is complete counts as stopped.
    // The connection holds the task until the job goes; after that only pending deliveries and
    // the stopped list keep it.
    connect(job, &QObject::destroyed, this, [this, task] {
        if (!task->isComplete())
            webViewStopURLSchemeTask(task);
    });
    webViewStartURLSchemeTask(task);
}
