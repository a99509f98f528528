#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QMRWebViewPool;
class QMRWebViewVC;

// The help window: the application's own help pages (HTML files in the resources' "help" folder)
// in a pooled web view ("helpWKWebView") that keeps help navigation inside the window.
//
// Threading: main thread only.
class QMRHelpWindowController : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kWebViewKey = QStringLiteral("helpWKWebView");

    // `helpFolder` holds the pages; empty: the resources' "help" folder. The web view comes from
    // `pool` (the shared pool when null).
    explicit QMRHelpWindowController(const QString &helpFolder = QString(), QWidget *parent = nullptr,
                                     QMRWebViewPool *pool = nullptr);

    QString helpFolder() const { return m_helpFolder; }
    QMRWebViewVC *webViewVC();
    QWidget *wrapView() const { return m_wrapView; }

    // Loads the page of that name from the help folder (nothing when the name leaves the folder).
    void helpDocumentLoadHelpDocByFileName(const QString &fileName);

    // The localised file names of the usage documentation and the Markdown syntax page.
    static QString usageFileName();
    static QString markdownSyntaxFileName();

private:
    void windowDidLoad();

    QString m_helpFolder;
    QMRWebViewPool *m_pool = nullptr;
    QWidget *m_wrapView = nullptr;
    QMRWebViewVC *m_webViewVC = nullptr;
};
