#pragma once

#include "platform/ScopedObserver.h"

#include <QAction>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class MyPreferences;
class QMainWindow;
class QMenu;
class QMenuBar;
class QMRBaseWindowController;
class QMRPublishingServiceManager;
class QWidget;

namespace velto::platform {
class NotificationCenter;
} // namespace velto::platform

// The preferences window as the main menu drives it. The preferences subsystem registers its
// window (QMRMainMenu::setPreferencesWindow); until then the items that open it are disabled.
class AppPreferencesWindow
{
public:
    virtual ~AppPreferencesWindow() = default;
    // Shows the window on whatever pane it shows and brings it forward.
    virtual void showWindow() = 0;
    // 0 General, 1 Themes, 2 Publish, 3 Library and Backup, 4 Advanced.
    virtual void selectPane(int index) = 0;
    // Whether the window showing the selected pane has a sheet (a modal dialog) attached.
    virtual bool hasSheetOnCurrentPane() const = 0;
    // Hands a category tree item to the Advanced pane (its setCurrentCat).
    virtual void setAdvancedPaneCurrentCat(const std::shared_ptr<void> &catTreeItem) = 0;
    // The window itself (its palette follows the dark mode).
    virtual QWidget *window() const = 0;
};

// The main menu: one tree of menus and items that every document window's menu bar shows (Linux
// has a menu bar per window, so a title, shortcut, check mark or rebuilt submenu shows in all of
// them at once). The tree is the application's menu layout in code: each item carries its command
// tag (property "qmrTag"), the action it sends (property "qmrAction") and, for the window's
// command dispatcher, the tag it hands over (property "tag").
//
// An item whose action the controller owns runs here; any other goes to the active window's
// QMRBaseWindowController; the standard edit actions call the focus widget's own slots, so line
// edits of dialogs keep working. Items are validated when their menu opens and when the focus
// window changes, so the shortcut of a disabled item cannot fire.
//
// Titles come from the localisation table on each run of setupMainMenuLocalized(); shortcuts from
// the user's shortcut scheme on each run of setupMainMenuShortcut(), which the notification
// kQMRShortcutSettingDidChangedNotification triggers again.
//
// Threading: main thread only.
class QMRMainMenu : public QObject
{
    Q_OBJECT

public:
    // The folders the theme and style-sheet submenus list.
    struct Folders
    {
        QString builtInEditorThemes;
        QString userEditorThemes;
        QString builtInPreviewCSS;
        QString userPreviewCSS;
    };

    // What the controller's items do outside the menu. Every hook is optional; an item whose hook
    // is missing is disabled.
    struct Hooks
    {
        std::function<void()> quit;
        std::function<void()> newUntitledDocument;
        std::function<void(const QStringList &paths)> openFiles;
        std::function<void()> showAbout;
        std::function<void()> showLibraryMode;
        std::function<void()> showExternalMode;
        std::function<void()> bringAllToFront;
        // "Export Preferences Data..." and "Import Preferences Data...".
        std::function<void()> exportPreferencesData;
        std::function<void()> importPreferencesData;
        // Follows isDarkThemes through the controller (records its last-seen value).
        std::function<void(bool dark)> setupThemeToDarkMode;
        // The preview style sheet in force was chosen from the menu.
        std::function<void(const QString &name)> recordPreviewCSSName;
        // The help window with a help document of the application's resources.
        std::function<void(const QString &fileName)> showHelpDocument;
        // The recent documents of "Open Recent", most recent first, and clearing them.
        std::function<QList<QUrl>()> recentDocuments;
        std::function<void()> clearRecentDocuments;
    };

    // The menu tags the controller relies on.
    enum Tag : int {
        kTagFile = 10000,
        kTagEdit = 10001,
        kTagActions = 10002,
        kTagView = 10003,
        kTagWindow = 10004,
        kTagHelp = 10005,
        kTagFind = 20000,
        kTagTransformations = 20300,
        kTagOpenRecent = 1020,
        kTagQuit = 5006,
        kTagPreferences = 5001,
        kTagAbout = 5000,
    };

    static inline const QString kIssueTrackerURLKey = QStringLiteral("issueTrackerURL");
    static inline const QString kDefaultIssueTrackerURL = QStringLiteral("https://github.com/velto-app/velto/issues");

    QMRMainMenu(MyPreferences &prfs, velto::platform::NotificationCenter &center, Folders folders, Hooks hooks = {},
                QObject *parent = nullptr);
    ~QMRMainMenu() override;

    // The top-level menus (File, Edit, Actions, View, Window, Help) in order.
    QList<QMenu *> topLevelMenus() const { return m_topMenus; }
    // Gives the window a menu bar holding the shared menus (once per window).
    QMenuBar *attachToWindow(QMainWindow *window);
    // Ends the Help menu with a separator and "Check for Updates..." (the update checker's item).
    QAction *addCheckForUpdatesMenuItem(std::function<void()> checkForUpdates);
    // Puts the quick note's item into the Window menu before "Bring All to Front"; each time the
    // menu opens, the item is enabled while `isAvailable` answers YES (the daily quick note is on).
    void addQuickNoteMenuItem(QAction *item, std::function<bool()> isAvailable);
    // The first item with that tag, searched three levels deep; null when there is none.
    QAction *itemWithTag(int tag) const;
    // Every item of the tree, three levels deep, in menu order (separators included).
    QList<QAction *> allItems() const;

    // ---- titles and shortcuts ----
    // Tag → title: the 143 localisation keys looked up in the default string table.
    static QMap<int, QString> mainMenuTitleTable();
    void setupMainMenuLocalized();
    // The Ctrl+R rule: an item whose shortcut is exactly Ctrl+R and whose tag is 9999 or less
    // loses it.
    static void checkMenuItem(QAction *item);
    void setupMainMenuShortcut();
    void shortcutConfigDidChangedNotification() { setupMainMenuShortcut(); }

    // ---- dynamic submenus ----
    void setupUIData();
    void setupListStyleMenu();
    void setNoteListDisplayTypeMenu(qint64 type);
    void setupEditorThemesMenus();
    void setupDarkThemeMenu();
    void setupLightThemeMenu();
    void setupPreviewCSSMenu();
    void setupPreviewCSSMenuState();
    // The Publish submenu's items, made fresh with `parent` as their owner. For a window's own
    // menu (`forWindowMenu`), the items with a command tag are left for the window to run.
    QList<QAction *> fetchPublishMenuItemArr(QObject *parent, bool forWindowMenu = false);
    void setupPublishMenu();
    void setPublishingServiceManager(QMRPublishingServiceManager *manager);
    void changeListStyleAction(QAction *sender);
    void changeEditorDarkThemesAction(QAction *sender);
    void changeEditorLightThemesAction(QAction *sender);
    void changePreviewCSSAction(QAction *sender);
    void setTypewriterMenuState(qint64 state);
    void setDarkModeMenuState(bool dark);
    // Enables or disables the item (and sets "Always on Top"'s check mark); answers the state.
    bool validateUserInterfaceItem(QAction *item);
    // Validates every item of the tree.
    void validateAllItems();

    // ---- application actions ----
    void toggleCurrentLineBGColor(QAction *sender);
    void toggleDarkMode(QAction *sender);
    void toggleShowLocalPicInEditorAction(QAction *sender);
    void toggleMathJaxEditorPreviewState(QAction *sender);
    void toggleEditorToolbarState(QAction *sender);
    void toggleIsHideTabbarToolbarInEditorOnlyAction(QAction *sender);
    void toggleTypewriterScrolling(QAction *sender);
    void closeCurrentTab(QAction *sender);
    void markdownEditorHelp();
    void markdownSyntax();
    void showHelpDocumentWithFileName(const QString &fileName);
    void githubIssues(QAction *sender = nullptr);
    void sendFeedback(QAction *sender = nullptr);
    bool checkPreferencesCurrentViewControllerIsSheet() const;
    void openPreferences();
    void openGeneralPreferences();
    void openPublishingPreferences();
    void openLibraryAndBackupPreferences();
    // Shows the preferences window and selects the pane unless a sheet is attached.
    void openPreferencesPane(int pane);
    void openExtensionPreferencesWithCatTree(const std::shared_ptr<void> &catTreeItem);
    // Gives a registered preferences window a dark or light palette.
    void applyPreferencesWindowAppearance(bool dark);

    void setPreferencesWindow(AppPreferencesWindow *window) { m_preferencesWindow = window; }
    AppPreferencesWindow *preferencesWindow() const { return m_preferencesWindow; }
    Hooks &hooks() { return m_hooks; }

    // ---- outlets ----
    QAction *typewriterSrollingMenuItem() const { return m_typewriterSrollingMenuItem; }
    QAction *changeCurrentLineBGColorMenuItem() const { return m_changeCurrentLineBGColorMenuItem; }
    QAction *darkModeMenuItem() const { return m_darkModeMenuItem; }
    QAction *mathJaxEditorPreviewStateMenuItem() const { return m_mathJaxEditorPreviewStateMenuItem; }
    QAction *isHideEditorToolbarMenuItem() const { return m_isHideEditorToolbarMenuItem; }
    QAction *editorDarkThemesMenuItem() const { return m_editorDarkThemesMenuItem; }
    QAction *editorLightThemesMenuItem() const { return m_editorLightThemesMenuItem; }
    QAction *previewCSSMenuItem() const { return m_previewCSSMenuItem; }
    QAction *publishMenuItem() const { return m_publishMenuItem; }
    QAction *noteListDisplayTypeMenuItem() const { return m_noteListDisplayTypeMenuItem; }
    QAction *isShowLocalPicInEditorMenuItem() const { return m_isShowLocalPicInEditorMenuItem; }
    QAction *isHideTabbarToolbarInEditorOnlyMenuItem() const { return m_isHideTabbarToolbarInEditorOnlyMenuItem; }
    QAction *toggleFloatingMenuItem() const { return m_toggleFloatingMenuItem; }

    // The document window controller of the active window (or of `widget`'s window), or null.
    static QMRBaseWindowController *keyWindowController(QWidget *widget = nullptr);

    // A title from data (names of themes, style sheets, services): "&" shown as itself.
    static QString menuTitleFromData(const QString &text);
    static QString dataFromMenuTitle(const QString &title);

private:
    struct ItemSpec;
    void buildMenus();
    QMenu *buildMenu(const QList<ItemSpec> &items, QMenu *parentMenu);
    // `titles`: mainMenuTitleTable(), looked up once for the whole menu rather than per item (143
    // keys for each of some 200 items made it a tenth of the work before the first window).
    QAction *makeItem(QMenu *menu, const ItemSpec &spec, const QMap<int, QString> &titles);
    void trigger(QAction *item);
    bool runControllerAction(const QString &action, QAction *sender, bool dryRun);
    bool runWindowAction(const QString &action, QAction *sender, QMRBaseWindowController *controller, bool dryRun);
    bool runEditAction(const QString &action, bool dryRun);
    void fillOpenRecentMenu(QMenu *menu);
    QMenu *newSubmenu(const QString &title);
    QAction *makeControllerItem(QMenu *menu, const QString &title, const char *action);
    void installSubmenu(QAction *holder, QMenu *submenu);
    void setupThemeMenuState(QMenu *menu, const QString &name);
    void observeFocusWindow();

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    Folders m_folders;
    Hooks m_hooks;
    QList<QMenu *> m_topMenus;
    std::vector<std::unique_ptr<QMenu>> m_ownedTopMenus;
    QMRPublishingServiceManager *m_publishingServiceManager = nullptr;
    AppPreferencesWindow *m_preferencesWindow = nullptr;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::unique_ptr<velto::platform::ScopedObserver> m_publishObserver;

    QPointer<QAction> m_typewriterSrollingMenuItem;
    QPointer<QAction> m_changeCurrentLineBGColorMenuItem;
    QPointer<QAction> m_darkModeMenuItem;
    QPointer<QAction> m_mathJaxEditorPreviewStateMenuItem;
    QPointer<QAction> m_isHideEditorToolbarMenuItem;
    QPointer<QAction> m_editorDarkThemesMenuItem;
    QPointer<QAction> m_editorLightThemesMenuItem;
    QPointer<QAction> m_previewCSSMenuItem;
    QPointer<QAction> m_publishMenuItem;
    QPointer<QAction> m_noteListDisplayTypeMenuItem;
    QPointer<QAction> m_isShowLocalPicInEditorMenuItem;
    QPointer<QAction> m_isHideTabbarToolbarInEditorOnlyMenuItem;
    QPointer<QAction> m_toggleFloatingMenuItem;
};
