#pragma once

#include "foundation/web/QMRURLSchemeFile.h"
#include "foundation/web/QMRURLSchemeTask.h"

#include <QList>
#include <QMutex>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <memory>
#include <optional>

class QMRZNDocumentBaseInfo;
class QWebEngineUrlRequestJob;

// Answers the "localfile" requests of one web view's pages ("localfile://path?" followed by the
// percent-encoded path of a file relative to the document's folder): from the file on disk below
// baseURL, streamed in pieces of 1 MiB from a background thread, or, for a TextBundle document
// whose file is not on disk, from the document's in-memory package; otherwise not-found.
//
// Requests of the form "localfile://assets/<path>" are answered from the preview assets folder
// (the page's own script libraries and images), so preview pages need no file: access at all.
//
// "localfile://path/<kPageContentPath>?<token>" is answered from content the editor offered the
// page (offerPageContent), once; the token is random, so only the page it was written into asks.
//
// Only regular files whose real location lies inside baseURL's folder or one of the shared
// allowed folders (the library folder, the authorised folders) are served. A request path with a
// control character is refused outright; the path is resolved (links followed), the file opened
// without blocking and without following a last link, and the opened descriptor's own location
// checked again, so a link swapped in between the check and the open serves nothing outside.
// A FIFO, device or folder is refused at once.
//
// Threading: start and stop come on the main thread. The web engine's requests pull the body
// from the checked descriptor themselves, as the page consumes it; other tasks get it one piece
// at a time, read on the background pool (no pool thread ever waits on a reader or a FIFO). Every
// delivery to a task happens on the main thread, only while the task has not been stopped; a stop
// closes the descriptor.
class QMRWKURLSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using TaskPtr = std::shared_ptr<QMRURLSchemeTask>;

    static constexpr qint64 kPieceSize = 1048576;
    static constexpr int kMaxStoppedTasks = 200;
    // The length of "localfile://path?", which every request URL begins with.
    static constexpr int kRequestPrefixLength = 17;
    // The host of requests for the preview assets folder: "localfile://assets/<path>".
    static constexpr const char *kAssetsHost = "assets";
    // The path under the preview page's own host ("localfile://path") of content offered to it.
    static constexpr const char *kPageContentPath = "/.velto-page-content";
    // How many offers are kept until asked for; an older one goes when a newer one comes.
    static constexpr int kMaxPageContentOffers = 16;

    explicit QMRWKURLSchemeHandler(QObject *parent = nullptr);
    ~QMRWKURLSchemeHandler() override;

    QUrl baseURL() const { return m_baseURL; }
    void setBaseURL(const QUrl &baseURL) { m_baseURL = baseURL; }
    std::shared_ptr<QMRZNDocumentBaseInfo> doc() const { return m_doc.lock(); }
    void setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc) { m_doc = doc; }

    // Told (on the main thread) the real path of a file a page asked for that exists but lies
    // outside every folder the handler may serve, so the user can be asked for access to it.
    void setRefusedFileHandler(std::function<void(const QString &path)> handler) { m_refusedFile = std::move(handler); }

    void webViewStartURLSchemeTask(const TaskPtr &task);
    void webViewStopURLSchemeTask(const TaskPtr &task);

    // "Content-type" and "Content-length" for SVG, video and audio extensions; empty otherwise.
    static QMap<QString, QString> responseHeaderWithExt(const QString &ext, qint64 len);
    // The type the web engine is told for a file with this extension.
    static QByteArray mimeTypeWithExt(const QString &ext);
    void notFound404ResourceWithURL(const QUrl &url, const TaskPtr &task);
    std::optional<QByteArray> fetchTextBundleFileDataWithFileName(const QString &fileName) const;
    bool hasTaskStopped(const TaskPtr &task) const;
    int stoppedTaskCount() const;

    // Folders besides the document's own whose files every handler may serve (the library folder
    // and the authorised folders), asked on each request. The default answers the authorised
    // folders of QMRData.
    using AllowedFoldersProvider = std::function<QStringList()>;
    static void setSharedAllowedFoldersProvider(AllowedFoldersProvider provider);
    // What the shared provider answers now.
    static QStringList sharedAllowedFolders();

    // The path a request URL names (the text after the prefix, percent-decoded), or nothing when
    // the URL is too short or does not decode to UTF-8 text.
    static std::optional<QString> requestPathWithURL(const QUrl &url);

    // Keeps `body` for the page to fetch once, as text, from the address answered (of the page's
    // own origin, so the page may read it). The body shares what it holds: nothing is copied.
    QString offerPageContent(const PageContentBody &body);
    QString offerPageContent(const QByteArray &body) { return offerPageContent(PageContentBody(body)); }
    int pageContentOfferCount() const { return int(m_pageContent.size()); }

    // The address under which a page asks this handler for a file of the preview assets folder.
    static QString assetURLString(const QString &relativePath);

    // Tests only: called on the main thread after a request path has been checked and before the
    // file is opened, so a test can change the disk in between.
    static void setBeforeOpenHookForTesting(std::function<void()> hook);

protected:
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct StoppedTasks;

    // `requestPath` is relative to `baseFolder`, or an absolute path when `isAbsolute`.
    void serveFile(const QUrl &url, const QString &baseFolder, const QStringList &allowedFolders,
                   const QString &requestPath, const TaskPtr &task, bool isAbsolute = false,
                   bool reportRefusal = false);
    void streamFile(const std::shared_ptr<QMRURLSchemeFile> &file, const QString &ext, const TaskPtr &task);
    void postFailure(const TaskPtr &task);
    // The stopped list while the handler lives and the task is still wanted; otherwise nothing,
    // after closing the task's file.
    static std::shared_ptr<StoppedTasks> stillWanted(const std::weak_ptr<StoppedTasks> &stoppedRef,
                                                     const TaskPtr &task, QMRURLSchemeFile &file);
    static void deliverNextPiece(const std::shared_ptr<QMRURLSchemeFile> &file, qint64 offset, const TaskPtr &task,
                                 const std::weak_ptr<StoppedTasks> &stoppedRef);

    void servePageContent(const QUrl &url, const TaskPtr &task);

    QUrl m_baseURL;
    // The content offered to the page, by token, oldest first.
    QList<std::pair<QString, PageContentBody>> m_pageContent;
    std::weak_ptr<QMRZNDocumentBaseInfo> m_doc;
    std::function<void(const QString &path)> m_refusedFile;
    // Shared with the background readers, which hold it weakly: once the handler is gone they
    // stop and schedule nothing more.
    std::shared_ptr<StoppedTasks> m_stopped;
};
