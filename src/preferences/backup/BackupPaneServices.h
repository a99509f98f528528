#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the Library and Backup pane needs of the application above it: its library windows, its
// open documents, the switch to a new library, the site build location and the help. The
// application fills them at start-up (PreferencesWiring); an unset hook means "nothing there":
// no library window, no document to save, no default site folder.
struct BackupPaneServices
{
    // Whether a library window is open, and asking them all to close.
    std::function<bool()> isHasLibraryWindow;
    std::function<void()> tryToCloseLibraryWindow;
    // Saves every open document with unsaved changes and drops documents without a window.
    // Answers the display name of a document that failed to save, or nothing when all saved.
    std::function<std::optional<QString>()> saveOpenDocuments;
    // Closes the old library and shows the new one.
    std::function<void()> clearupOldLibraryAndShowNewLibrary;
    // The site build location: the stored bookmark's folder when usable, else the default site
    // output folder (see defaultSiteOutputFolder).
    std::function<QUrl()> libraryModeBuildSiteURL;
    std::function<QUrl()> defaultSiteOutputFolder;
    std::function<void(const QString &fileName)> showHelpDocumentWithFileName;

    static BackupPaneServices &shared();
};
