// AppVLDelegate: the start-up wiring of the subsystems: the window services, the publishing,
// export and image-upload services, the document layer's window hook, and the cloud database of
// the library's sync engine.

#include "app/AppDocumentWindows.h"
#include "app/AppQtWindows.h"
#include "app/AppVLDelegate.h"
#include "app/QMRZNHelper.h"
#include "app/external/ExternalTreeWiring.h"
#include "app/menu/QMRMainMenu.h"
#include "app/menu/QMRmacOSHelper.h"
#include "app/search/SearchWiring.h"
#include "app/publishing/SignInWiring.h"
#include "app/resources/AppResourceServices.h"
#include "app/site/SiteUiWiring.h"
#include "app/site/SiteWiring.h"
#include "app/resources/QMRDocumentMediaExport.h"
#include "app/firstrun/FirstRunWindows.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalSourceItem.h"
#include "external/QMRExternalSourceItemManager.h"
#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/data/QMRData.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/ToolbarImageResolver.h"
#include "export/epub/EpubExportSheets.h"
#include "export/images/ImageExportSheets.h"
#include "export/pdf/PdfExportSheets.h"
#include "foundation/web/QMRWebViewPool.h"
#include "highlight/theme/ThemeNamedColors.h"
#include "image_upload/ImagesUploadServicesProvider.h"
#include "image_upload/windows/ImageUploadWindows.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/import/QMRImportDocsToLibrary.h"
#include "library_window/popovers/LibraryDocumentSettings.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/tree/LibrarySyncEngine.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncEngine.h"
#include "library/sync/CloudIncomingSync.h"
#include "library/sync/ui/CloudServerSignInDialog.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/TimerDriver.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudStorageSettings.h"
#include "publishing/PublishingServices.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "window/QMRDocumentController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowEditorViews.h"
#include "window/WindowServices.h"
#include "window/export/WindowExportCommands.h"
#include "window/export/WindowExportServices.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QToolButton>
#include <QApplication>
#include <QDir>

using velto::platform::Dispatch;
using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

// The application controller's services as the document windows call them.
class AppWindowServices : public WindowAppServices
{
public:
    // The menu comes in as a function rather than a pointer, so it is looked up when the Publish
    // items are asked for. A menu made or replaced after wireServices has run is therefore still
    // found.
    AppWindowServices(QMRZNHelper &helper, std::function<QMRMainMenu *()> mainMenu)
        : m_helper(helper), m_mainMenu(std::move(mainMenu))
    {
    }

    // Windows closed by the quit itself keep the states its full save wrote.
    void saveLibraryLastWindowState(const QVariantMap &state) override
    {
        if (!m_helper.isTerminated())
            m_helper.saveLibraryLastWindowState(state);
    }
    void saveExternalLastWindowState(const QVariantMap &state) override
    {
        if (!m_helper.isTerminated())
            m_helper.saveExternalLastWindowState(state);
    }
    QList<QAction *> fetchPublishMenuItemArr(QObject *parent) override
    {
        // The main menu's Publish items: copy and export commands (run by the window through their
        // tags), image upload, the publishing services or the item that opens their settings.
        QMRMainMenu *menu = m_mainMenu ? m_mainMenu() : nullptr;
        // Without a main menu the caller gets an empty list, never null entries to check for.
        return menu ? menu->fetchPublishMenuItemArr(parent, true) : QList<QAction *>();
    }
    void showImagesUploadPanel(QObject *sender) override { ImageUploadWindows::showImagesUploadPanel(sender); }
    bool openInnerClickURL(const QUrl &url, QWidget *window) override
    {
        // The document window passes a plain widget; the window system turns it into its own
        // window object first, because that is the form the helper's link handling takes.
        return m_helper.openInnerClickURL(url, m_helper.windowSystem().windowOfWidget(window));
    }
    void searchExternalModeWithFolderURL(const QUrl &folder) override { AppQuickSearch::searchExternalModeWithFolderURL(folder); }
    void openQuickSearchUI(QObject *sender) override { AppQuickSearch::openQuickSearchUI(sender); }
    bool isAppStateDataFileExist() const override { return m_helper.isAppStateDataFileExist(); }
    // The window chrome's colours come from the current editor theme (the platform helper).
    QColor editorBGColor() const override { return platformColor(&QMRmacOSHelper::editorBGColor); }
    QColor editorTextColor() const override { return platformColor(&QMRmacOSHelper::editorTextColor); }
    QColor macOSAppTabBorderColor() const override { return platformColor(&QMRmacOSHelper::macOSAppTabBorderColor); }
    QColor macOSApp2ColBgColor() const override { return platformColor(&QMRmacOSHelper::macOSApp2ColBgColor); }
    QColor macOSAppTabBgColor() const override { return platformColor(&QMRmacOSHelper::macOSAppTabBgColor); }
    QColor macOSAppOutlineViewBgColor() const override
    {
        return platformColor(&QMRmacOSHelper::macOSAppOutlineViewBgColor);
    }
    void launchWithAppStateData(const QVariantList &states) override { m_helper.launchWithAppStateData(states, {}); }

private:
    // Takes a pointer to one of the platform helper's colour getters, so the null check is written
    // once. For example, editorBGColor() passes &QMRmacOSHelper::editorBGColor, and
    // (platform->*color)() calls it on the installed helper. Before a helper is installed the
    // result is a default QColor, whose isValid() is false, so callers must be ready for an
    // invalid colour.
    static QColor platformColor(QColor (QMRmacOSHelper::*color)() const)
    {
        const QMRmacOSHelper *platform = QMRmacOSHelper::sharedIfInstalled();
        return platform ? (platform->*color)() : QColor();
    }

    // Not owned: the delegate holds the helper, while this object is held by the shared
    // WindowServices. The reference does not keep the helper alive, so no service may be called
    // after the helper is destroyed.
    QMRZNHelper &m_helper;
    std::function<QMRMainMenu *()> m_mainMenu;
};

// The publishing services as the window's export commands see them.
class AppPublishingServices : public WindowPublishingServices
{
public:
    explicit AppPublishingServices(QMRZNHelper &helper) : m_helper(helper) {}

    // The names are collected afresh on each call, in the manager's order. Equal names are all
    // kept, and no services gives an empty list.
    QStringList serviceNames() override
    {
        QStringList names;
        for (const QMRPublishingServiceItemPtr &service : m_helper.publishingServiceManager()->services())
            names << service->name();
        return names;
    }
    // The key is stored twice, as the service's key and as its value, and the script text goes
    // into the first extra string. A call with "Deploy", "deploy-1" and "make" gives an item named
    // "Deploy" with key and value "deploy-1" and extra string "make".
    void addRunScriptService(const QString &name, const QString &serviceKey, const QString &script) override
    {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::RunScript);
        item->setName(name);
        item->setServiceKey(serviceKey);
        item->setServiceValue(serviceKey);
        item->setExString1(script);
        m_helper.publishingServiceManager()->addServiceItem(item);
    }

private:
    QMRZNHelper &m_helper;
};

} // namespace

// Needs m_helper to exist, since nearly all the services take a reference to it or to something it
// holds. The main menu need not exist yet: it is passed on as the owning pointer or behind a
// function.
void AppVLDelegate::wireServices()
{
    velto::foundation::installToolbarImageResolver();
    QMRTextViewStateData::registerArchiveClass();
    QMRAuthFolderItem::registerArchiveClass();
    QMRCatTreeItem::registerArchiveClasses();
    QMRWebViewPool::installInPlatform(QMRPlatform::shared());
    QMRLibraryBackLinkHelper::registerLibraryServices();
    // A callback rather than a value, so the named colours can ask again after the preference
    // changes. The answer is the application's own dark setting, not the system's, which
    // checkSystemIsDarkMode reports further down.
    velto::highlight::ThemeNamedColors::setDarkAppearanceSource([] { return MyPreferences::sharedInstance().isDarkThemes(); });

    // The lambdas below capture this reference, which binds them to the QMRZNHelper object and not
    // to the local name. They stay usable after wireServices returns, as long as m_helper is
    // neither reset nor replaced.
    QMRZNHelper &helper = *m_helper;
    registerPublishingServices();
    wirePublishingSignIn(helper);
    PublishCommands::install();
    PublishCommands::setOpenPublishingPreferences([&helper] {
        // The preferences window's Publish pane, once the preferences subsystem registers it.
        if (helper.hooks().openLibraryAndBackupPreferences)
            helper.hooks().openLibraryAndBackupPreferences();
    });
    registerImageUploadServices(helper.imagesUploadServiceManager());
    wireSettingsTransfer();
    // Uses the same hook as the publish commands. It is tested when the user asks for the
    // settings, not here, so the preferences may register it later; until then the request does
    // nothing.
    ImageUploadWindows::setOpenPublishingPreferences([&helper] {
        if (helper.hooks().openLibraryAndBackupPreferences)
            helper.hooks().openLibraryAndBackupPreferences();
    });
    registerWindowEditorViews();
    QMRImportDocsToLibrary::installInLibraryWindow();
    registerLibraryDocumentSettings();
    registerPdfExportSheets();
    installSiteServices(helper);
    installSiteUiServices(helper, m_mainMenu);
    registerImageExportSheets(helper.prfs(), velto::platform::NotificationCenter::defaultCenter());
    registerEpubExportSheets([](const QMRDBArticle &art, const QUrl &folder) {
        QMRDocumentMediaExport::forMainLibrary().exportTheDocumentMedia(art, folder);
    });
    WindowServices::shared().setAppServices(std::make_shared<AppWindowServices>(helper, [this] { return m_mainMenu.get(); }));
    // Only the raw pointer is handed over and ownership stays behind it. If the helper ever gets
    // another manager, this has to be set again.
    WindowServices::shared().setPublishingServiceManager(helper.publishingServiceManager().get());
    WindowExportServices::shared().setPublishingServices(std::make_shared<AppPublishingServices>(helper));

    // The hooks are filled in place in the helper's own structure. wireWindows sets further
    // members of the same structure, so neither method may assign a whole new one.
    AppControllerHooks &hooks = helper.hooks();
    hooks.checkSystemIsDarkMode = [this] { return systemIsDark(); };
    hooks.saveTextViewStates = [] { QMRPlatform::shared().saveTextViewStateDataToDisk(); };
    hooks.readTextViewStates = [] { QMRPlatform::shared().readTextViewStateDataFromDisk(); };
    helper.resources().install();
    hooks.showFirstRunWindow = makeShowFirstRunWindowHook(FirstRunEnvironment{
        helper.prfs(), QMRLibraryHelper::shared(), helper, QMRData::applicationSupportDirURL().toLocalFile(),
        [this] {
            // The first-run window may ask for the cloud when wireCloud has already set it up. An
            // existing sync engine is then left running instead of being torn down and rebuilt. If
            // the library was not kept in the cloud at launch, cloudSync() is null and the
            // database is made here.
            if (!QMRLibraryHelper::shared().cloudSync())
                switchCloudDatabase();
        },
        [this] { quitApplication(); }, {}});
}

// Creates the external folders first, because the window factory and many of the hooks below hold
// a reference to that one object. m_externalFolders must therefore stay in place for as long as
// those hooks can be called.
void AppVLDelegate::wireWindows()
{
    MyPreferences &prfs = m_helper->prfs();
    m_externalFolders = std::make_unique<ExternalFolders>(m_helper->stateFiles().folder());
    ExternalFolders &folders = *m_externalFolders;
    m_windowFactory.makeExternalWindow = makeExternalWindowFactory(prfs, folders);

    AppControllerHooks &app = m_helper->hooks();
    app.setupExternalSourceWatching = [&folders] { folders.setupExternalSourceWatching(); };
    // Answers whether the path is itself a source; a folder inside a source does not count. Only
    // the stored side is cleaned, so the path must arrive in clean form: a source stored as
    // "/home/a/notes/" becomes "/home/a/notes" and matches exactly that text.
    app.externalSourceContains = [&folders](const QString &path) {
        for (const QMRExternalSourceItemPtr &item : folders.externalSourceItemManager().items()) {
            if (QDir::cleanPath(item->realURL().toLocalFile()) == path)
                return true;
        }
        return false;
    };
    // The duplicate check and the saving are hooks of their own, externalSourceContains and
    // saveExternalSources, which the caller combines with this one.
    app.addExternalSource = [&folders](const QString &path) {
        folders.externalSourceItemManager().addItem(std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(path)));
    };
    app.saveExternalSources = [&folders] { folders.externalSourceItemManager().saveItems(); };
    app.updateExternalTreeDataTopItems = [&folders] { folders.updateExternalTreeDataTopItems(); };
    // Not the same as saveExternalSources: that one saves the item manager's sources, this one
    // calls saveItems on the folders object itself.
    app.saveRecentDocumentLists = [&folders] { folders.saveItems(); };
    AppQuickSearch::install(*m_helper, folders);
    wireExternalTree(*m_helper);

    // The library window and its sidebar data.
    m_windowFactory.makeLibraryWindow = makeLibraryWindowFactory();
    app.observeLibraryChanges = [] { LibraryTreeData::shared().registerObservers(); };
    // The tree is reset before the fetch, and the completion travels with the fetch, so it belongs
    // to the load that follows the reset.
    app.fetchLibraryTreeData = [](std::function<void()> completion) {
        LibraryTreeData &tree = LibraryTreeData::shared();
        tree.libraryDocumentCategoriesDidChangeNotification(); // empties and rebuilds
        tree.fetchLibraryTreeDataWithCompletion(std::move(completion));
    };
    // The three getters below ask the shared library helper at the time of the call, so nothing
    // has to be wired again when the main library changes.
    LibraryWindowServices &library = LibraryWindowServices::shared();
    // The open library: the quick search, the import and the lists read its folders from here.
    library.libraryURL = [] { return QMRLibraryHelper::shared().mainLibraryURL(); };
    library.docsURL = [] { return QMRLibraryHelper::shared().mainLibraryDocsURL(); };
    library.dbManager = [] { return QMRLibraryHelper::shared().mainLibraryDBManager(); };
    library.showExternalModeAction = [this] { m_helper->showExternalModeAction(); };
    // The sync problem window of the library tree's sync button opens the server sign-in here.
    LibrarySyncEngine::openServerSettings() = [this](QWidget *parent) { openCloudServerSignIn(parent); };
    // Does nothing when the window has no PDF sheet or the sheet has no dialog. The files are set
    // up and the modality chosen before the dialog is shown, because Qt does not apply a changed
    // modality to a visible window. open() returns at once, so the export goes on after this
    // function has ended.
    library.exportDocumentsToPDF = [](QMRLibraryWindowController &window, const QList<QUrl> &files, const QUrl &docsURL) {
        WindowExportSheet *sheet = window.exportCommands().saveToPDFWC();
        QDialog *dialog = sheet ? sheet->dialog() : nullptr;
        if (!dialog)
            return;
        sheet->setupExportLibraryDocs(files, docsURL);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    };
    QMRLibraryWindowController::setOpenInNewLibraryWindow(
        [this](const QUrl &url, std::function<void(QMRLibraryWindowController &)> configure) {
            // The qualified name calls the DocumentController version directly, without virtual
            // dispatch, so an override in QMRDocumentController is not run. On failure the
            // document is null: the error is dropped, no window is made and configure is not
            // called.
            m_documents->DocumentController::openDocumentWithContentsOfURL(
                url, false, [configure](const std::shared_ptr<QMRZNDocument> &document, bool, const std::optional<DocumentError> &) {
                    if (!document)
                        return;
                    // A second window of its own, beside the one the document may already have.
                    QMRLibraryWindowController *controller = makeLibraryWindowController(document);
                    // The window is shown before configure runs, so configure works on a window
                    // that is already visible. An empty configure is allowed.
                    controller->window()->show();
                    if (configure)
                        configure(*controller);
                });
        });

    DocumentHooks &hooks = DocumentHooks::shared();
    // Runs before the assignments below, so where both set the same hook, the one set here in the
    // delegate wins.
    folders.installDocumentHooks(hooks);
    hooks.updateLibraryCategoryWithAllCats = [](bool all) { LibraryTreeData::shared().updateLibraryCategoryWithAllCats(all); };
    // Goes through the factory member at call time, so a window maker plugged in through
    // windowFactory() after this wiring is still used.
    hooks.makeWindowController = [this](QMRZNDocument &document, DocumentHooks::WindowKind kind) {
        return m_windowFactory.make(document, kind);
    };
    hooks.openLibraryDocumentWithURL = [this](const QUrl &url) { m_helper->openLibraryDocumentWithURL(url); };
}

// With the library kept locally, no database, observer or reachability object is made at launch.
// The first-run window or a saved server sign-in can still call switchCloudDatabase later.
void AppVLDelegate::wireCloud()
{
    MyPreferences &prfs = m_helper->prfs();
    if (prfs.isLibraryStoreIniCloud())
        switchCloudDatabase();
}

// Builds a database from the stored settings and moves the sync engine over to it; used for the
// first connection and for later changes alike. Going from database A to B, the order is: make B,
// let setupCloudSync end A's engine and start on B, drop the observers on A, observe B, and only
// then destroy A. Destroying A earlier would leave its engine or observers referring to a dead
// object.
void AppVLDelegate::switchCloudDatabase()
{
    using velto::platform::cloud::CloudDatabase;
    using velto::platform::cloud::CloudStorageSettings;
    velto::platform::UserDefaults &defaults = velto::platform::UserDefaults::standard();
    QMRLibraryHelper &library = QMRLibraryHelper::shared();
    // Made once and kept across switches, because the engine receives a reference to it. The old
    // engine still holds that reference until setupCloudSync ends it.
    if (!m_reachability)
        m_reachability = std::make_unique<velto::platform::NetworkReachability>();

    std::unique_ptr<CloudDatabase> database = CloudStorageSettings::makeDatabase(defaults);
    // The engine of the old database ends inside setupCloudSync, before that database goes.
    library.setupCloudSync(CloudSyncServices{library, *database, QMRWaitForSyncData::shared(), m_helper->prfs(), defaults,
                                             velto::platform::NotificationCenter::defaultCenter(),
                                             velto::platform::TimerDriver::mainLoop(), *m_reachability});
    // These observers are tied to the old database's notification center, so they must go while
    // m_cloudDatabase still holds that database.
    m_cloudObservers.clear();
    velto::platform::NotificationCenter &center = database->notificationCenter();
    // The database posts on its own threads: hop to the main thread first.
    m_cloudObservers.push_back(std::make_unique<velto::platform::ScopedObserver>(
        center, center.addObserver(CloudDatabase::kPushNotification, nullptr, [this](const Notification &notification) {
            // Copied out because the notification is only a reference for the length of this call,
            // while the lambda below runs later on the main thread.
            const QVariantMap info = notification.userInfo;
            Dispatch::mainAsync([this, info] {
                // Checked when the queued call runs, not when the notification was posted, since
                // the helper may have gone in between.
                if (m_helper)
                    m_helper->didReceiveRemoteNotification(info);
            });
        })));
    m_cloudObservers.push_back(std::make_unique<velto::platform::ScopedObserver>(
        center, center.addObserver(CloudDatabase::kAccountChangedNotification, nullptr, [this](const Notification &) {
            Dispatch::mainAsync([this] {
                if (m_helper)
                    m_helper->cloudKitSysAccountDidChangedNoti();
            });
        })));
    // The assignment destroys the previous database, if there was one. The new object keeps its
    // address when its pointer is moved, so the references given to the engine and the observers
    // above stay valid.
    m_cloudDatabase = std::move(database);
    // What this machine still owes the cloud goes first, then the cloud's changes come in.
    library.cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    // The completion is left empty: nothing at this point waits for the changes to arrive.
    library.cloudKitSyncZoneChangedWithCompletion({});
}

void AppVLDelegate::openCloudServerSignIn(QWidget *parent)
{
    // On the heap, because open() returns while the dialog is still showing; it deletes itself
    // when closed.
    auto *dialog = new CloudServerSignInDialog(velto::platform::UserDefaults::standard(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is given the same defaults that switchCloudDatabase reads, so the new database is
    // built from the settings found there. Unlike the first-run callback, this switches even when
    // an engine is already running, since the server or account may have changed.
    dialog->setSavedHook([this] { switchCloudDatabase(); });
    dialog->open();
}
