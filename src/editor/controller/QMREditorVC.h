#pragma once

#include "editor/controller/EditorHighlighter.h"
#include "editor/controller/EditorLineIndex.h"
#include "editor/preview/PreviewBlockSplice.h"
#include "editor/table/TableEditorHost.h"
#include "editor/textview/QMREditorTextViewDelegate.h"
#include "foundation/web/PageContentBody.h"
#include "foundation/web/PreviewWebPage.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/IcuRegex.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QTextDocument>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class MyPreferences;
class PreviewWebView;
class QAbstractButton;
class QAction;
class QLabel;
class QMRBorderContainerView;
class QMREditorTextView;
class QMRPlatform;
class QMRTextViewStateData;
class QMRWebViewPool;
class QMRWKURLSchemeHandler;
class QMRZNDocument;
class QMenu;
struct EditorExtrasState;

namespace velto::editor {
class EditorDocumentMirror;
}
namespace velto::platform {
class NotificationCenter;
class TimerDriver;
struct Notification;
} // namespace velto::platform

// Notifications of the editor (object nil unless said).
inline const QString kQMRDocumentHeadTextDidChangedNotification = QStringLiteral("kQMRDocumentHeadTextDidChangedNotification");
inline const QString kQMREditorTextViewTextDidFirstChangeNotification =
    QStringLiteral("kQMREditorTextViewTextDidFirstChangeNotification");
inline const QString kQMRToolbarStateDidChangedNotification = QStringLiteral("kQMRToolbarStateDidChangedNotification");
// User info: "vc" (the editor), "data" and "linkDataArr" (the heading and library-link entries, as
// OutlineEntries; outlineRows turns either form into the dictionaries a list shows).
inline const QString kQMRInfoPanelOutlineDataDidChangedNotification =
    QStringLiteral("kQMRInfoPanelOutlineDataDidChangedNotification");
inline const QString kQMRInfoPanelWordCountDidChangedNotification =
    QStringLiteral("kQMRInfoPanelWordCountDidChangedNotification");
inline const QString kQMRInfoPanelCurrentDocumentChangedNotification =
    QStringLiteral("kQMRInfoPanelCurrentDocumentChangedNotification");
inline const QString kQMRTextViewDidScrollNotification = QStringLiteral("kQMRTextViewDidScrollNotification");
inline const QString kQMREditorTextViewDidRestoreStateNotification =
    QStringLiteral("kQMREditorTextViewDidRestoreStateNotification");
inline const QString kQMRTheEditorLinkEnableClickableNotification =
    QStringLiteral("kQMRTheEditorLinkEnableClickableNotification");
inline const QString kQMRTheEditorLinkDisableClickableNotification =
    QStringLiteral("kQMRTheEditorLinkDisableClickableNotification");
inline const QString kQMRLibraryMediaDidChangedNotification = QStringLiteral("kQMRLibraryMediaDidChangedNotification");
inline const QString kQMREditingThemeDidSaveNotification = QStringLiteral("kQMREditingThemeDidSaveNotification");

// Calls from the editor into subsystems above it (application controller, windows). An empty
// hook means the service is not there; the editor then does the plain thing stated per hook.
struct EditorHooks
{
    // Opens a "zovazezi://" link or a local document inside the application; false when it could
    // not (the file is then opened by the desktop).
    std::function<bool(const QUrl &url, QWidget *window)> openInnerClickURL;
    // Opens a web address with the system (default: the desktop's handler).
    std::function<void(const QUrl &url)> openURL;
    // Opens a local file with the desktop, and shows one in the file manager.
    std::function<void(const QUrl &url)> openFile;
    std::function<void(const QString &path)> revealFile;

    static EditorHooks &shared();
};

// The editor of one open document in a tab: the text view edits the document's own text while the
// highlighter colours it, and a pooled preview web view beside it (or instead of it) is updated in
// place 0.4 s after a pause in typing and scrolls with the text both ways. It remembers each
// document's view state, follows settings, theme and layout changes, autosaves and tears down.
//
// View modes: 0 editor only, 1 editor and preview side by side (equal halves), 2 preview only.
// Timers run on the document environment's timer driver, so tests drive them by hand.
//
// Threading: main thread only; only the selection's word count and the preview's HTML render run
// on background threads, on copies of the text.
class QMREditorVC : public QWidget,
                    public QMREditorTextViewDelegate,
                    public PreviewNavigationDelegate,
                    public TableEditorHost
{
    Q_OBJECT

public:
    using TextRange = velto::platform::TextRange;
    using LineEntry = velto::editor::EditorLineIndex::LineEntry;

    static constexpr qint64 kLivePreviewDelayMs = 400;
    static constexpr qint64 kOutlineDelayMs = 2000;
    static constexpr qint64 kWordCountDelayMs = 1300;
    static constexpr qint64 kAutoSaveIntervalMs = 132000;
    static constexpr qsizetype kHeadTextLength = 80;

    // `wkIID` is the key of this editor's web view in the pool (the tab's identifier).
    QMREditorVC(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID, QWidget *parent = nullptr);
    ~QMREditorVC() override;

    // Before the view loads: the store of saved view states (QMRPlatform::shared() by default)
    // and the web-view pool (QMRWebViewPool::shared()).
    void setViewStateStore(QMRPlatform *store) { m_stateStore = store; }
    void setWebViewPool(QMRWebViewPool *pool) { m_pool = pool; }

    // Builds everything the first time (viewDidLoad); also done when the widget is first shown.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    // ---- data ----
    std::shared_ptr<QMRZNDocument> document() const { return m_document.lock(); }
    QString wkIID() const { return m_wkIID; }
    QMREditorTextView *textView() const { return m_textView; }
    EditorHighlighter *highlighter() const { return m_highlighter.get(); }
    MyPreferences &prfs() const;
    QWidget *containerView() const { return m_containerView; }
    QWidget *editorView() const { return m_editorView; }
    QMRBorderContainerView *previewView() const { return m_previewView; }
    PreviewWebView *previewWebView() const;
    quint64 editorAreaViewState() const { return m_editorAreaViewState; }
    void setEditorAreaViewState(quint64 mode) { m_editorAreaViewState = mode; }
    bool isAreaViewFromSaveState() const { return m_isAreaViewFromSaveState; }
    void setIsAreaViewFromSaveState(bool on) { m_isAreaViewFromSaveState = on; }
    qint64 winCtlPaneState() const { return m_winCtlPaneState; }
    void setWinCtlPaneState(qint64 state) { m_winCtlPaneState = state; }
    bool isQuickNoteDocument() const { return m_isQuickNoteDocument; }
    void setIsQuickNoteDocument(bool on) { m_isQuickNoteDocument = on; }
    bool isShowEditingKeyboardOnLoad() const { return m_isShowEditingKeyboardOnLoad; }
    void setIsShowEditingKeyboardOnLoad(bool on) { m_isShowEditingKeyboardOnLoad = on; }
    bool isNeedShowFindPanel() const { return m_isNeedShowFindPanel; }
    void setIsNeedShowFindPanel(bool on) { m_isNeedShowFindPanel = on; }
    bool isDocumentOpenedForInput() const { return m_isDocumentOpenedForInput; }
    const QMRMarkdownToHTMLInfo &markdownInfo() const { return m_markdownInfo; }
    TextRange documentCurrentPosRange() const { return m_documentCurrentPosRange; }
    qint64 previewCurrentLinePos() const { return m_previewCurrentLinePos; }
    qint64 orgEditorCurrentLineNumber() const { return m_orgEditorCurrentLineNumber; }
    void setOrgEditorCurrentLineNumber(qint64 line) { m_orgEditorCurrentLineNumber = line; }
    qint64 editorCurrentLineNumber() const { return m_editorCurrentLineNumber; }
    QString needToJumpPreviewSourcePos() const { return m_needToJumpPreviewSourcePos; }
    void setNeedToJumpPreviewSourcePos(const QString &pos) { m_needToJumpPreviewSourcePos = pos; }
    bool isNeedToRestoreWebViewScrollPos() const { return m_isNeedToRestoreWebViewScrollPos; }
    std::shared_ptr<QMRTextViewStateData> docWillReloadStateData() const { return m_docWillReloadStateData; }
    const QList<LineEntry> &lineNumberRangeArr() const;
    const std::map<int, qreal> &lineNumberYPosDic() const { return m_lineNumberYPosDic; }
    QAction *wordCounterMenuItem() const { return m_wordCounterMenuItem; }
    bool isLivePreviewTimerPending() const { return m_livePreviewMarkdownTimer != nullptr; }
    bool isAutoSaveTimerRunning() const { return m_timerAutoSaveDocuemntTimer != nullptr; }
    bool isWKWebViewPageLoaded() const { return m_isWKWebViewPageLoaded; }
    bool isWkWebViewContentLoaded() const { return m_isWkWebViewContentLoaded; }
    bool checkIsDocumentDidFirstHighlight() const { return m_isFirstDidEndHighlight; }
    // The text column's side padding and the text's top inset as last laid out.
    qreal lineFragmentPadding() const { return m_lineFragmentPadding; }
    QSizeF textContainerInset() const { return m_textContainerInset; }
    // The banner over the text (document conflicts and failures, a theme that failed to load).
    QString bannerText() const;
    QString refusedPreviewFolder() const { return m_refusedPreviewFolder; }
    // The banner's buttons (empty when it shows none).
    QList<QAbstractButton *> bannerButtons() const;
    // How many whole pages this editor has loaded into its preview (each setHtml).
    int previewPageLoadCount() const { return m_previewPageLoadCount; }

    // ---- set-up and text ----
    void setupTextViewByCurrentHilighter();
    void setupEditorSmartDashesQuotesType() {}
    void processTextDidChangeNotification();
    void textViewDidChangeSelection();
    void fixTextViewTypingAttribute();
    void checkToolbarState();
    void doLivePreviewAction();
    void updateOutlineORAttamentTimerFire();
    void updateWordAndCharactersTimerFire();

    // ---- view modes and layout ----
    void setupEditorOnlyViewMode();
    void setupEditorAndPreviewViewMode();
    void setupPreviewOnlyViewMode();
    bool isEditorPreviewPaneViewMode() const;
    void toggleEditorAndPreviewViewMode();
    void toggleEditorOnlyORPreviewOnlyMode();
    void safeEditorViewSetFrame(const QRect &frame);
    void setupPreviewViewBorderWidth(double width);
    void updateTextViewContainerInsetWidth();
    // The padding left of the text (the insets, and half of what the view is wider than the
    // content's maximum width) for a width of the editor view; the content width goes to
    // contentWidth. textColumnPadding adds the text container's inset: the view's column padding.
    double lineFragmentPadding(double editorWidth, double insets, double *contentWidth) const;
    int textColumnPadding(double editorWidth, double insets) const;
    static constexpr double kTextContainerInsetWidth = 5;

    // ---- info panel and menu ----
    void postInfoPanelOutlineDataDidChangedNotification();
    void postInfoPanelWordCountDidChangedNotification();
    void postInfoPanelCurrentDocumentChangedNotification();
    void wholeTextFilledIn();
    void updateWordCounterMenuItemState();

    // ---- preview ----
    void setupWKWebViewForPreview();
    void updateWKWebViewDocInfo();
    void reRenderCurrentWkWebViewWithWKUUID(const QString &key);
    void reloadPreviewWebView();
    void updatePreviewViewStyle();
    void renderEditorPreviewWebViewIfNeeded();
    void renderEditorPreviewWebView();
    void setupDocsJSSupportWithFinishJSFun(const QString &finish);
    QString fetchThemePaddingCSSOrJSNotJS(bool asCSS, bool isExport);
    // Script messages of the page ("objcAPI" bodies).
    void didReceiveScriptMessage(const QVariant &body);
    bool previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) override;
    void previewPageRequestedNewWindow(const QUrl &url, bool userClicked) override;
    void previewPageRenderProcessTerminated() override;
    // A clicked link of the page: opened where it belongs; the page itself never leaves.
    void handleClickedLink(const QUrl &url);
    // Whether the user clicked or typed in the preview a moment ago.
    bool isPreviewUserInputRecent() const;
    static constexpr qint64 kUserInputWindowMs = 1000;

    // ---- scroll synchronisation ----
    void calLineNumberAndRangeData();
    void deferLineNumberAndRangeData();
    void makeDeferredLineIndex() const;
    TextRange fetchTextViewRangeByLine(qint64 line) const;
    void textViewGotoTheLine(qint64 line);
    qint64 fetchTextViewCurrentLineNumberIsFirst(bool isFirst, TextRange *range = nullptr);
    void theTextViewScrollViewDidScroll();
    // Runs theTextViewScrollViewDidScroll when the text view's top line differs from the one
    // last synchronised, whatever moved it.
    void textViewVisibleRangeMayHaveChanged();
    void postWebViewLinePositionToEditor();
    void jumpThePreviewPosWithEleIDName(const QString &name);
    void jumpThePreviewPosWithSourcePos(const QString &pos);
    // Document y of the text view's visible top (see QMREditorTextView::visibleTopFromStart).
    qreal visibleTopY();

    // ---- view state ----
    std::shared_ptr<QMRTextViewStateData> fetchTextViewState();
    void saveCurrentDocumentTextViewStateData();
    void updateDocumentWithTextViewState(const std::shared_ptr<QMRTextViewStateData> &state);

    // ---- settings, themes, autosave, teardown ----
    void preferencesDidChangeNotification(const QString &changedKey);
    void editingThemeDidSaveNotification();
    void updateEditorLightDarkTheme();
    void setupWebViewContentPaddingAndWidth();
    void setupWKWebViewPageZoom();
    void containerViewFrameDidChanged();
    void autoSaveDocumentIntervalHandler();
    void saveTheCurrentDocument();
    void clearAllResources();
    void switchToDisplayDocument() {}
    void reLayoutTheTextView() {}

    // ---- keys, context menu, current line, font size (extras/QMREditorVCKeys.cpp) ----
    bool textViewShouldInsertTab(QMREditorTextView *textView) override;
    bool textViewShouldInsertNewline(QMREditorTextView *textView) override;
    bool textViewShouldDeleteBackward(QMREditorTextView *textView) override;
    QMenu *textViewMenuForEvent(QMREditorTextView *textView, QMenu *proposed, qsizetype index) override;
    void highlightCurrentLine() override;
    void biggerEditorTextFontSize();
    void smallerEditorTextFontSize();
    void resetEditorTextFontSize();
    void insertPhotoOrFilesAction();
    void showFindPanelIfNeeded();

    // ---- headings, note links and jumps (extras/QMREditorVCHeadings.cpp) ----
    static QString findGithubTitleIDWithSelectionRange(TextRange selection, const OutlineEntries &dataArr);
    void copyNoteLink();
    void generateGithubStyleTOC();
    bool jumpToPositionByTitleDicData(const QVariantMap &entry);
    bool findAndJumpToPosWithTitleID(const QString &titleID, const OutlineEntries &dataArr);
    bool jumpToPositionByText(const QString &text);
    TextRange fetchTextViewRangeWithString(const QString &text) const;
    bool libJumpToLinkFragmentWhenNeeded();
    void libJumpToOpenedDocumentLinkFragment();
    void updateCurrentDocumentTextViewStateDataWithData(const std::shared_ptr<QMRTextViewStateData> &state);
    void libraryMediaSelectionDidChangeNotification(const QVariantMap &userInfo);
    void textViewScrollToEndAndBecomeFocus();
    void textViewSelectionMoveToFirstLineIfInBegin();

    // ---- export pages (export/QMREditorVCExportPages.cpp) ----
    QString fetchExportHTML();
    QString fetchWebViewRenderHTMLWithIsSelected(bool isSelected);
    QString fetchExportImageCSSJSString();
    QString exportHTMLBodyWithCT(const QString &html);
    QString exportHTMLPaddingAndTOCString();
    QString jsLinkContentIsOnline(bool isOnline);
    std::optional<QByteArray> fetchFileDataWithUrlEncodeFileName(const QString &source);

    // ---- copy and export actions (export/QMREditorVCExportActions.cpp) ----
    void copyMarkdownAction();
    void copyHTMLAction();
    void copyAsRichText();
    // The whole document's Markdown as a rich-text document (pictures resolved); caller owns it.
    std::unique_ptr<QTextDocument> attributeStringWithDocument();
    void saveToTextbundleAction();
    void saveToHTMLAction();
    void saveHTMLTOCRadioAction(int tag);
    void saveToRTFAction();
    void saveToDocxAction();
    void saveToImageAction();
    void saveToPDFAction();
    void imagesCombineAction();

    // ---- banner and overlays (overlays/QMREditorVCOverlays.cpp) ----
    void checkNeedToAuthorizeVCState();
    void authAccessFolderAction();
    void closeAuthAccessViewAction();
    void authFolderInfoDidChangedNotification();
    void reloadImagesAttachmentAndPreview();
    void reloadImagesAttachmentAndPreviewWithDelURL(const QUrl &delURL);
    void textViewAttachmentDidChangedNotification(const QVariantMap &userInfo);
    void showTableEditVCAction() override;
    void updateTableEditVCPosition();
    void checkIsShowLinkOrImageDetail();
    void updateImageOrCodeVCPosition();
    QMREditorTextView *editorTextView() override { return m_textView; }
    const void *notificationObject() const override { return this; }

    // ---- categories and tags bar, CJK spacing (extras/QMREditorVCCategories.cpp) ----
    void setupLibraryCategoriesAndTagsSettingsUI();
    void updateLibraryCategoriesAndTagsSettingsUI(bool isCatsAndTags, bool isTheme);
    void libraryCategoriesAndTagsInfoViewDidClickNotification();
    void showLibraryCategoriesAndTagsInfoView();
    void spacingEngWordWithChinese();

    // ---- preview find bar (findbar/QMREditorVCFindBar.cpp) ----
    void showPreviewFindBar();
    void hidePreviewFindBar();
    void doSearchWKWebView();
    void doSearchWKWebViewPrevNextAction(int segment);
    void doSearchWKWebViewFinish();
    void setupWKWebViewFindbarPrevOn(bool prevOn, bool nextOn);
    void toggleSearchOption(int tag);
    void updateMacOSWebViewFindBarTheme();

    // Registers the observers of the features above and makes the categories bar (view set-up).
    void setupExtras();
    // Places the bar and the overlays again after a scroll or resize.
    void layoutExtrasViews();
    // The state of the features above, made on first use.
    EditorExtrasState &extras();
    double editorMinLineHeight() const { return m_editorMinLineHeight; }

Q_SIGNALS:
    // A script of the page was run; for tests that wait for the page.
    void previewScriptEvaluated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void viewDidLoad();
    void setupUIWithData(const std::shared_ptr<QMRTextViewStateData> &state);
    void registerObservers();
    void observe(const QString &name, const void *sender, std::function<void(const velto::platform::Notification &)> f);
    void highlightDidEndHighlightNotification(const velto::platform::Notification &notification);
    void fullHighlightDocumentAction();
    void docWillReloadFromDiskNotification();
    void libraryMediaDidChangedNotification(const velto::platform::Notification &notification);
    // A message over the text; with `conflictActions`, the two ways out of a conflict with the
    // file on disk as buttons.
    void showBanner(const QString &text, bool conflictActions = false);
    void layoutBanner();
    void hideBanner();
    void setMode(quint64 mode);
    void takeSettingsSnapshot();
    QString currentThemeName() const;
    void showThemeLoadErrorOnce();
    void runPreviewScript(const QString &script, std::function<void(const QVariant &)> callback = {});
    void startIncrementalRender();
    // The script that gives the page its whole content (see update_html_ct): long content cut
    // into `parts` is offered to the page to fetch, as `payload` when that was made beforehand,
    // and the page shows `near` (the blocks around line `nearLine`, or `line` when negative) while
    // it arrives.
    QString contentScript(const QString &html, qint64 line, qint64 version,
                          const QList<velto::editor::PreviewBlockSplice::CutPart> *parts,
                          const QList<PageContentBody> &payload = QList<PageContentBody>(), const QString &near = QString(),
                          qint64 nearLine = -1);
    // The page frame has loaded ("committed"): the content goes in and the libraries load.
    void previewPageDidCommit();
    void clearLineTops() { m_lineNumberYPosDic.clear(); }
    velto::platform::TimerDriver &timers() const;
    velto::platform::NotificationCenter &notifications() const;
    void after(qint64 ms, std::function<void()> work);

    std::weak_ptr<QMRZNDocument> m_document;
    QString m_wkIID;
    MyPreferences *m_prfs = nullptr;
    velto::platform::TimerDriver *m_timers = nullptr;
    velto::platform::NotificationCenter *m_center = nullptr;
    QMRPlatform *m_stateStore = nullptr;
    QMRWebViewPool *m_pool = nullptr;

    bool m_viewLoaded = false;
    QWidget *m_containerView = nullptr;
    QWidget *m_editorView = nullptr;
    QMREditorTextView *m_textView = nullptr;
    // The text view's hold on the document's text (a child of the text view).
    velto::editor::EditorDocumentMirror *m_textShare = nullptr;
    QMRBorderContainerView *m_previewView = nullptr;
    // The folder of the last local file the preview was refused (outside every allowed folder):
    // the access banner offers to allow it.
    QString m_refusedPreviewFolder;
    QWidget *m_bannerBox = nullptr;
    QLabel *m_banner = nullptr;
    QWidget *m_bannerActions = nullptr;
    QPointer<PreviewWebView> m_previewWebView;
    QPointer<QMRWKURLSchemeHandler> m_wkURLSchemeHandler;
    std::unique_ptr<EditorHighlighter> m_highlighter;
    QAction *m_wordCounterMenuItem = nullptr;
    int m_wordCountGeneration = 0;

    quint64 m_editorAreaViewState = 0;
    bool m_isAreaViewFromSaveState = false;
    qint64 m_winCtlPaneState = 0;
    bool m_isQuickNoteDocument = false;
    bool m_isShowEditingKeyboardOnLoad = false;
    bool m_isNeedShowFindPanel = false;
    bool m_isDocumentOpenedForInput = false;
    QMRMarkdownToHTMLInfo m_markdownInfo;
    // What the document's newest rendered HTML needs (the incremental renders keep it here).
    QMRMarkdownToHTMLInfo m_docRenderInfo;
    TextRange m_documentCurrentPosRange{-1, 0};
    qint64 m_previewCurrentLinePos = 0;
    qint64 m_orgEditorCurrentLineNumber = 0;
    qint64 m_editorCurrentLineNumber = 0;
    QString m_needToJumpPreviewSourcePos;
    bool m_isNeedToRestoreWebViewScrollPos = false;
    std::shared_ptr<QMRTextViewStateData> m_docWillReloadStateData;
    // The line index of the text; while m_isLineIndexDeferred, it is made when first asked for
    // (or once the event loop runs after opening), so opening paints before it is made.
    QList<LineEntry> m_lineNumberRangeArr;
    bool m_isLineIndexDeferred = false;
    // The index was made while a long text was still going in: it lacks the text's later lines
    // and is made again when asked for once the text is whole.
    bool m_isLineIndexOfPartialText = false;
    std::map<int, qreal> m_lineNumberYPosDic;
    // The text view's top line (its scroll bar's value) when the preview last followed it.
    int m_syncedTopLine = 0;

    std::unique_ptr<velto::platform::Timer> m_livePreviewMarkdownTimer;
    std::unique_ptr<velto::platform::Timer> m_updateOutlineORAttamentTimer;
    std::unique_ptr<velto::platform::Timer> m_wordCharactersCounterTimer;
    std::unique_ptr<velto::platform::Timer> m_timerAutoSaveDocuemntTimer;

    bool m_isTextViewTextDidChanged = false;
    bool m_isFirstDidEndHighlight = false;
    bool m_isTextStorageEndEditingDidCall = false;
    bool m_isDocumentReadyToEditing = false;
    bool m_isWKWebViewPageLoaded = false;
    // The preview was asked for while a long text was still going in: rendered once it is whole.
    bool m_previewAfterFill = false;
    bool m_isWkWebViewContentLoaded = false;
    bool m_isClosed = false;
    double m_editorMinLineHeight = 0;
    qreal m_lineFragmentPadding = 0;
    QSizeF m_textContainerInset;
    int m_previewPageLoadCount = 0;
    // When the user last clicked or pressed a key in the preview: the page reports script
    // navigations as clicked links too, so only one right after a user's input counts as a click.
    QElapsedTimer m_previewUserInput;
    // The HTML of the page being loaded, put in once the page frame has loaded, with its blocks by
    // the parts it was rendered in (none when it was not rendered in parts).
    QString m_pendingPageHtml;
    QList<velto::editor::PreviewBlockSplice::CutPart> m_pendingPageParts;
    QList<PageContentBody> m_pendingPagePayload; // those parts as the page fetches them, made with them
    QString m_pendingPageNear; // and the blocks it shows while they arrive
    // The top-level blocks of the content the page was last sent, when it is updated by blocks, by
    // the parts the renderer made them in (a long text: the next update cuts only the parts it
    // rendered again; other content is one part).
    std::optional<QList<velto::editor::PreviewBlockSplice::CutPart>> m_pageParts;
    // Counts the contents sent to the page, so a block update applies only to the one it was
    // worked out from.
    qint64 m_pageContentVersion = 0;
    // Incremental renders: one in flight, at most one more asked for; only the newest applies.
    quint64 m_renderSequence = 0;
    bool m_renderInFlight = false;
    bool m_renderQueued = false;
    struct PreviewRenderMemory;
    struct PreviewRenderJob;
    PreviewRenderJob previewRenderJob();
    // The editor's text as the render memory holds it: whether it does, the span changed since
    // (from `m_textDirtyFrom` to `m_textDirtyTail` characters before the end), its length and name.
    void notePreviewTextChange(int position, int added);
    QPointer<QTextDocument> m_mirroredText;
    QMetaObject::Connection m_mirrorChange;
    QMetaObject::Connection m_mirrorChanged;
    bool m_textMirrorValid = false;
    bool m_textMirrorDirty = false;
    bool m_textChangeNoted = false; // where the text changed was reported since it last changed
    qsizetype m_textDirtyFrom = 0;
    qsizetype m_textDirtyTail = 0;
    qsizetype m_textMirrorLength = 0;
    quint64 m_textMirrorGeneration = 0;
    std::shared_ptr<PreviewRenderMemory> m_renderMemory;

    // Settings snapshot.
    QFont m_prfsEditorFont;
    qint64 m_prfsEditorTextInsets = 0;
    bool m_prfsIsEnableMath = false;
    bool m_prfsIsMutilFontsApplyPreview = false;
    QString m_prfsEditorThemeName;
    QString m_prfsDarkEditorThemeName;
    qint64 m_prfsEditorLineSpacing = 0;
    bool m_prfsIsDarkMode = false;
    bool m_prfsIsMathSyntaxCodeOnly = false;
    bool m_prfsChangeCurrentLineBGColorState = false;
    qint64 m_prfsEditorImageDisplayType = 0;
    qint64 m_prfsEditorContentMaxWidth = 0;

    std::vector<velto::platform::ScopedObserver> m_observers;
    std::unique_ptr<EditorExtrasState> m_extras;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
