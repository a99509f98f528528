#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRDocumentInfoViewController.h"
#include "window/WindowPanes.h"
#include "window/views/QMRDragBorderContainerView.h"
#include "window/tabs/LITabControl.h"
#include "window/tabs/TabEditor.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MyPreferences;
class QMRBaseWindowController;
class QMRBorderContainerView;
class QMRContainerView;
class QMRDocumentInfoViewController;
class QMRDragBorderContainerView;
class QMRZNDocument;
class QToolButton;

// Notifications the editor area observes (posted by the document list, the external folder tree
// and the document layer) and posts.
inline const QString kQMRListViewControllerSelectionDidChanged = QStringLiteral("kQMRListViewControllerSelectionDidChanged");
inline const QString kQMRListViewControllerDidDoubleClicked = QStringLiteral("kQMRListViewControllerDidDoubleClicked");
inline const QString kQMRExternalTreeViewControllerSelectionFileDidChangeNotification =
    QStringLiteral("kQMRExternalTreeViewControllerSelectionFileDidChangeNotification");
inline const QString kQMRExternalTreeViewControllerDoubleClickedFileNotification =
    QStringLiteral("kQMRExternalTreeViewControllerDoubleClickedFileNotification");
inline const QString kQMRDocumentFileDidDeleteNotification = QStringLiteral("kQMRDocumentFileDidDeleteNotification");
inline const QString kQMRListViewControllerDeleteDocumentNotification =
    QStringLiteral("kQMRListViewControllerDeleteDocumentNotification");
inline const QString kQMRCurrentDocDidChangedNotification = QStringLiteral("kQMRCurrentDocDidChangedNotification");
inline const QString kQMRInfoPanelCurrentDocDidChangedNotification =
    QStringLiteral("kQMRInfoPanelCurrentDocDidChangedNotification");

// One document tab: the tab bar's item and the record the window states are saved from.
struct QMRTabRecord : public LITabItem
{
    std::shared_ptr<TabEditor> vc;   // absent until the tab is first shown
    QString title;
    QString uuid;                    // the tab key
    std::optional<qint64> artUUID;   // library tabs
    QString path;
    QUrl srcURL;

    bool isEqualToItem(const LITabItem &other) const override;
};
using QMRTabRecordPtr = std::shared_ptr<QMRTabRecord>;

// Calls of the editor area into the application controller. Empty hooks do the plain thing noted.
struct EditorAreaHooks
{
    enum class UntitledChoice { Save, Discard, Cancel };
    // Asks, on the window, what to do with an untitled document that has unsaved text. Default: a
    // message box with Save, Don't Save and Cancel.
    std::function<UntitledChoice(QMRZNDocument &document, QWidget *window)> askSaveUntitledDocument;
    // Where to save an untitled document (empty: cancelled). Default: a save dialog.
    std::function<QUrl(QMRZNDocument &document, QWidget *window)> askWhereToSaveUntitledDocument;
    // The reopen offer after an unexpected quit: true for OK. Default: a message box.
    std::function<bool(QWidget *window, const QString &title, const QString &message)> confirmReopenOffer;
    // A pending find of the application controller: answers it and clears it.
    std::function<bool()> takeIsNeedToShowFindPanel;
    // Hands the search field's text to the find panel of the next shown document.
    std::function<void(const QString &text)> setupTextViewTextFinderValueWithString;

    static EditorAreaHooks &shared();
};

// The content of a document window: the document tabs with their tab bar, the one shown editor,
// the editor cache, the tab history, the outline panel (popover or fixed side panel), the focus
// title bar, the bar layout and the reopen offer after an unexpected quit. A library area's tabs
// are library documents named by their id; an external area's tabs are files or untitled
// documents.
//
// Main thread only. Delayed steps run on the area's own timers, so a closed area's step never
// runs.
class QMREditorWrapViewController : public QWidget, public WindowEditorArea, public LITabDataSource
{
    Q_OBJECT

public:
    QMREditorWrapViewController(MyPreferences &prfs,
                                velto::platform::NotificationCenter &center =
                                    velto::platform::NotificationCenter::defaultCenter(),
                                QWidget *parent = nullptr);
    ~QMREditorWrapViewController() override;

    // ---- wiring (before setupAllUI) ----
    void setEditorFactory(TabEditorFactory factory) { m_editorFactory = std::move(factory); }
    void setWindowController(QMRBaseWindowController *controller) { m_windowController = controller; }
    QMRBaseWindowController *windowController() const { return m_windowController; }
    bool isLibraryEditor() const { return m_isLibraryEditor; }
    void setIsLibraryEditor(bool on) { m_isLibraryEditor = on; }
    // The senders of the list's or tree's selection notifications.
    void setListViewVC(const void *list) { m_listViewVC = list; }
    void setExternalTreeViewVC(const void *tree) { m_externalTreeViewVC = tree; }
    // The document the window was opened for.
    void setWindowDocument(const std::shared_ptr<QMRZNDocument> &document) { m_windowDocument = document; }
    // The library's docs folder (the library helper's by default).
    void setLibraryDocsURLProvider(std::function<QUrl()> provider) { m_libraryDocsURL = std::move(provider); }
    QUrl libraryDocsURL() const;
    // The folder of the placeholder documents and of the state backup (the application-support
    // folder by default).
    void setSupportFolder(const QString &folder) { m_supportFolder = folder; }
    QString supportFolder() const;

    // ---- WindowEditorArea ----
    QWidget *view() override { return this; }
    WindowEditor *editorVC() override;
    QList<WindowEditor *> tabEditors() override;
    bool closeTheCurrentTab() override;
    bool confirmCloseWindow() override;
    bool saveUntitledDocumentAs(const std::shared_ptr<QMRZNDocument> &document) override;
    void freeCurrentWindowAllWKWebView() override;
    void checkTabControlHideORVisible() override {}
    void showTabsCurrentItemToVisible() override;
    void updateThemeMode(bool isDark) override;
    void updateToolbarConstraintV4() override;
    void updateViewControllerBGColor() override;
    void setupIsToolbarHidden(bool toolbarHidden, bool tabbarHidden) override;
    void updateFocusModeSateIsInFocusMode(bool inFocusMode) override;
    void setFocusModeToolbarHidden(bool hidden) override;
    void setPinButtonImageName(const QString &name) override;
    void setBackgroundColor(const QColor &color) override;
    void historyNavigatorPrevAction(QObject *sender) override;
    void historyNavigatorNextAction(QObject *sender) override;
    void showOrHideDocOutlineView(QObject *sender) override;
    void gotoToNextTabAction(QObject *sender) override;
    void gotoToPrevTabAction(QObject *sender) override;

    // ---- tabs ----
    void setupAllUI();
    void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay);
    void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay);
    void addAndDisplayExternalDoc(const std::shared_ptr<QMRZNDocument> &document);
    void makeTextViewFocusInRun();
    void closeLibraryTabByUUID(qint64 uuid);
    void closeAllTabs();
    // By value: callers often pass an element of the tab list, which this removes from the list.
    void closeTabByTabItem(QMRTabRecordPtr record);
    void updateCurrentDisplayTitle();
    void saveWithDocument(const std::shared_ptr<QMRZNDocument> &document);
    void updateAllViewConstraints() override;
    std::shared_ptr<QMRZNDocument> theDoc() const;
    qsizetype indexOfEditorItemByUUID(const QString &key) const;
    QString tabTitleWithDocURL(const QUrl &url) const;

    const QList<QMRTabRecordPtr> &editorViewsArr() const { return m_editorViewsArr; }
    TabEditor *currentTabEditor() const { return m_editorVC.get(); }
    const QList<std::shared_ptr<TabEditor>> &editorVCCachesArr() const { return m_editorVCCachesArr; }
    const QStringList &tabsOpenSortStates() const { return m_tabsOpenSortStates; }
    QHash<QString, int> &dicEditorAreaViewState() { return m_dicEditorAreaViewState; }
    LITabControl *tabControl() const { return m_tabControl; }
    QWidget *editorContainerView() const { return m_editorContainerView; }
    QWidget *editorContainerWrapView() const { return m_editorContainerWrapView; }
    QMRBorderContainerView *tabsBarContainerView() const { return m_tabsBarContainerView; }
    QMRTabRecordPtr currentUntitledUnSaveDicData() const { return m_currentUntitledUnSaveDicData; }
    bool isTabControllFirstReloadData() const { return m_isTabControllFirstReloadData; }
    void setIsTabControllFirstReloadData(bool on) { m_isTabControllFirstReloadData = on; }
    // The key a pending view mode of a document goes under in dicEditorAreaViewState().
    static QString viewStateKeyForLibraryDocument(qint64 uuid) { return QString::number(uuid); }

    // ---- tab history ----
    bool showHistoryByIndex(qint64 position);
    void postHistoryNavigatorButtonNeedToChanged();
    bool isCanAddHistoryRecord() const { return m_isCanAddHistoryRecord; }
    void setIsCanAddHistoryRecord(bool on) { m_isCanAddHistoryRecord = on; }
    const QList<QUrl> &tabsHistoryArr() const { return m_tabsHistoryArr; }
    qint64 historyCurrentIndex() const { return m_historyCurrentIndex; }

    // ---- outline panel, focus mode, bar layout ----
    bool isOutlineViewInOpen() const;
    int fetchOutlineDisplayType() const;
    bool fetchIsDocumentOutlineInDisplay() const;
    void updateIsDocumentOutlineInDisplay(bool on);
    void showFixedOutlineViewWithView(QWidget *view);
    void hideFixedOutlineView();
    void updateOutlineViewWidth(double width);
    bool checkIsEditorMininalWidth() const;
    void checkEditorWidthAndUpdateOutline();
    QMRDocumentInfoViewController *docInfoVC();
    QMRDragBorderContainerView *containerViewOutline();
    QWidget *showInfoPanelPopover() const { return m_showInfoPanelPopover; }
    bool isEditorWidthMininal() const { return m_isEditorWidthMininal; }
    double editorLeadingOffset() const { return m_editorLeading; }
    double editorTrailingOffset() const { return m_editorTrailing; }
    bool isInFocusMode() const { return m_isInFocusMode; }
    QMRContainerView *focuModeTitleBarView() const { return m_focuModeTitleBarView; }
    QToolButton *btnExitFocusMode() const { return m_btnExitFocusMode; }
    QToolButton *btnPinUnPinWin() const { return m_btnPinUnPinWin; }
    bool hasFocusModeButtonActions() const override { return bool(m_exitFocusModeAction); }
    void setFocusModeButtonActions(std::function<void()> exitFocusMode, std::function<void()> pin) override;
    QWidget *focusModeToolbarWrapView() const { return m_focusModeToolbarWrapView; }
    // The three constants of the bar layout: strip top, editor wrap top, tab bar top in its strip.
    struct BarLayout
    {
        int stripTop = 0;
        int editorWrapTop = 0;
        int tabBarInnerTop = 0;
    };
    static BarLayout barLayoutFor(bool toolbarHidden, bool tabbarHidden);
    BarLayout barLayout() const { return m_barLayout; }
    void checkIsShowRestoreAppStatePanel();

    // ---- LITabDataSource ----
    int tabControlNumberOfTabs(LITabControl *) override { return int(m_editorViewsArr.size()); }
    LITabItemPtr tabControlItemAtIndex(LITabControl *, int index) override;
    QMenu *tabControlMenuForItem(LITabControl *, const LITabItemPtr &) override { return m_tabsDropdownMenu; }
    QString tabControlTitleForItem(LITabControl *, const LITabItemPtr &item) override;
    void tabControlSetTitleForItem(LITabControl *, const QString &, const LITabItemPtr &) override {}
    bool tabControlCanReorderItem(LITabControl *, const LITabItemPtr &) override { return true; }
    void tabControlDidReorderItems(LITabControl *, const QList<LITabItemPtr> &orderedItems) override;
    void tabControlDidChangeSelection(const velto::platform::Notification &notification) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Set-up (QMREditorWrapViewController.cpp).
    void viewDidLoad();
    void observe(const QString &name, const void *sender, std::function<void(const velto::platform::Notification &)> f);
    void layoutAreaViews();
    void after(int ms, std::function<void()> work);
    void tabCloseButtonDidClicked(const velto::platform::Notification &notification);
    void rearrangeDataNotification(const velto::platform::Notification &notification);
    void listSelectionDidChange(const velto::platform::Notification &notification);
    void treeSelectionDidChange(const velto::platform::Notification &notification);
    void listOrTreeDoubleClicked(const velto::platform::Notification &notification);
    void textDidFirstChange(const velto::platform::Notification &notification);
    QMRTabRecordPtr recordOf(const LITabItemPtr &item) const;
    QMRTabRecordPtr selectedRecord() const;
    QMRTabRecordPtr recordForEditor(const TabEditor *editor) const;
    void reloadTabControlKeepingMixed();

    // Tabs (QMREditorWrapViewControllerTabs.cpp).
    void addNewOrReplaceTabByUUID(qint64 uuid, const QUrl &externalURL, bool isReplace, bool isDisplay);
    void doShowTheDocumentByTabDataItem(const QMRTabRecordPtr &record);
    void changeDocoumentWithURL(const QUrl &srcURL);
    void displayDocument(const std::shared_ptr<QMRZNDocument> &document, const QString &key);
    void displayDocumentByVC(const std::shared_ptr<TabEditor> &editor);
    void putEditorViewInContainer(TabEditor &editor);
    void noteShownDocumentPath(const std::shared_ptr<QMRZNDocument> &document);
    void finishShowing();
    void setEditorVC(const std::shared_ptr<TabEditor> &editor);
    std::shared_ptr<TabEditor> fetchEditorVCByDocument(const std::shared_ptr<QMRZNDocument> &document, const QString &key);
    void evictUnusedEditors();
    void clearEditorVCResourceWithEditor(const std::shared_ptr<TabEditor> &editor);
    void openEmptyAndHiddenDoc();
    void displayAndReplaceCurrentTabWithDoc(const std::shared_ptr<QMRZNDocument> &document);
    void closeReadmeDocumentTab();
    void focusEditorIfNeeded();
    void showPendingFindIfNeeded();
    void postCurrentDocDidChanged();
    bool askAndResolveUntitled(const std::shared_ptr<QMRZNDocument> &document);
    bool isDocumentShownElsewhere(const QMRZNDocument *document) const;
    QString placeholderPath() const;

    // History (QMREditorWrapViewControllerHistory.cpp).
    void recordHistoryForEditor(const TabEditor *editor);

    // Outline and bars (QMREditorWrapViewControllerOutline.cpp).
    void setupOutlineAndBars();
    void restoreOutlineAfterLoad();
    void preferencesChangeNotification(const velto::platform::Notification &notification);
    void outlineWidthNeedChange(const velto::platform::Notification &notification);
    void updateOutlineViewDisplayState();
    void closeOutlinePopover();
    void openOutlinePopover(QObject *sender);
    void layoutOutlinePanel();

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    TabEditorFactory m_editorFactory;
    QPointer<QMRBaseWindowController> m_windowController;
    std::shared_ptr<QMRZNDocument> m_windowDocument;
    std::function<QUrl()> m_libraryDocsURL;
    QString m_supportFolder;
    std::vector<velto::platform::ScopedObserver> m_observers;

    // Tabs.
    QList<QMRTabRecordPtr> m_editorViewsArr;
    std::shared_ptr<TabEditor> m_editorVC;
    QList<std::shared_ptr<TabEditor>> m_editorVCCachesArr;
    QStringList m_tabsOpenSortStates;
    QHash<QString, int> m_dicEditorAreaViewState;
    QMRTabRecordPtr m_currentUntitledUnSaveDicData;
    bool m_isLibraryEditor = false;
    const void *m_listViewVC = nullptr;
    const void *m_externalTreeViewVC = nullptr;
    bool m_isTabControllFirstReloadData = false;
    bool m_isUISetup = false;
    bool m_isNeedToFocusEditor = false;
    bool m_isClosedReadmeTab = false;
    bool m_madeFirstRecord = false;

    // Views.
    LITabControl *m_tabControl = nullptr;
    QMRBorderContainerView *m_tabsBarContainerView = nullptr;
    QWidget *m_editorContainerWrapView = nullptr;
    QWidget *m_editorContainerView = nullptr;
    QPointer<QMenu> m_tabsDropdownMenu;

    // History.
    QList<QUrl> m_tabsHistoryArr;
    qint64 m_historyCurrentIndex = 0;
    bool m_isCanAddHistoryRecord = false;

    // Outline, focus mode, bars.
    QPointer<QMRDragBorderContainerView> m_containerViewOutline;
    QPointer<QMRDocumentInfoViewController> m_docInfoVC;
    QPointer<QWidget> m_showInfoPanelPopover;
    bool m_isEditorWidthMininal = false;
    bool m_isOutlineShowBeforeEditorMininal = false;
    double m_editorLeading = 0;
    double m_editorTrailing = 0;
    bool m_isInFocusMode = false;
    QMRContainerView *m_focuModeTitleBarView = nullptr;
    QToolButton *m_btnExitFocusMode = nullptr;
    QToolButton *m_btnPinUnPinWin = nullptr;
    std::function<void()> m_exitFocusModeAction;
    std::function<void()> m_pinAction;
    QWidget *m_focusModeToolbarWrapView = nullptr;
    bool m_prfsIsHideToolbarV4 = false;
    bool m_prfsIsHideTabbarV4 = false;
    bool m_tabBarHidden = false;
    BarLayout m_barLayout;
    QColor m_editorBackground;
};
