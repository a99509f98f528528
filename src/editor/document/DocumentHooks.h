#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMRZNDocument;
class QWidget;

// The settings of one external folder that a document needs: where its media go and how single
// newlines render. The external-folders subsystem fills it from its own folder records.
struct ExternalFolderSettings
{
    qint64 folderType = 0;   // 10 media beside the document, 11 media under the external top folder
    QString mediaFloder;     // the media folder's name; empty: none set
    QUrl externalFolderURL;  // the external top folder
    qint64 newlinesToBR = 0; // 0 as the preference, 1 on, 2 off
};

// One source folder of the external folder tree: its full path and its root's settings.
struct ExternalSourceFolder
{
    QString fullPath;
    std::shared_ptr<ExternalFolderSettings> settingData;
};

// A window that shows a document: made by the library-window or external-folders subsystem.
class DocumentWindowController
{
public:
    virtual ~DocumentWindowController() = default;
    virtual QWidget *window() const = 0;
    virtual void showWindow() = 0;
    // 1 editor only, 2 two panes, 3 three panes.
    virtual void setupPaneWithPaneState(int paneState) = 0;
    // Whether the window's editor area shows its outline.
    virtual bool isOutlineViewInOpen() const = 0;
};

// What the user chose when the file changed on disk while the document held unsaved edits.
enum class DocumentConflictChoice {
    KeepMine,      // write the document's text over the disk text (which was kept as a version)
    TakeDiskText,  // replace the document's text by the disk text (the document's text is kept first)
    Cancel,        // write nothing now
};

// Calls from the document into subsystems above the editor (application controller, windows,
// external folders). Those subsystems register their implementations at start-up; an empty hook
// means the service is not there (tests, or a subsystem not yet built) and the document goes on
// without it.
struct DocumentHooks
{
    enum class WindowKind { Library, External };

    // The source folders under the two top groups of the external folder tree, in tree order.
    std::function<QList<ExternalSourceFolder>()> externalSourceFolders;
    // The recent-document lists: {"libName": "", "uuid": number} for a library document, a path
    // for an external one.
    std::function<void(const QVariantMap &item)> addLibraryRecentDocument;
    std::function<void(const QString &path)> addExternalRecentDocument;
    // A new window for the document (the library window or an external-folders window).
    std::function<std::unique_ptr<DocumentWindowController>(QMRZNDocument &document, WindowKind kind)>
        makeWindowController;
    // Asks, modal on `window`, what to do about text changed on disk under unsaved edits. The
    // default asks with a message box.
    std::function<DocumentConflictChoice(QMRZNDocument &document, QWidget *window)> resolveConflict;
    // Asks where to save a document whose file is gone; an empty URL cancels. The default shows
    // a save dialog.
    std::function<QUrl(QMRZNDocument &document, QWidget *window)> askWhereToSaveMissingDocument;
    // Application controller services.
    std::function<void(bool allCats)> updateLibraryCategoryWithAllCats;
    std::function<void(const QUrl &fileURL)> openLibraryDocumentWithURL;
    std::function<QString(bool isOnline)> echartsChartScriptString;
    std::function<QString()> evernoteHTML2ENMLScriptString;

    // The process's hooks (main thread).
    static DocumentHooks &shared();
};
