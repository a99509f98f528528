#include "foundation/web/QMRWKURLSchemeHandler.h"

#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/data/QMRData.h"
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/web/WebEngineSchemeTask.h"

#include "platform/Dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QWebEngineUrlRequestJob>

using velto::platform::Dispatch;

struct QMRWKURLSchemeHandler::StoppedTasks
{
    mutable QMutex mutex;
    QList<TaskPtr> tasks; // oldest first

    bool contains(const TaskPtr &task) const
    {
        QMutexLocker lock(&mutex);
        return tasks.contains(task);
    }
};

namespace {

using TaskPtr = QMRWKURLSchemeHandler::TaskPtr;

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

// Whether `path` (already canonical) is `folder` itself or lies below it.
bool isInsideFolder(const QString &path, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return false;
    if (path == canonicalFolder)
        return true;
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    return path.startsWith(prefix);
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

} // namespace

QMRWKURLSchemeHandler::QMRWKURLSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_stopped(std::make_shared<StoppedTasks>())
{
}

QMRWKURLSchemeHandler::~QMRWKURLSchemeHandler() = default;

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
    QMutexLocker lock(&m_stopped->mutex);
    if (m_stopped->tasks.contains(task))
        return;
    if (m_stopped->tasks.size() > kMaxStoppedTasks)
        m_stopped->tasks.remove(0, m_stopped->tasks.size() - kMaxStoppedTasks);
    m_stopped->tasks.append(task);
}

std::optional<QString> QMRWKURLSchemeHandler::servableFilePath(const QString &requestPath) const
{
    if (!m_baseURL.isLocalFile())
        return std::nullopt;
    const QString baseFolder = m_baseURL.toLocalFile();
    const QFileInfo file(baseFolder + QLatin1Char('/') + requestPath);
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    if (isInsideFolder(canonical, baseFolder))
        return canonical;
    for (const QString &folder : sharedAllowedFoldersProvider()()) {
        if (isInsideFolder(canonical, folder))
            return canonical;
    }
    return QString(); // exists, but outside every folder a page may reach
}

void QMRWKURLSchemeHandler::webViewStartURLSchemeTask(const TaskPtr &task)
{
    const QUrl url = task->requestURL();
    const std::optional<QString> requestPath = requestPathWithURL(url);
    if (!requestPath || requestPath->isEmpty()) {
        notFound404ResourceWithURL(url, task);
        return;
    }
    const QString ext = QFileInfo(*requestPath).suffix();

    if (const std::optional<QString> filePath = servableFilePath(*requestPath)) {
        if (filePath->isEmpty())
            notFound404ResourceWithURL(url, task);
        else
            readFileInBackground(*filePath, ext, task);
        return;
    }

    const auto document = m_doc.lock();
    if (document && document->isTextBundleDocument()) {
        if (const std::optional<QByteArray> data = fetchTextBundleFileDataWithFileName(*requestPath)) {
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
}

void QMRWKURLSchemeHandler::readFileInBackground(const QString &filePath, const QString &ext, const TaskPtr &task)
{
    const std::weak_ptr<StoppedTasks> stoppedRef = m_stopped;
    const QUrl url = task->requestURL();

    // Each delivery runs on the main thread and reaches the task only while the handler lives
    // and the task has not been stopped by then.
    const auto post = [stoppedRef, task](std::function<void(QMRURLSchemeTask &)> deliver) {
        Dispatch::mainAsync([stoppedRef, task, deliver = std::move(deliver)] {
            const auto stopped = stoppedRef.lock();
            if (stopped && !stopped->contains(task))
                deliver(*task);
        });
    };
    const auto hasStopped = [stoppedRef, task] {
        const auto stopped = stoppedRef.lock();
        return !stopped || stopped->contains(task);
    };

    Dispatch::globalAsync([filePath, ext, url, post, hasStopped] {
        const QString failureDomain = QStringLiteral("Failed to fetch resource");
        QFile file(filePath);
        if (QFileInfo(filePath).isDir() || !file.open(QIODevice::ReadOnly)) {
            post([failureDomain](QMRURLSchemeTask &task) { task.didFailWithError(failureDomain); });
            return;
        }
        QMRURLSchemeResponse response;
        response.url = url;
        response.headerFields = responseHeaderWithExt(ext, file.size());
        response.mimeType = mimeTypeWithExt(ext);
        post([response](QMRURLSchemeTask &task) { task.didReceiveResponse(response); });

        QByteArray piece = file.read(kPieceSize);
        while (!piece.isEmpty()) {
            if (hasStopped())
                break;
            post([piece](QMRURLSchemeTask &task) { task.didReceiveData(piece); });
            piece = file.read(kPieceSize);
        }
        const bool readFailed = file.error() != QFileDevice::NoError;
        file.close();
        if (readFailed)
            post([failureDomain](QMRURLSchemeTask &task) { task.didFailWithError(failureDomain); });
        else
            post([](QMRURLSchemeTask &task) { task.didFinish(); });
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
