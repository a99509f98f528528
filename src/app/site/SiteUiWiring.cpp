/*
 * Connects the site user interface to the application by filling shared tables of callbacks at
 * start-up. A site command from the sidebar goes through one callback to the command set of its
 * window, while the question whether it is enabled goes to a separate set that has no window. The
 * category settings callback wraps the one registered before it and hands on the nodes it does not
 * take, so that one must already be in place. Callbacks keep the helper and the main menu's
 * pointer by reference, so both must outlive them.
 */
#include "app/site/SiteUiWiring.h"

#include "app/QMRZNHelper.h"
#include "app/menu/QMRMainMenu.h"
#include "app/resources/QMRAppResources.h"
#include "export/catedit/CatEditPopovers.h"
#include "export/site/SiteExtensionStores.h"
#include "export/siteui/QMRAdvancedPreferencesViewController.h"
#include "export/siteui/QMRDocumentExtensionInfoViewController.h"
#include "export/siteui/SiteCommands.h"
#include "export/siteui/SiteUiServices.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/Desktop.h"
#include "platform/UserDefaults.h"
#include "preferences/window/PreferencesWindow.h"
#include "window/QMRDocumentInfoViewController.h"

#include <QHash>
#include <QPointer>

namespace {

// Gives an empty string for an empty URL or one that is not a file URL; the file URL of /a/b gives
// /a/b.
QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The commands of a library window, made on first use and owned by the window controller.
SiteCommands *commandsForWindow(QMRZNHelper &helper, QMRLibraryWindowController *window)
{
    // Keyed by the window's address. The pointer in a slot turns null when its command set is
    // deleted with the window, so a later window at the same address gets a new set instead of a
    // dangling one.
    static QHash<QMRLibraryWindowController *, QPointer<SiteCommands>> commands;
    if (!window)
        return nullptr;
    QPointer<SiteCommands> &slot = commands[window];
    if (!slot) {
        // The database is looked up through a guarded pointer at each use, so a closed window
        // yields null.
        QPointer<QMRLibraryWindowController> owner = window;
        slot = new SiteCommands(window, helper.prfs(), [owner] { return owner ? owner->dbManager() : nullptr; },
                                velto::platform::NotificationCenter::defaultCenter(),
                                velto::platform::TimerDriver::mainLoop(), window);
    }
    return slot;
}

// Sub-categories inside a site keep the popover registered for them.
bool isCategoryWithPane(const QMRCatTreeItem::Ptr &node)
{
    // A null node counts as having no pane here, so the request for it falls through to the
    // earlier handler.
    if (!node)
        return false;
    return node->catType == QMRBaseTreeItem::CatTypeSite || node->catType == QMRBaseTreeItem::CatTypeGeneral
        || (node->catType == QMRBaseTreeItem::CatTypeSub && !CatEditPopovers::isSubCategoryInSite(node));
}

} // namespace

void installSiteUiServices(QMRZNHelper &helper, const std::unique_ptr<QMRMainMenu> &mainMenu)
{
    // Made on the first call and kept for the rest of the run, because the callback below hands
    // out a raw pointer to it. The two theme folders are read just once here, while the folder
    // callbacks ask again at each call.
    static std::unique_ptr<SiteExtensionStores> stores = std::make_unique<SiteExtensionStores>(
        localPath(QMRAppResources::applicationThemesDirectorySiteThemes()),
        localPath(QMRAppResources::applicationThemesDirectorySiteThemesInBundle()));

    auto &ui = SiteUiServices::shared();
    ui.userThemesFolder = [] { return localPath(QMRAppResources::applicationThemesDirectorySiteThemes()); };
    ui.bundledThemesFolder = [] { return localPath(QMRAppResources::applicationThemesDirectorySiteThemesInBundle()); };
    ui.shellExecuteLogsDir = [] { return localPath(QMRAppResources::applicationShellExecuteLogsDir()); };
    ui.metadataFolder = [] { return localPath(QMRLibraryHelper::shared().mainLibraryMetaDataURL()); };
    ui.libraryFolder = [] { return localPath(QMRLibraryHelper::shared().mainLibraryURL()); };
    ui.extensionStores = [] { return stores.get(); };
    // Captures the caller's unique_ptr and not the menu it holds, so the menu may be created after
    // this call. While there is none, the request is dropped.
    ui.openExtensionPreferences = [&mainMenu](const QMRCatTreeItem::Ptr &node) {
        if (mainMenu)
            mainMenu->openExtensionPreferencesWithCatTree(node);
    };
    // The hook is looked up on use, so it can be set later; until then nothing happens.
    ui.openLibraryAndBackupPreferences = [&helper] {
        if (helper.hooks().openLibraryAndBackupPreferences)
            helper.hooks().openLibraryAndBackupPreferences();
    };
    // The command is read from the settings at each opening, so a changed setting applies to the
    // next terminal.
    ui.openTerminal = [&helper](const QString &folder) {
        return velto::platform::Desktop::openTerminal(
            folder, helper.prfs().store().value(QStringLiteral("terminalCommand")).toString());
    };
    ui.helpPageURL = [](const QString &page) {
        return QUrl::fromLocalFile(QMRData::resourceFolderPath() + QStringLiteral("/help/") + page);
    };
    // Without a window there is no command set, and the command is ignored.
    ui.runSiteCommand = [&helper](QMRLibraryWindowController *window, const QString &command,
                                  const QMRCatTreeItem::Ptr &node) {
        if (SiteCommands *commands = commandsForWindow(helper, window))
            commands->runCommand(command, node);
    };

    // The sidebar's export, site and publish-script items.
    auto &library = LibraryWindowServices::shared();
    // This copies the callback, so it has to come after the assignment above; earlier it would
    // copy an unset one.
    library.treeNodeCommand = ui.runSiteCommand;
    // Whether an item can run does not depend on the window: one window-less set answers.
    static SiteCommands *probe = [&helper] {
        auto *commands = new SiteCommands(nullptr, helper.prfs(), [] {
            // Read at each lookup, so a hook registered after this set was made still counts.
            // Without one, the main library's database answers.
            const auto &hook = LibraryWindowServices::shared().dbManager;
            return hook ? hook() : QMRLibraryHelper::shared().mainLibraryDBManager();
        });
        // Handlers that do nothing are enough, since this set is only asked whether a command is
        // enabled and is not used to run one.
        commands->hooks().exportPDF = [](const SiteCommands::Rows &) {};
        commands->hooks().exportEpub = [](const QMRCatTreeItem::Ptr &, const SiteCommands::Rows *) { return false; };
        return commands;
    }();
    library.isTreeNodeCommandEnabled = [](const QString &command, const QMRCatTreeItem::Ptr &node) {
        return probe->isCommandEnabled(command, node);
    };

    // The category settings popovers of top-level categories and of folders outside a site.
    static CatEditPopovers *popovers = new CatEditPopovers();
    // Taken by value before the slot is overwritten; a reference to the slot would make the new
    // handler call itself.
    auto previous = library.settingCatWithTreeNode;
    library.settingCatWithTreeNode = [previous](QMRLibraryWindowController *window, const QMRCatTreeItem::Ptr &node,
                                                QWidget *anchor, const QRect &rect) {
        if (!isCategoryWithPane(node)) {
            if (previous)
                previous(window, node, anchor, rect);
            return;
        }
        popovers->showWithNode(window, node, anchor, rect);
    };

    // Registers a way to make the pane, so the controller is built when the factory runs and not
    // at start-up.
    PreferencesWindow::setPaneFactory(PreferencesWindow::Advanced, [&helper] {
        return new QMRAdvancedPreferencesViewController(helper.prfs());
    });
    QMRDocumentInfoViewController::setExtensionInfoFactory(
        [] { return std::make_unique<QMRDocumentExtensionInfoViewController>(); });
}
