#pragma once

#include "library/QMRCatTreeItem.h"
#include "library_window/popovers/CategoryNameViewController.h"
#include "library_window/popovers/QMRCatEditIconViewController.h"
#include "library_window/popovers/QMRTagEditViewController.h"
#include "library_window/tree/QMRBaseTreeViewController.h"
#include "library_window/tree/QMRRotateAnimationButton.h"
#include "platform/ScopedObserver.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace velto::platform {
class Timer;
}

class LibrarySyncEngine;
class LibraryTreeData;
class QMenu;
class QMRDBManager;
class QMRLibraryWindowController;
class QToolButton;
class QDropEvent;

class QMimeData;

// The sidebar of the library window: the library tree (Part of the shared tree data) in an
// outline view. Selecting a node makes the window list its documents; the context menus and the
// "+" button make, edit, delete and search categories and tags and reach the window's commands.
class QMRTreeViewController : public QMRBaseTreeViewController
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;
    // An alert with OK (and Cancel when asked); the completion learns whether OK ended it.
    using Alert = std::function<void(const QString &title, const QString &message, bool withCancel,
                                     std::function<void(bool ok)> completion)>;

    QMRTreeViewController(QMRLibraryWindowController &window, LibraryTreeData &treeData,
                          velto::platform::NotificationCenter &center);
    ~QMRTreeViewController() override;

    QMRLibraryWindowController &windowController() const { return m_window; }
    std::shared_ptr<QMRDBManager> dbManager() const;
    QToolButton *btnOpenExternal() const { return m_btnOpenExternal; }
    QMenu *contextMenu() const { return m_menu; }
    QMenu *addMenu() const { return m_addMenu; }
    Alert alert;

    // Fills the tree once the data is there (the window calls it once after loading).
    void setupTreeViewDataSelectedStatus() override;
    void reloadTreeViewData() override;
    QMRBaseTreeItem::Ptr outlineClickedTreeNode() const override;
    Node clickedCatNode() const;
    void revealFileNavigatorWithURL(const QUrl &url) override;
    void newDocumentMenuAction() override;
    QImage iconForNode(const QMRBaseTreeItem &node) const override;
    // The colours, and the sync button's images for the appearance.
    void updateUIWithDarkMode(bool isDark) override;

    // Rows in the outline's visible order (expanded nodes show their children).
    int numberOfRows() const;
    QModelIndex indexAtRow(int row) const;
    int rowForIndex(const QModelIndex &index) const;
    Node nodeAtRow(int row) const;
    Node selectedNode() const;
    QModelIndex indexOfNode(const QMRCatTreeItem *node) const;
    void selectNode(const QMRCatTreeItem *node);
    int lastAnnouncedRow() const { return m_lastAnnouncedRow; }

    // Selection and clicks.
    void outlineViewSelectionDidChange();
    void outlineViewDoClickActionWithRow(int row);
    void outlineViewDidDoubleClickAction(const QModelIndex &index);
    // Refills the context menu for the clicked row (none: the menu keeps its items).
    void menuNeedsUpdate(const QModelIndex &clicked);
    // Titles of the context menu's items ("-" for a separator), for tests and accessibility.
    QStringList contextMenuTitles() const;

    // Commands.
    void newTopCategoryIsStaticSite(bool isStaticSite);
    void newCategoryWithTreeNode(const Node &parent);
    void newCategoryMenuAction();
    void newCategoryInSelectedCat();
    void deleteCategoryMenuAction();
    void searchThisCategoryAction();
    void expandAllAction();
    void collapseAllAction();
    void emptyTrashAction();
    void emptyRecentUseRecordAction();
    void importFilesToLibraryMenuAction();
    void settingCatButtonAction();
    // Tags are renamed in the tree's own popover; categories go to the registered settings hook.
    void settingCatWithTreeNode(const Node &node);
    QMRTagEditViewController *tagEditViewController() const { return m_tagEdit; }
    // The name-only settings popover of a category (the default settings hook); its "Change Icon"
    // opens the icon chooser once it has closed.
    void settingCatNameWithTreeNode(const Node &node);
    CategoryNameViewController *categoryNameViewController() const { return m_catNameEdit; }
    void settingCatIconAction();
    // The icon chooser for a category (made on first use and kept); a settings popover closed by
    // its "Change Icon" button opens it through here.
    void settingCatIconWithTreeNode(const Node &node);
    QMRCatEditIconViewController *iconChooser() const { return m_showEditIconVC; }
    void switchCatsAndTagsAction();

    // Refreshes.
    void treeViewControllerReloadOutlineViewNotification();
    void treeViewControllerRearrangeObjectsNotification(bool reselect);
    void catTreeItemCoutDidChangeNotification();

    // Drag and drop (QMRTreeViewControllerDragDrop.cpp). The nodes of a drag that started in this
    // tree are held until it ends; a drop is a re-order when it comes from this tree while it
    // holds nodes, a documents drop when it comes from this window's document list.
    // Where a drop comes from (the drag's source widget by default; tests replace it).
    std::function<const QObject *(const QDropEvent &event)> dragSourceOf;
    const QList<Node> &draggedNodes() const { return m_draggedNodes; }
    QMimeData *beginDragWithNodes(const QList<Node> &nodes);
    void endDrag() { m_draggedNodes.clear(); }
    bool dragIsLocalReorder(const QDropEvent &event) const;
    bool dragIsDocumentsToCat(const QDropEvent &event) const;
    // The proposed node and child index (-1: onto the node) for a point of the viewport.
    std::pair<Node, int> proposedDropAt(const QPoint &viewportPos) const;
    int validateDrop(const QDropEvent &event) const;
    bool acceptDrop(const QDropEvent &event);
    // A drop on the outline's viewport: validated, then taken (accepted) or refused (ignored).
    void dropEvent(QDropEvent *event);

    // The sync button of the root row (QMRTreeViewControllerSync.cpp), made when the tree is
    // filled and only for a library kept in the cloud; the status timer polls the engine every
    // 0.5 s from the tree's creation on.
    static constexpr qint64 kCheckCloudSyncIntervalMs = 500;
    std::shared_ptr<LibrarySyncEngine> syncEngine() const;
    QMRRotateAnimationButton *btnCloudKitSync() const { return m_btnCloudKitSync; }
    bool isCheckCloudSyncTimerActive() const;
    void checkCloudSyncStatusTimer();
    QMenu *ckSyncBtnMenu();
    void showCloudKitSyncErrorAction();
    void syncAllChangeNowAction();
    void syncProblemAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupCloudSyncTimer();
    void setupCloudSyncButton();
    void placeCloudSyncButton();
    void updateCloudSyncButtonImages(bool isDark);
    void syncCurrentDocumentAfterZoneChanges(qint64 docUUID);
    void setupDragAndDrop();
    void announce(const Node &node);
    void addMenuItem(QMenu *menu, const QString &title, std::function<void()> action, bool enabled = true);
    void addTreeCommand(QMenu *menu, const QString &title, bool isSiteItem);
    void insertCategory(const Node &parent, qint64 pid, const QString &nameKey, qint64 catType, qint64 sort);
    bool revealCategory(const Node &node, qint64 catUUID, qint64 artUUID);
    void selectedTheCategoryWithNode(const Node &node, qint64 artUUID);
    void showAlert(const QString &title, const QString &message, bool withCancel, std::function<void(bool)> done);

    QMRLibraryWindowController &m_window;
    LibraryTreeData &m_treeData;
    QPointer<QToolButton> m_btnOpenExternal;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_addMenu;
    QPersistentModelIndex m_menuIndex;
    int m_lastAnnouncedRow = 0;
    std::vector<velto::platform::ScopedObserver> m_observers;
    QList<Node> m_draggedNodes;
    QPointer<QMRTagEditViewController> m_tagEdit;
    QPointer<QMRCatEditIconViewController> m_showEditIconVC;
    QPointer<CategoryNameViewController> m_catNameEdit;
    QPoint m_pressPos;
    QPointer<QMRRotateAnimationButton> m_btnCloudKitSync;
    std::unique_ptr<velto::platform::Timer> m_checkCloudSyncTimer;
    QPointer<QMenu> m_ckSyncBtnMenu;
};
