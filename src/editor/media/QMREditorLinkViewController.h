#pragma once

#include "editor/extras/EditorExtrasHooks.h"
#include "editor/table/QMREditorBaseEditViewController.h"
#include "markdown/front/QMRMarkNodeDataCodeBlock.h"
#include "markdown/front/QMRMarkNodeDataLink.h"

#include <QVariant>

#include <memory>

class QMRNoScrollWebView;
class QWebEnginePage;

// kQMREditorOverlayViewFrameDidChangeNotification is posted with the panel as sender after the
// overlay took a new size; the editor places it again.

// The small preview panel the editor lays over the text next to the caret: it renders the image,
// Mermaid or ECharts chart or math block under the caret in a web view and reports the size its
// content needs through the page's "calSize" message, after which the editor places it.
//
// One web view serves every panel of the process (sharedWKWebView) and moves, by re-parenting,
// into whichever panel renders. Code is put into the pages as it is: math and Mermaid text
// HTML-escaped, ECharts code as a JSON string the page evaluates; the web view loads only the
// overlay's own pages.
//
// Main thread only.
class QMREditorLinkViewController : public QMREditorBaseEditViewController
{
    Q_OBJECT

public:
    explicit QMREditorLinkViewController(MyPreferences *prfs = nullptr,
                                         velto::platform::NotificationCenter *center = nullptr,
                                         QObject *parent = nullptr);
    ~QMREditorLinkViewController() override;

    std::shared_ptr<QMRMarkNodeDataLink> linkData() const { return m_linkData; }
    // Stores the record and, once the view has loaded, renders it.
    void setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &linkData);
    std::shared_ptr<QMRMarkNodeDataCodeBlock> codeData() const { return m_codeData; }
    void setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &codeData);
    void reloadContentData() { updateLinkData(); }
    // Attaches the shared web view and loads the page of the current record.
    void updateLinkData(const QVariant &unused = {});
    // Attaches the shared web view to this panel (nothing when it is already here).
    void setupWKWebViewAndData();

    // The process's overlay web view (made on first use, never released).
    static QMRNoScrollWebView *sharedWKWebView();
    // The page the current record renders as ("" for none): tests and the loader.
    QString pageHTMLForCurrentRecord() const;
    // The answer to a "calSize" message body.
    void handleCalSizeMessage(const QVariant &body);

    // The overlay's user script, run at document creation in the main frame.
    static QString overlayUserScriptSource();

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutWebView();

    std::shared_ptr<QMRMarkNodeDataLink> m_linkData;
    std::shared_ptr<QMRMarkNodeDataCodeBlock> m_codeData;
    bool m_isViewLoaded = false;
};
