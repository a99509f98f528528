#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

class QMRWKURLSchemeHandler;
class QMRZNDocumentBaseInfo;
class QWebEngineUrlRequestJob;

// Answers the export page scheme ("veltoexport://page/…") for one export profile: the page
// itself from memory, every other path as a file relative to the base folder.
//
// The page's address is "veltoexport://page/velto-export-page.html?load=N", so a relative
// reference "img/a.png" in it resolves to "veltoexport://page/img/a.png". Such requests are handed
// to a localfile handler of our own with the same base folder, which serves only regular files
// inside that folder or the shared allowed folders (library, authorised folders), or the
// TextBundle document's package; so an exported page reads exactly what its preview may read.
// Only the page of the latest load is served: a stale page address answers not-found.
//
// Threading: main thread (the web engine starts requests there).
class ExportPageSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    static constexpr const char *kHost = "page";
    static constexpr const char *kPageFileName = "velto-export-page.html";

    explicit ExportPageSchemeHandler(QObject *parent = nullptr);
    ~ExportPageSchemeHandler() override;

    // The address of the page of load `loadId`.
    static QUrl pageURL(quint64 loadId);
    // The localfile request a sub-resource address maps to ("localfile://path?<relative path>"),
    // or an empty URL when it names nothing below the base (another host, an empty path).
    static QUrl fileRequestURL(const QUrl &url);

    // The page served from now on, for the address of `loadId` only.
    void setPage(const QByteArray &html, quint64 loadId);
    // The folder relative references resolve against (a file URL), and the TextBundle document
    // whose package may hold them.
    void setBaseURL(const QUrl &baseURL);
    void setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc);

protected:
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QByteArray m_html;
    quint64 m_loadId = 0;
    // Serves the files; never installed on a profile itself.
    QMRWKURLSchemeHandler *m_files;
};
