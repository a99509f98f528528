// AppVLDelegate: the preferences window's start-up wiring: the main menu's preferences window,
// the theme editing window of the platform object, and what the Library and Backup pane needs of
// the application (library windows, open documents, the switch to a new library, the site build
// location, the help).

#include "app/AppVLDelegate.h"
#include "app/AppWindows.h"
#include "app/QMRZNHelper.h"
#include "app/menu/QMRMainMenu.h"
#include "app/menu/QMRmacOSHelper.h"
#include "app/publishing/PublishPrefsWiring.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "preferences/general/QMRGenernalPreferencesViewController.h"
#include "app/quicknote/QuickNoteController.h"
#include "app/resources/QMRAppResources.h"
#include "export/site/SiteOutputServices.h"
#include "platform/GlobalHotKey.h"
#include "preferences/backup/BackupPaneServices.h"
#include "preferences/general/GlobalShortcutKeys.h"
#include "preferences/themeeditor/QMREditThemeWindowController.h"
#include "preferences/window/PreferencesWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace {

// The preferences window as the main menu drives it, made on first use.
class AppPreferencesWindowAdapter : public AppPreferencesWindow
{
public:
    PreferencesWindow &instance()
    {
        if (!m_window)
            m_window = new PreferencesWindow();
        return *m_window;
    }
    void showWindow() override { instance().showWindow(); }
    void selectPane(int index) override { instance().selectPane(index); }
    bool hasSheetOnCurrentPane() const override { return m_window && m_window->hasSheetOnCurrentPane(); }
    void setAdvancedPaneCurrentCat(const std::shared_ptr<void> &catTreeItem) override
    {
        instance().showWindow();
        instance().setAdvancedPaneCurrentCat(catTreeItem);
    }
    QWidget *window() const override { return m_window; }

private:
    QPointer<PreferencesWindow> m_window;
};

// The default site output folder: "Sites" in the application's documents folder.
QUrl defaultSiteOutputFolder()
{
    return QMRAppResources::applicationThemesDirectoryDefaultSiteOutput();
}

} // namespace

void AppVLDelegate::wirePreferences()
{
    static AppPreferencesWindowAdapter preferences;
    QMRZNHelper &helper = *m_helper;
    if (m_mainMenu)
        m_mainMenu->setPreferencesWindow(&preferences);
    helper.hooks().openLibraryAndBackupPreferences = [] {
        preferences.showWindow();
        preferences.selectPane(PreferencesWindow::LibraryAndBackup);
    };
    wirePublishPreferences(helper, [] { preferences.showWindow(); preferences.selectPane(PreferencesWindow::Publish); });

    // A recorded global shortcut is registered again at once. While the recorder records, the
    // system-wide grabs (X11) are released so the recorder sees the keys.
    GlobalShortcutKeys::Hooks shortcuts;
    shortcuts.pauseMonitor = [] { velto::platform::GlobalHotKey::shared().pause(); };
    shortcuts.resumeMonitor = [] { velto::platform::GlobalHotKey::shared().resume(); };
    shortcuts.shortcutDidChange = [this, &helper](const QString &key) {
        if (key == QLatin1String(GlobalShortcutKeys::kQuickNoteKey) && m_quickNote)
            m_quickNote->setupQuickNoteGlobalHotKey();
        else if (key == QLatin1String(GlobalShortcutKeys::kQuickSearchKey) && helper.hooks().setupQuickSearchGlobalHotKey)
            helper.hooks().setupQuickSearchGlobalHotKey();
    };
    GlobalShortcutKeys::setHooks(std::move(shortcuts));

    QMRmacOSHelper::setEditThemeWCProvider([] { return QMREditThemeWindowController::shared(); });
    QMRmacOSHelper::setDefaultEditingThemeHandler([](const QString &name) {
        QMREditThemeWindowController::shared()->editingThemeWithName(name);
    });

    QMRGenernalPreferencesViewController::setDefaultTreeFetcher([](std::function<void(QMRCatTreeItem::Ptr)> done) {
        LibraryTreeData &tree = LibraryTreeData::shared();
        tree.fetchLibraryTreeDataWithCompletion([&tree, done] { done(tree.root()); });
    });

    BackupPaneServices &backup = BackupPaneServices::shared();
    backup.isHasLibraryWindow = [&helper] {
        for (AppDocumentWindow *window : helper.windowSystem().orderedWindows())
            if (window->isLibraryWindow())
                return true;
        return false;
    };
    backup.tryToCloseLibraryWindow = [&helper] {
        std::vector<AppDocumentWindow *> windows = helper.windowSystem().orderedWindows();
        // From the back of the window list to the front.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (!(*it)->isLibraryWindow())
                continue;
            if (auto *widget = dynamic_cast<QObject *>(*it)) {
                if (auto *window = qobject_cast<QWidget *>(widget))
                    window->window()->close();
            }
        }
    };
    backup.saveOpenDocuments = []() -> std::optional<QString> {
        DocumentController &documents = DocumentController::shared();
        for (const auto &document : documents.documents()) {
            if (!document || !document->isDocumentEdited() || document->fileURL().isEmpty())
                continue;
            document->saveTheDocument();
            document->waitForPendingWrites();
            if (document->isDocumentEdited())
                return document->displayName();
        }
        for (const auto &document : documents.documents())
            if (document && document->windowControllers().empty())
                documents.removeDocument(document.get());
        return std::nullopt;
    };
    backup.clearupOldLibraryAndShowNewLibrary = [&helper] { helper.clearupOldLibraryAndShowNewLibrary(); };
    backup.defaultSiteOutputFolder = defaultSiteOutputFolder;
    // The site output root is the site services' (the chosen folder while it exists and can be
    // written, else the default "Site" folder), so the pane shows the folder builds write to.
    backup.libraryModeBuildSiteURL = []() -> QUrl {
        return SiteOutputServices::shared() ? SiteOutputServices::shared()->libraryModeBuildSiteURL() : QUrl();
    };
    QMRMainMenu *menu = m_mainMenu.get();
    backup.showHelpDocumentWithFileName = [menu](const QString &fileName) {
        if (menu)
            menu->showHelpDocumentWithFileName(fileName);
    };
}
