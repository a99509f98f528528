#pragma once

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
// Only files whose real path (links resolved) lies inside baseURL's folder or one of the shared
// allowed folders (the library folder, the authorised folders) are served, so a page cannot climb
// out with "../" or a link.
//
// Threading: start and stop come on the main thread; files are read on the background pool and
// every delivery to a task happens on the main thread, only while the task has not been stopped.
class QMRWKURLSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using TaskPtr = std::shared_ptr<QMRURLSchemeTask>;

    static constexpr qint64 kPieceSize = 1048576;
    static constexpr int kMaxStoppedTasks = 200;
    // The length of "localfile://path?", which every request URL begins with.
    static constexpr int kRequestPrefixLength = 17;

    explicit QMRWKURLSchemeHandler(QObject *parent = nullptr);
    ~QMRWKURLSchemeHandler() override;

    QUrl baseURL() const { return m_baseURL; }
    void setBaseURL(const QUrl &baseURL) { m_baseURL = baseURL; }
    std::shared_ptr<QMRZNDocumentBaseInfo> doc() const { return m_doc.lock(); }
    void setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc) { m_doc = doc; }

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

    // The path a request URL names (the text after the prefix, percent-decoded), or nothing when
    // the URL is too short or does not decode to UTF-8 text.
    static std::optional<QString> requestPathWithURL(const QUrl &url);

protected:
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct StoppedTasks;

    std::optional<QString> servableFilePath(const QString &requestPath) const;
    void readFileInBackground(const QString &filePath, const QString &ext, const TaskPtr &task);

    QUrl m_baseURL;
    std::weak_ptr<QMRZNDocumentBaseInfo> m_doc;
    // Shared with the background readers, which hold it weakly: once the handler is gone they
    // stop and schedule nothing more.
    std::shared_ptr<StoppedTasks> m_stopped;
};
