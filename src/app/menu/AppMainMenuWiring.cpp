// AppVLDelegate: the main menu and the desktop platform helper, wired into the controller's launch
// steps and the document windows.

#include "app/AppQtWindows.h"
#include "app/AppVLDelegate.h"
#include "app/QMRZNHelper.h"
#include "app/resources/AppResourceServices.h"
#include "app/menu/QMRMainMenu.h"
#include "app/menu/QMRmacOSHelper.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalRecentDocumentManager.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDir>

namespace {

// The theme folders the menus list: the application's own under its resources' "assets", the
// user's under "themes" of the documents folder (made when missing).
QMRMainMenu::Folders mainMenuFolders()
{
    // The built-in folders are only named here, while the user's are created below. The spelling
    // differs as well: previewCSS under the assets, PreviewCSS under the themes, which matters on
    // a case-sensitive file system.
    const QDir assets(QDir(QMRData::resourceFolderPath()).filePath(QStringLiteral("assets")));
    QMRMainMenu::Folders folders;
    folders.builtInEditorThemes = assets.filePath(QStringLiteral("EditorThemes"));
    folders.builtInPreviewCSS = assets.filePath(QStringLiteral("previewCSS"));
    const QString documents = QMRData::applicationDocumentsDirURL().toLocalFile();
    // With no documents folder both user paths stay empty. QDir takes an empty path as the working
    // directory, so going on would create "themes" wherever the application was started.
    if (!documents.isEmpty()) {
        const QDir themes(QDir(documents).filePath(QStringLiteral("themes")));
        folders.userEditorThemes = themes.filePath(QStringLiteral("EditorThemes"));
        folders.userPreviewCSS = themes.filePath(QStringLiteral("PreviewCSS"));
        QDir().mkpath(folders.userEditorThemes);
        QDir().mkpath(folders.userPreviewCSS);
    }
    return folders;
}

} // namespace

// Works in two directions: first the hooks through which the menu reaches the application, then
// the menu functions the controller calls in its launch steps. The helper must exist before this
// runs, and the external folders too if recent documents are to be listed.
void AppVLDelegate::wireMainMenu()
{
    // The closures below keep this reference, not a copy, so the helper has to outlive the menu
    // and its hooks.
    QMRZNHelper &helper = *m_helper;
    QMRMainMenu::Hooks hooks;
    hooks.quit = [this] { quitApplication(); };
    hooks.newUntitledDocument = [&helper] { helper.newUntitledDocument(); };
    hooks.openFiles = [&helper](const QStringList &paths) { helper.applicationOpenFiles(paths); };
    hooks.showLibraryMode = [&helper] { helper.showLibraryModeAction(); };
    hooks.showExternalMode = [&helper] { helper.showExternalModeAction(); };
    hooks.bringAllToFront = [this] { m_windows->arrangeInFront(); };
    hooks.exportPreferencesData = [&helper] { helper.exportAllSettingAction(); };
    hooks.importPreferencesData = [&helper] { helper.importAllSettingAction(); };
    hooks.setupThemeToDarkMode = [&helper](bool dark) { helper.setupThemeToDarkMode(dark); };
    hooks.recordPreviewCSSName = [&helper](const QString &name) { helper.setPrfsPreviewCSSName(name); };
    hooks.showAbout = [&helper] { helper.resources().showAboutVelto(); };
    hooks.showHelpDocument = [&helper](const QString &fileName) { helper.resources().showHelpDocument(fileName); };
    // Tested once, at wiring time. Without external folders the hook stays empty, and
    // fillOpenRecentMenu then lists no documents.
    if (m_externalFolders) {
        ExternalFolders &folders = *m_externalFolders;
        // Asked anew at each call, so the menu sees the recent list as it is at that moment.
        hooks.recentDocuments = [&folders] {
            QList<QUrl> urls;
            for (const QString &path : folders.externalRecentDocumentManager().items())
                urls << QUrl::fromLocalFile(path);
            return urls;
        };
    }
    // The hooks are moved away here, so each of them must be assigned above this statement.
    m_mainMenu = std::make_unique<QMRMainMenu>(helper.prfs(), velto::platform::NotificationCenter::defaultCenter(),
                                               mainMenuFolders(), std::move(hooks));
    QMRMainMenu &menu = *m_mainMenu;
    menu.setPublishingServiceManager(helper.publishingServiceManager().get());

    // These assignments only store closures. They refer to the menu object made above, so
    // replacing m_mainMenu means wiring them again.
    AppControllerHooks &app = helper.hooks();
    app.setupMainMenuLocalized = [&menu] { menu.setupMainMenuLocalized(); };
    app.setupMainMenuShortcut = [&menu] { menu.setupMainMenuShortcut(); };
    app.setupMacOSHelper = [&helper] {
        auto platform = std::make_unique<QMRmacOSHelper>(helper.prfs());
        // The reference is taken before the move, because the unique_ptr is null afterwards while
        // the object itself stays where it is.
        QMRmacOSHelper &installed = *platform;
        QMRPlatformBaseHelper::setShared(std::move(platform));
        installed.setupInitData();
    };
    app.setupUIData = [&menu] { menu.setupUIData(); };
    app.addCheckForUpdatesMenuItem = [&menu, &helper] {
        // The active window is looked up when the item is clicked, not when it is added, so it is
        // the window in front at that time.
        menu.addCheckForUpdatesMenuItem([&helper] { helper.resources().checkForUpdatesNowAction(QApplication::activeWindow()); });
    };
    app.setupPreviewCSSMenu = [&menu] { menu.setupPreviewCSSMenuState(); };
    app.setupLightThemeMenu = [&menu] { menu.setupLightThemeMenu(); };
    app.setupDarkThemeMenu = [&menu] { menu.setupDarkThemeMenu(); };
    app.setNoteListDisplayTypeMenu = [&menu](qint64 type) { menu.setNoteListDisplayTypeMenu(type); };
    app.setTypewriterMenuState = [&menu](qint64 state) { menu.setTypewriterMenuState(state); };
    app.setDarkModeMenuState = [&menu](bool dark) { menu.setDarkModeMenuState(dark); };
}
