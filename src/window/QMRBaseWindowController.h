#pragma once

#include "foundation/data/QMRData.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/QMRSplitViewController.h"
#include "window/QMRWindow.h"
#include "window/WindowPanes.h"
#include "window/WindowServices.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QRect>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class MyPreferences;
class QMenu;
class QMRZNDocument;
class QWidget;
class WindowPublishCommands;
class WindowExportCommands;

// Notifications of the document windows.
inline const QString kQMRToolbarButtonNeedClickNotification = QStringLiteral("kQMRToolbarButtonNeedClickNotification");
inline const QString kQMRShortcutSettingDidChangedNotification =
    QStringLiteral("kQMRShortcutSettingDidChangedNotification");
inline const QString kQMROutlineViewTabKeyDownNotification = QStringLiteral("kQMROutlineViewTabKeyDownNotification");
inline const QString kQMROutlineViewRightKeyDownNotification =
    QStringLiteral("kQMROutlineViewRightKeyDownNotification");
inline const QString kQMRTableViewTabKeyDownNotification = QStringLiteral("kQMRTableViewTabKeyDownNotification");
inline const QString kQMRTableViewRightKeyDownNotification = QStringLiteral("kQMRTableViewRightKeyDownNotification");
inline const QString kQMRTableViewLeftKeyDownNotification = QStringLiteral("kQMRTableViewLeftKeyDownNotification");
inline const QString kQMRWindowPublishingServicesDidChanged =
    QStringLiteral("kQMRPublishingServiceManagerServicesDidChanged");

// The window controller both document windows derive from (the library window and the
// external-folders window): the window with its split of up to three panes (sidebar, document
// list, editor area), its customisable toolbar with tagged commands and pop-up menus, pasting HTML
// as Markdown, pane and focus modes, "Always on Top", window states and the close rule.
//
// The panes are interfaces the subclass hands over in its own windowDidLoad (after the base), then
// it calls setupBaseUI(). A command without its target (no current tab, no list) does nothing.
// Main thread only.
class QMRBaseWindowController : public QObject
{
    Q_OBJECT

public:
    using ToolbarItem = QMRData::ToolbarItem;
    // What a command tag runs, given its sender.
    using ToolbarCommand = std::function<void(QObject *)>;
    using Notification = velto::platform::Notification;

    // A document that could not be saved by saveAllDocumentWithCompletion().
    struct SaveFailure
    {
        QString path;
        QString reason;
    };
    using SaveAllCompletion = std::function<void(const QList<SaveFailure> &failures)>;

    // How long after the window loads the paste converter's page is loaded ahead of use.
    static constexpr qint64 kScriptPageDelayMs = 2000;

    // The flexible space, space and separator of the toolbar.
    static inline const QString kFlexibleSpaceIdentifier = QStringLiteral("FlexibleSpace");
    static inline const QString kSpaceIdentifier = QStringLiteral("Space");
    static inline const QString kSeparatorIdentifier = QStringLiteral("Separator");

    explicit QMRBaseWindowController(MyPreferences &prfs,
                                     velto::platform::NotificationCenter &center =
                                         velto::platform::NotificationCenter::defaultCenter(),
                                     QObject *parent = nullptr);
    ~QMRBaseWindowController() override;

    QMRWindow *window() const { return m_window; }
    MyPreferences &prfs() const { return m_prfs; }
    velto::platform::NotificationCenter &center() const { return m_center; }
    QMRSplitViewController *splitViewController() const { return m_splitViewController; }

    // ---- panes (set by the subclass; not owned) ----
    WindowTreePane *treeViewVC() const { return m_treeViewVC; }
    void setTreeViewVC(WindowTreePane *pane);
    WindowListPane *listViewVC() const { return m_listViewVC; }
    void setListViewVC(WindowListPane *pane);
    WindowEditorArea *editorWrapViewVC() const { return m_editorWrapViewVC; }
    void setEditorWrapViewVC(WindowEditorArea *area);
    // The current tab's editor, or null.
    WindowEditor *editorVC() const;
    std::shared_ptr<QMRZNDocument> theDoc() const;

    virtual bool isLibraryMode() const { return false; }
    bool isOpenInNewWindowAction() const { return m_isOpenInNewWindowAction; }
    void setIsOpenInNewWindowAction(bool on) { m_isOpenInNewWindowAction = on; }

    // ---- set-up ----
    // The base set-up of the window; the subclass calls it first, attaches its panes, then calls
    // setupBaseUI().
    virtual void windowDidLoad();
    void setupBaseUI();
    bool isWindowLoaded() const { return m_loaded; }

    // ---- window events (QMRWindow calls them) ----
    // The close rule: with Ctrl (and without Ctrl+Shift), or after closeCurrentTab(), the current
    // tab closes and the window stays when there was one; otherwise the window's state is stored
    // and the window closes.
    bool windowShouldClose(Qt::KeyboardModifiers modifiers);
    // A close request from a command: asks windowShouldClose() and closes when it answers yes.
    void performClose(Qt::KeyboardModifiers modifiers);
    void windowDidResize();
    void windowDidChangeFullScreen(bool isFullScreen);
    void windowWillBecomeKeyWin();
    void cancelOperation();
    void performFindPanelCustomAction(QObject *sender);
    virtual QString windowTitleForDocumentDisplayName(const QString &displayName) const;
    // The window's title from the current document (the editor area calls it when the tab changes).
    void updateWindowTitle();
    // A double click on an empty title or tab-bar area: maximises or restores the window.
    void titleBarDidDoubleClick();

    // ---- theme ----
    void updateThemeMode();
    void updateSplitVCBorderColor();
    void updateSplitVCBorderColorTranslate();

    // ---- toolbar ----
    QToolBar *toolbar() const { return m_toolbar; }
    const QList<ToolbarItem> &toolbarArrData();
    QStringList toolbarAllowedItemIdentifiers();
    virtual QStringList toolbarDefaultItemIdentifiers() const;
    ToolbarItem toolbarItemDataByIdentifier(const QString &identifier);
    QIcon toolbarIconWithItemData(const ToolbarItem &data) const;
    // The identifiers the toolbar shows now, and replacing them (unknown identifiers are skipped).
    QStringList toolbarItemIdentifiers() const { return m_toolbarIdentifiers; }
    void setToolbarItemIdentifiers(const QStringList &identifiers);
    // The control of a shown item (null for none).
    QWidget *toolbarControlForIdentifier(const QString &identifier) const;
    virtual void setupToolbarButtons();
    virtual void saveToolbarButtonsSettings();
    void migrateAndApplyLegacyToolbarIfNeeded(bool isLib);
    void updateToolbarShowHideState();
    void toggleToolbarShowOrHide(QObject *sender);
    void toggleTabbarShowOrHide(QObject *sender);
    void showCustomizeToolbarDialog();
    QLineEdit *tbSearchTextField() const { return m_tbSearchTextField; }
    QWidget *toolbarPrevNextBtnSeg() const { return m_toolbarPrevNextBtnSeg; }
    QToolButton *toolbarTableButton() const { return m_toolbarTableButton; }
    QToolButton *toolbarShareMenuBtn() const { return m_toolbarShareMenuBtn; }
    QAction *itemShowOpenButtonMouseOver() const { return m_itemShowOpenButtonMouseOver; }

    // ---- commands and pop-up menus ----
    // The tag a control or menu item carries (its "tag" property), 0 for none.
    static int senderTag(const QObject *sender);
    void textFormatterAction(QObject *sender);
    // Runs the command of a tag; false (and nothing done) for a tag this window has no command for.
    bool doHandleToolbarCMDWithSender(QObject *sender, int tag);
    // Whether doHandleToolbarCMDWithSender has a command for the tag (menus enable by it).
    bool canHandleToolbarCMDTag(int tag);
    QToolButton *buildTextFormatterMenuWithData(const ToolbarItem &data);
    QToolButton *buildPreviewMenuWithData(const ToolbarItem &data);
    QToolButton *buildInsertImageMenuWithData(const ToolbarItem &data);
    QToolButton *buildHeader1and6MenuWithData(const ToolbarItem &data);
    QToolButton *buildDateTimeMenuWithData(const ToolbarItem &data);
    QToolButton *buildShareMenuWithData(const ToolbarItem &data);
    void updateShareMenuWithData(const ToolbarItem &data);
    // Appends the application's publish items (copy, export, upload, services) to a menu of this
    // window; their command tags run through this window's dispatch.
    void addPublishMenuItems(QMenu *menu);
    QList<QAction *> fetchImagesMenuItemArr(QObject *parent);
    QList<QAction *> fetchHeader1and6MenuItemArr(QObject *parent);
    // What the menus do when they open and close (lent shortcuts, check marks).
    void menuWillShow(QMenu *menu);
    void menuDidClose(QMenu *menu);
    static void cleanShortcutByMenu(QMenu *menu);

    void toggleEditorAndPreviewViewMode(QObject *sender);
    void toggleEditorOnlyORPreviewOnlyMode(QObject *sender);
    void showEditorOnlyViewMode(QObject *sender);
    void showPreviewOnlyViewMode(QObject *sender);
    void showEditorAndPreviewViewMode(QObject *sender);
    void toggleShowOrHideOutlineView(QObject *sender);
    int fetchOutlineDisplayType() const;
    void updateOutlineDisplayType(int type);
    void setupOutlineViewByDisplayMode(int mode);
    void printDocumentAction(QObject *sender);
    void copyHtml(QObject *sender);
    void showOrHideTableEditAction(QObject *sender);
    void biggerEditorFontSize(QObject *sender);
    void resetEditorFontSize(QObject *sender);
    void smallerEditorFontSize(QObject *sender);
    void setupEditorImageDisplayTypeAction(QObject *sender);
    void setupEditorLinkOverIsShowOpenButtonAction(QObject *sender);

    // ---- paste and the script page ----
    void pasteFromHTML();
    void remoteImagesDownloadAction(QObject *sender);
    bool isJSWebViewLoaded() const { return m_isJSWebViewLoaded; }

    // ---- panes and focus mode ----
    bool isEditorOnlyMode() const;
    bool isLibraryTwoPaneMode() const;
    int paneState() const;
    bool isInFullScreen() const;
    bool isInFocusMode() const { return m_isInFocusMode; }
    int inFocusModePaneState() const { return m_inFocusModePaneState; }
    QRect nonModeRect() const { return m_nonModeRect; }
    QRect focusModeRect() const { return m_focusModeRect; }
    bool isFloating() const;
    void setupPaneWithPaneState(int state);
    void toggleShowPaneEditorOnly(QObject *sender);
    void toggleShowPaneTwoPane(QObject *sender);
    void toggleShowPaneThreePane(QObject *sender);
    void toggleSidebarWithVC();
    void doActionAfterResizePane();
    virtual void updateSplitViewCatAndListWidth() {}
    void hackFixToolbarSearchButtonAction();
    void searchButtonClicked(QObject *sender);
    void toggleFocusModeAction(QObject *sender);
    void exitFocusModeAction();
    void toggleFloating(QObject *sender);
    // The screen the window's frames are fitted to (the primary screen's available area by
    // default; tests set one).
    QRect screenGeometry() const;
    void setScreenGeometryOverride(const QRect &rect) { m_screenOverride = rect; }

    // ---- window states and saving ----
    virtual QVariantMap theWindowStates();
    virtual void setupTheWindowTabsAndTreeState() {}
    virtual void setupWindowStates(const QVariantMap &states, bool isRestoreDocs) {}
    QVariantMap windowStatesData() const { return m_windowStatesData; }
    void setWindowStatesData(const QVariantMap &data) { m_windowStatesData = data; }
    bool isWindowStateIsInited() const { return m_isWindowStateIsInited; }
    void setIsWindowStateIsInited(bool on) { m_isWindowStateIsInited = on; }
    double paneCatWidth() const { return m_paneCatWidth; }
    double paneListWidth() const { return m_paneListWidth; }
    bool isShowInfoPopoverInOpen() const;
    // The docInfo panel's view, when the editor area shows one (set by the editor area).
    void setDocInfoView(QWidget *view) { m_docInfoView = view; }
    void saveWindownControllerAllDocsTextViewStateData();
    // Saves every changed document with a file that is a library document or lies in an external
    // folder (library documents only for the second), then calls the completion once on the main
    // thread with the documents that failed.
    void saveAllDocumentWithCompletion(SaveAllCompletion completion);
    void saveAllLibraryDocumentWithCompletion(SaveAllCompletion completion);
    // The same over a given list of documents (the shared document controller's by default).
    static void saveDocuments(const std::vector<std::shared_ptr<QMRZNDocument>> &documents, bool libraryOnly,
                              SaveAllCompletion completion);

    // ---- smaller commands ----
    void closeCurrentTab(QObject *sender);
    // Writes the current document to its file now (an untitled one to a file the user picks).
    virtual void saveDocument(QObject *sender);
    void gotoToNextTabAction(QObject *sender);
    void gotoToPrevTabAction(QObject *sender);
    void reloadCurrentDocumentAction(QObject *sender);
    // Renames the current document's file (library documents are named by their title instead).
    void renameDocument(QObject *sender);
    bool canRenameDocument() const;
    // A Markdown command of the current editor's text view by name ("toggleHighlight:"); false
    // without an editor.
    bool textViewAction(const QString &selector, QObject *sender);

    // ---- publish commands (forwarded to the publishing subsystem's commands of this window) ----
    void publishDocumentToService(QObject *sender);
    void publishToServicesSettings(QObject *sender);
    void uploadLocalImagesToRemote(QObject *sender);
    WindowPublishCommands *publishCommands();
    void parseAllTextHihlightNow();
    void spacingEngWordWithChineseAction(QObject *sender);
    void focusSearchField(QObject *sender);
    void focusEditorField(QObject *sender);
    void revealInNavigator(QObject *sender);
    void showCurrentDocInFinder(QObject *sender);
    void showMessageInfo(const QString &text);
    void hideMessageInfo();
    virtual QMenu *getLibraryTagsMenu() { return nullptr; }
    bool validateUserInterfaceItem(QObject *) const { return true; }

    // Hooks the window subclasses fill.
    virtual void updateTabsTitlesAndRearrangeData() {}
    virtual void updateTheListContentData() {}
    virtual void openInNewWindowWithURL(const QUrl &) {}
    virtual void openInNewWindow(QObject *) {}
    virtual void newDocument(QObject *) {}
    virtual void searchFileldDoSearchAction(QObject *) {}
    virtual void copyNoteLink(QObject *) {}
    virtual void importToLibrary(QObject *) {}
    // ---- export and copy commands (WindowExportCommands, made on first use) ----
    WindowExportCommands &exportCommands();
    virtual void exportAsDocx(QObject *sender);
    virtual void exportToEpub(QObject *sender);
    void exportAsRTF(QObject *sender);
    void copyRichText(QObject *sender);
    void shareSaveAsPDF(QObject *sender);
    void imagesCombineAction(QObject *sender);
    void showShareMenuAction(QObject *sender);

protected:
    // The command of a tag (empty for none); window kinds add the commands only they have.
    virtual ToolbarCommand toolbarCommandForTag(int tag);
    // The state values both window kinds share: "paneState", "winRect" and the focus-mode rules.
    QVariantMap baseWindowStateValues();
    // Applies "pw1"/"pw2", "isShowInfoSide", "paneState" and "winRect".
    void applyBaseWindowStates(const QVariantMap &states);
    void applyWindowStateFrame(const QVariantMap &states);
    // Registers an observer for the controller's lifetime.
    void observe(const QString &name, const void *sender, std::function<void(const Notification &)> callback);

private:
    void preferencesChangeBaseNotification(const Notification &notification);
    void toolbarStateDidChangedNotification(const Notification &notification);
    void toolbarButtonNeedClickNotification(const Notification &notification);
    void thePublishingManagerServicesDidChanged(const Notification &notification);
    void moveFocusToEditor();
    // Runs an operation of the current editor (nothing without a tab).
    void forwardEditorCommand(const char *selector, QObject *sender);
    void registerKeyRoutingObservers();
    void rebuildToolbar();
    // Sets every toolbar control's icon again (after the window's appearance changed).
    void refreshToolbarIcons();
    QWidget *makeToolbarControl(const QString &identifier);
    QToolButton *makeCommandButton(const ToolbarItem &data);
    QToolButton *makePopupButton(const ToolbarItem &data, QMenu *menu);
    QAction *makeMenuItem(QObject *parent, const QString &title, int tag, const QString &imageName,
                          std::function<void(QObject *)> action = {});
    QMenu *makeMenu(const QString &title, const ToolbarItem &data, QWidget *parent);
    void setCollapsed(QList<QMRSplitViewController::Change> changes, std::function<void()> completion);
    bool isAnimated() const;
    void loadScriptPage();
    void setWindowFrame(const QRect &rect);

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    QPointer<QMRWindow> m_window;
    QMRSplitViewController *m_splitViewController = nullptr;
    WindowTreePane *m_treeViewVC = nullptr;
    WindowListPane *m_listViewVC = nullptr;
    WindowEditorArea *m_editorWrapViewVC = nullptr;
    QPointer<QWidget> m_docInfoView;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::vector<velto::platform::ScopedObserver> m_keyObservers;
    std::unique_ptr<WakeScreenCoordinator> m_wakeScreenCoordinator;
    std::unique_ptr<RemoteImagesDownloadSheet> m_remoteImgDownloadWC;
    std::unique_ptr<WindowPublishCommands> m_publishCommands;
    QPointer<WindowExportCommands> m_exportCommands;

    bool m_loaded = false;
    bool m_isOpenInNewWindowAction = false;
    bool m_isInFocusMode = false;
    int m_inFocusModePaneState = 0;
    QRect m_nonModeRect;
    QRect m_focusModeRect;
    QRect m_screenOverride;
    double m_paneCatWidth = 0;
    double m_paneListWidth = 0;
    bool m_isWindowStateIsInited = false;
    QVariantMap m_windowStatesData;
    bool m_prfsIsDarkMode = false;
    bool m_prfsIsHideToolbarV4 = false;
    bool m_isDoCloseCurrentTab = false;
    bool m_isJSWebViewLoaded = false;

    QPointer<QToolBar> m_toolbar;
    QList<ToolbarItem> m_toolbarArrData;
    bool m_toolbarArrDataBuilt = false;
    QStringList m_toolbarIdentifiers;
    QHash<QString, QPointer<QWidget>> m_toolbarControls;
    QPointer<QLineEdit> m_tbSearchTextField;
    QPointer<QWidget> m_toolbarPrevNextBtnSeg;
    QPointer<QToolButton> m_toolbarTableButton;
    QPointer<QToolButton> m_toolbarPinUnpinButton;
    QPointer<QToolButton> m_toolbarShareMenuBtn;
    QPointer<QAction> m_itemShowOpenButtonMouseOver;
};
