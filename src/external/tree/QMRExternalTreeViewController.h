#pragma once

#include "external/QMRExternalCategoryItem.h"
#include "external/tree/ExternalTreeFileOperations.h"
#include "platform/ScopedObserver.h"

#include <QDate>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class CloudFileCoordinator;
class ExternalFolders;
class ExternalTreePane;
class FilePreviewPanel;
class QMimeData;
class MyPreferences;
class QMenu;
class QMRExternalTopCatBaseViewController;
class QMRExternalTopCatFloderViewController;
class QMRExternalTopCatViewController;
namespace velto::platform {
class NotificationCenter;
}

// The commands of an external-folders window's folder tree: its context menu (folder, file and
// group shapes with the sort section), opening files in tabs or windows, new documents and
// folders, moving to the Trash or removing sources, showing items in the file manager, the edit
// popovers, dropped folders and the order of the top folders. It works on the pane's outline and
// posts the tree's notifications with the pane as sender, as the window's editor area expects.
//
// The window registers the hooks into the document layer (saving and re-pointing open documents,
// moving an open document, the cleaner, new windows); unset hooks do nothing.
//
// Main thread only.
class QMRExternalTreeViewController : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Saves the open documents at or below a path; false when one could not be saved.
        std::function<bool(const QString &path)> saveDocumentsBelow;
        // Open documents below `oldPath` now live below `newPath`.
        std::function<void(const QString &oldPath, const QString &newPath)> repointDocuments;
        ExternalTreeFileOperations::DocumentMover moveDocument;
        std::function<void(const QUrl &folder)> cleanUnReferenceImages;
        std::function<void(const QUrl &file)> openInNewWindow;
        std::function<void()> focusEditor;
        // Asks for a name (title, message, default text); nothing when cancelled. Defaults to a
        // window-modal dialog with a 300 x 24 line edit.
        std::function<std::optional<QString>(const QString &title, const QString &message, const QString &text)>
            promptName;
        // Asks OK/Cancel; defaults to an alert.
        std::function<bool(const QString &message)> confirm;
        std::function<void(const QString &message)> showError;
        std::function<QDate()> today;
        // An edit popover closed (its settings were saved): the current document renders again.
        std::function<void()> editPopoverDidClose;
        // Opens the quick search over a folder (all external folders for an empty URL).
        std::function<void(const QUrl &folder)> searchExternalFolder;
    };

    QMRExternalTreeViewController(ExternalTreePane &pane, ExternalFolders &folders, MyPreferences &prfs,
                                  velto::platform::NotificationCenter &center, QObject *parent = nullptr);
    ~QMRExternalTreeViewController() override;

    Hooks &hooks() { return m_hooks; }

    // ---- menus ----
    // The titles of the menu for a node (separators as "-").
    QStringList menuTitlesForNode(const QMRExternalCategoryItem::Ptr &node) const;
    // Refills the menu for the node (none: the menu is left as it was).
    void buildMenu(QMenu &menu, const QMRExternalCategoryItem::Ptr &node);
    QMenu *contextMenu() const { return m_menu; }
    void setCurrentClickNode(const QMRExternalCategoryItem::Ptr &node) { m_currentClickNode = node; }
    QMRExternalCategoryItem::Ptr currentClickNode() const { return m_currentClickNode; }

    // ---- node rules ----
    // The clicked node, else the first selected one.
    QMRExternalCategoryItem::Ptr clickedOrSelectedNode() const;
    // The selected nodes, or only the clicked node when it is outside the selection.
    QList<QMRExternalCategoryItem::Ptr> outlineViewSelectionsItems() const;

    // ---- commands ----
    void openInNewTab(const QList<QMRExternalCategoryItem::Ptr> &nodes);
    void openInNewWindow(const QList<QMRExternalCategoryItem::Ptr> &nodes);
    // Creates a document in the node's folder (a file's folder for a file) and opens it.
    ExternalTreeFileOperations::PathResult newDocument(const QMRExternalCategoryItem::Ptr &node, const QString &name,
                                                       bool isTextBundle);
    ExternalTreeFileOperations::PathResult newFolder(const QMRExternalCategoryItem::Ptr &node, const QString &name);
    // Trashes files and folders, removes source folders from the list. Failures keep their
    // node and are answered as texts.
    QStringList deleteNodes(const QList<QMRExternalCategoryItem::Ptr> &nodes);
    void showInFileManager(const QList<QMRExternalCategoryItem::Ptr> &nodes);
    void refresh(const QMRExternalCategoryItem::Ptr &node);
    void changeSortType(qint64 type);
    void addExternalSourcePaths(const QStringList &paths);
    // Asks for a folder (a directory dialog) and adds it as a source.
    void addExternalSource();

    // ---- opening ----
    // A single click on a row: a file opens (a document after its coordinated read, any other
    // file in the preview panel); any other expandable row toggles (with its descendants when
    // `withDescendants`).
    void outlineViewDoClickActionWithIndex(const QModelIndex &viewIndex, bool withDescendants = false);
    // The selected file: read coordinated, then opened in a tab.
    void outlineViewDidDoubleClickAction();
    // Return or Enter: the first selected file opens in a tab at once; a selected folder toggles.
    void outlineViewEnterKeyDidPress();
    // Reads a file coordinated (its row shows a busy mark meanwhile), then runs the completion
    // when the file can be read; a file that is not in the cloud is done at once.
    void coordinatorFileWithPath(const QString &path, std::function<void()> completion);
    void setCoordinator(std::unique_ptr<CloudFileCoordinator> coordinator);
    CloudFileCoordinator &coordinator() const { return *m_coordinator; }
    // The files the preview pages through for a clicked file: every entry of its folder that the
    // editor does not open (the file itself when the folder lists nothing).
    void updateQlPreviewsFilesWithDocPath(const QString &path);
    const QStringList &qlPreviewSelectedFiles() const { return m_qlPreviewSelectedFiles; }
    FilePreviewPanel *previewPanel() const;
    // The window's New Document command: a new document in the clicked or selected folder.
    void newDocumentMenuAction() { askNewDocument(false); }

    // ---- drops ----
    // The drop rules behind the view's drag and drop: a local reorder of one top folder onto the
    // FOLDERS group, or local folders from outside. `check` only validates.
    bool handleDrop(const QMimeData *data, QMRExternalCategoryItem *target, int childIndex, bool check);
    // Local folders dropped from outside become sources (in order, one rearrange when any).
    int dropFilePaths(const QStringList &paths);
    // A local reorder: one top folder of FOLDERS dropped on the group at an index.
    bool dropReorder(const QList<QMRExternalCategoryItem::Ptr> &dragged, const QMRExternalCategoryItem::Ptr &target,
                     int childIndex);

    // ---- popovers ----
    // Opens the settings popover (top folders) or the rename popover (sub-folders and files).
    QMRExternalTopCatBaseViewController *showEditPopover(const QMRExternalCategoryItem::Ptr &node);

private:
    void postRearrange(const QVariantMap &userInfo = {});
    void menuRequested(const QPoint &pos);
    QMRExternalCategoryItem::Ptr nodeAt(const QModelIndex &index) const;
    QString nodeFolderPath(const QMRExternalCategoryItem::Ptr &node) const;
    void askNewDocument(bool isTextBundle);
    void askNewFolder();
    void askDelete();
    void preferencesDidChange(const QString &key);
    void tryToOpenClickedItem(const QMRExternalCategoryItem::Ptr &node);

    ExternalTreePane &m_pane;
    ExternalFolders &m_folders;
    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    Hooks m_hooks;
    QMenu *m_menu = nullptr;
    QMRExternalCategoryItem::Ptr m_currentClickNode;
    QPointer<QMRExternalTopCatViewController> m_settingsVC;
    QPointer<QMRExternalTopCatFloderViewController> m_renameVC;
    std::unique_ptr<CloudFileCoordinator> m_coordinator;
    QPointer<FilePreviewPanel> m_previewPanel;
    QStringList m_qlPreviewSelectedFiles;
    QString m_qlPreviewCurrentFilePath;
    QTimer *m_busyTimer = nullptr;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
