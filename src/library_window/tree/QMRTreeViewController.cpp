/*
 * Drives the library sidebar: fills the tree from the library data, reports the selected row to
 * the rest of the window, and carries out the add, edit, delete and reveal commands. Changes to
 * categories go to the database first and to the shared nodes after that; the model is then
 * rearranged and the selection set again. Many steps work with visible row numbers, counted from
 * the top through expanded rows only, and the last announced row keeps a selection change and the
 * click behind it from being reported twice. Commands of the context menu depend on the view's
 * clicked row, which is set only while the menu runs.
 */
#include "library_window/tree/QMRTreeViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBManager.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowAlert.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/popovers/QMRTagEditViewController.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "platform/Localization.h"
#include "platform/Timer.h"

#include <QAction>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

// Gives null both for a null node and for a node of another kind, so callers need a single check.
QMRCatTreeItem::Ptr asCat(const QMRBaseTreeItem::Ptr &node)
{
    return std::dynamic_pointer_cast<QMRCatTreeItem>(node);
}

// Copies only the stored fields. Parent, level and children are left for the caller to set, as
// insertCategory() does.
QMRCatTreeItem::Ptr nodeWithDBCat(const QMRDBCat &cat, const QString &libName)
{
    auto node = std::make_shared<QMRCatTreeItem>();
    node->name = cat.name;
    node->catType = cat.catType;
    node->uuid = cat.uuid;
    node->sort = cat.sort;
    node->sfIconName = cat.siteFavicon;
    node->libName = libName;
    return node;
}

// The kinds that may hold a subcategory; newCategoryWithTreeNode() refuses every other parent.
bool isCategoryKind(qint64 type)
{
    return type == QMRBaseTreeItem::CatTypeSite || type == QMRBaseTreeItem::CatTypeGeneral ||
           type == QMRBaseTreeItem::CatTypeSub;
}

// The last child in sort order (ties: the later one).
QMRCatTreeItem::Ptr lastSortedChild(const QMRCatTreeItem &node)
{
    const auto sorted = node.sortedChildren();
    // Null for a node without children, which lets callers pick their own starting sort value.
    return sorted.isEmpty() ? nullptr : asCat(sorted.last());
}

} // namespace

QMRTreeViewController::QMRTreeViewController(QMRLibraryWindowController &window, LibraryTreeData &treeData,
                                             velto::platform::NotificationCenter &center)
    : QMRBaseTreeViewController(center)
    , m_window(window)
    , m_treeData(treeData)
{
    setObjectName(QStringLiteral("libraryTree"));
    // Decides the order in which the model shows children: category nodes by their sort, other
    // nodes in the order they are stored. New nodes can therefore simply be appended to children.
    treeController()->setArrange([](const QMRBaseTreeItem &node) {
        const auto *cat = dynamic_cast<const QMRCatTreeItem *>(&node);
        return cat ? cat->sortedChildren() : node.children;
    });
    treeController()->isSelectable = [](const QMRBaseTreeItem &node) {
        return node.catType != QMRBaseTreeItem::CatTypeGroup;
    };

    QMRTreeOutlineView *view = outline();
    // A click that changes the selection arrives twice, first here and then through rowClicked.
    // m_lastAnnouncedRow lets the second one pass without effect.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    connect(view, &QMRTreeOutlineView::rowClicked, this,
            [this](const QModelIndex &index, Qt::KeyboardModifiers) { outlineViewDoClickActionWithRow(rowForIndex(index)); });
    connect(view, &QMRTreeOutlineView::rowDoubleClicked, this,
            [this](const QModelIndex &index) { outlineViewDidDoubleClickAction(index); });
    connect(view, &QMRTreeOutlineView::contextMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &pos) {
                // The menu is rebuilt for the clicked row just before it opens. exec() returns
                // only after the menu has closed, so the actions still find the clicked row set in
                // the view.
                menuNeedsUpdate(index);
                m_menu->exec(pos);
            });

    // The "+" menu, the buttons and the default context menu.
    m_addMenu = new QMenu(QStringLiteral("add"), this);
    addMenuItem(m_addMenu, QStringLiteral("New General Category"), [this] { newTopCategoryIsStaticSite(false); });
    addMenuItem(m_addMenu, QStringLiteral("New Static Site Category"), [this] { newTopCategoryIsStaticSite(true); });
    m_addMenu->addSeparator();
    addMenuItem(m_addMenu, QStringLiteral("New Subcategory in Selected Category"), [this] { newCategoryInSelectedCat(); });
    addButton()->setMenu(m_addMenu);
    addButton()->setToolTip(localizedString("New Category"));
    searchButton()->setToolTip(localizedString("Open Quick Search"));
    connect(searchButton(), &QToolButton::clicked, this, [this] {
        if (auto app = WindowServices::shared().appServices())
            app->openQuickSearchUI(searchButton());
    });
    connect(switchCatsAndTagsButton(), &QToolButton::clicked, this, [this] { switchCatsAndTagsAction(); });
    m_btnOpenExternal = new QToolButton(this);
    m_btnOpenExternal->setObjectName(QStringLiteral("btnOpenExternal"));
    m_btnOpenExternal->setToolTip(localizedString("Open External"));
    setButtonImage(m_btnOpenExternal, QStringLiteral("sidebar_open_external"));
    connect(m_btnOpenExternal, &QToolButton::clicked, this, [] {
        if (LibraryWindowServices::shared().showExternalModeAction)
            LibraryWindowServices::shared().showExternalModeAction();
    });
    buttonsLayout()->insertWidget(1, m_btnOpenExternal);

    m_menu = new QMenu(QStringLiteral("rightClickNonMenuDefault"), this);
    addMenuItem(m_menu, QStringLiteral("New General Category"), [this] { newTopCategoryIsStaticSite(false); });
    addMenuItem(m_menu, QStringLiteral("New Static Site Category"), [this] { newTopCategoryIsStaticSite(true); });
    addMenuItem(m_menu, QStringLiteral("New Document"), [this] { newDocumentMenuAction(); });

    auto observe = [this, &center](const QString &name, std::function<void(const Notification &)> f) {
        m_observers.emplace_back(center, center.addObserver(name, nullptr, std::move(f)));
    };
    observe(QStringLiteral("kQMRTreeViewControllerReloadOutlineViewNotification"),
            [this](const Notification &) { treeViewControllerReloadOutlineViewNotification(); });
    // A post without the "selected" key reads as false, and the selection is then left to the
    // poster. insertCategory() depends on this, as it selects its new node itself.
    observe(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification, [this](const Notification &n) {
        treeViewControllerRearrangeObjectsNotification(n.userInfo.value(QStringLiteral("selected")).toBool());
    });
    observe(kQMRLibraryCategoryTreeNeedToUpdateNotification,
            [this](const Notification &) { catTreeItemCoutDidChangeNotification(); });
    // A category edited in its settings popover (a new name, an order) shows at once.
    observe(kQMRLibraryCategoryItemDidChangedNotification, [this](const Notification &) {
        treeController()->refreshAllRows();
        outline()->viewport()->update();
    });

    setupDragAndDrop();
    setupCloudSyncTimer();
    updateUIWithDarkMode(m_window.prfs().isDarkThemes());
}

QMRTreeViewController::~QMRTreeViewController() = default;

// Asked from the window at each use and not kept here. For the same reason the popovers are given
// a callback and not a manager.
std::shared_ptr<QMRDBManager> QMRTreeViewController::dbManager() const
{
    return m_window.dbManager();
}

QImage QMRTreeViewController::iconForNode(const QMRBaseTreeItem &node) const
{
    const auto *cat = dynamic_cast<const QMRCatTreeItem *>(&node);
    return createIconByIconType(node.catType, true, cat ? cat->sfIconName : QString());
}

void QMRTreeViewController::showAlert(const QString &title, const QString &message, bool withCancel,
                                      std::function<void(bool)> done)
{
    showLibraryAlert(alert, window(), title, message, withCancel, std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Filling

void QMRTreeViewController::setupTreeViewDataSelectedStatus()
{
    // The completion may run after this controller has been destroyed, so it holds a guarded
    // pointer and checks it first.
    QPointer<QMRTreeViewController> weak(this);
    m_treeData.fetchLibraryTreeDataWithCompletion([weak] {
        if (!weak)
            return;
        QList<QMRBaseTreeItem::Ptr> content;
        // Only the list is new, because its element type differs; the nodes themselves are shared
        // with the library data, so changes made to them show in the tree.
        for (const auto &node : weak->m_treeData.libraryCatsTreeContent())
            content.append(node);
        weak->treeController()->setContent(content);
        // The first top row is opened before the window restores its state and before row 1 is
        // looked up, because rows below a collapsed parent have no visible row number.
        if (weak->treeController()->rowCount() > 0)
            weak->outline()->expand(weak->treeController()->index(0, 0));
        weak->setupCloudSyncButton();
        weak->setIsTreeViewReady(true);
        weak->m_window.setupTheWindowTabsAndTreeState();
        // Runs after the window had its chance to restore a selection, and only fills the gap. Row
        // 1 is the first child of the row expanded above, or the second top row if that one has no
        // children.
        if (!weak->outline()->selectionModel()->hasSelection())
            weak->outline()->selectionModel()->select(weak->indexAtRow(1), QItemSelectionModel::ClearAndSelect);
        weak->updateUIWithDarkMode(weak->m_window.prfs().isDarkThemes());
    });
}

void QMRTreeViewController::reloadTreeViewData()
{
    // Shows the tree data as it is in memory now, without fetching it again from the library.
    QList<QMRBaseTreeItem::Ptr> content;
    for (const auto &node : m_treeData.libraryCatsTreeContent())
        content.append(node);
    treeController()->setContent(content);
    treeController()->rearrange();
}

// ---------------------------------------------------------------------------------------------
// Rows

int QMRTreeViewController::numberOfRows() const
{
    // Counts visible rows by walking into expanded ones only. An expanded top row with 3 children,
    // one of them expanded with 2 of its own, gives 1 + 3 + 2 = 6.
    int count = 0;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < treeController()->rowCount(parent); ++row) {
            const QModelIndex index = treeController()->index(row, 0, parent);
            ++count;
            if (outline()->isExpanded(index))
                walk(index);
        }
    };
    walk({});
    return count;
}

// The reverse of rowForIndex(): walks the visible rows from top to bottom and stops at the wanted
// one. A negative number or one past the last row gives an invalid index.
QModelIndex QMRTreeViewController::indexAtRow(int wanted) const
{
    if (wanted < 0)
        return {};
    int count = 0;
    QModelIndex found;
    std::function<bool(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < treeController()->rowCount(parent); ++row) {
            const QModelIndex index = treeController()->index(row, 0, parent);
            // The count is raised after the comparison, so a row is numbered before its children.
            // With G expanded over A and B, and A expanded over A1, the numbers are G 0, A 1, A1 2
            // and B 3.
            if (count++ == wanted) {
                found = index;
                return true;
            }
            if (outline()->isExpanded(index) && walk(index))
                return true;
        }
        return false;
    };
    walk({});
    return found;
}

// Gives -1 for an invalid index and for one below a collapsed row. The number holds only until
// something is expanded, collapsed or rearranged: with G over A and B, and A over A1, collapsing A
// moves B from 3 to 2 and leaves A1 without a number.
int QMRTreeViewController::rowForIndex(const QModelIndex &wanted) const
{
    if (!wanted.isValid())
        return -1;
    int count = 0;
    int found = -1;
    std::function<bool(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < treeController()->rowCount(parent); ++row) {
            const QModelIndex index = treeController()->index(row, 0, parent);
            if (index == wanted) {
                found = count;
                return true;
            }
            ++count;
            if (outline()->isExpanded(index) && walk(index))
                return true;
        }
        return false;
    };
    walk({});
    return found;
}

// Null when the row does not exist, since an invalid index leads to no node.
QMRTreeViewController::Node QMRTreeViewController::nodeAtRow(int row) const
{
    return asCat(treeController()->nodePtrAt(indexAtRow(row)));
}

QMRTreeViewController::Node QMRTreeViewController::selectedNode() const
{
    const QModelIndexList selected = outline()->selectionModel()->selectedIndexes();
    // The view allows a single selected row, so the first index is the whole selection.
    return selected.isEmpty() ? nullptr : asCat(treeController()->nodePtrAt(selected.first()));
}

QModelIndex QMRTreeViewController::indexOfNode(const QMRCatTreeItem *node) const
{
    return treeController()->indexOfNode(node);
}

// Leaves the selection alone when the node is not in the model, so a new node can only be selected
// after the model has been rearranged.
void QMRTreeViewController::selectNode(const QMRCatTreeItem *node)
{
    const QModelIndex index = indexOfNode(node);
    if (!index.isValid())
        return;
    outline()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // Moves the current index along, so that the arrow keys go on from this row; NoUpdate keeps
    // this second call from touching the selection.
    outline()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// Gives a node only while the view is handling a click or a context menu. Code that runs later,
// such as the answer to an alert, must have taken the node beforehand.
QMRBaseTreeItem::Ptr QMRTreeViewController::outlineClickedTreeNode() const
{
    const QModelIndex clicked = outline()->clickedIndex();
    return clicked.isValid() ? treeController()->nodePtrAt(clicked) : nullptr;
}

QMRTreeViewController::Node QMRTreeViewController::clickedCatNode() const
{
    return asCat(outlineClickedTreeNode());
}

// ---------------------------------------------------------------------------------------------
// Selection and clicks

void QMRTreeViewController::announce(const Node &node)
{
    if (!node)
        return;
    // Tags and categories are announced under different names. The tag message also carries
    // inCatUUID, here 0.
    if (node->catType == QMRBaseTreeItem::CatTypeTag)
        center().post(kQMRTreeViewControllerSelectionTagDidChangeNotification, this,
                      {{QStringLiteral("uuid"), node->uuid}, {QStringLiteral("inCatUUID"), qint32(0)}});
    else
        center().post(kQMRTreeViewControllerSelectionDidChangeNotification, this, {{QStringLiteral("uuid"), node->uuid}});
}

void QMRTreeViewController::outlineViewSelectionDidChange()
{
    const Node node = selectedNode();
    // An empty selection is not announced and leaves the last row remembered. A refresh that
    // clears the selection and then restores the same row thus causes no new announcement.
    if (!node)
        return;
    const int row = rowForIndex(indexOfNode(node.get()));
    if (row == m_lastAnnouncedRow)
        return;
    // Recorded before the save starts and not when it ends, because the rowClicked of the same
    // press follows at once and must find the row already taken.
    m_lastAnnouncedRow = row;
    QPointer<QMRTreeViewController> weak(this);
    // Open documents are saved before listeners hear of the new selection. The lambda holds its
    // own reference to the node, which keeps it alive until the save completes.
    m_window.saveAllLibraryDocumentWithCompletion([weak, node](const auto &) {
        if (weak)
            weak->announce(node);
    });
}

// Comes after the selection handler for the same press, so it acts only when that one did not
// record this row. It announces at once, without saving first.
void QMRTreeViewController::outlineViewDoClickActionWithRow(int row)
{
    if (row == -1 || row == m_lastAnnouncedRow)
        return;
    m_lastAnnouncedRow = row;
    const Node node = nodeAtRow(row);
    // A group row is recorded as the last row but is not announced.
    if (node && node->catType != QMRBaseTreeItem::CatTypeGroup)
        announce(node);
}

void QMRTreeViewController::outlineViewDidDoubleClickAction(const QModelIndex &index)
{
    outline()->toggleItem(index);
}

// ---------------------------------------------------------------------------------------------
// Context menu

void QMRTreeViewController::addMenuItem(QMenu *menu, const QString &title, std::function<void()> action, bool enabled)
{
    // A "&" of a title is text, not a keyboard marker.
    QAction *item = menu->addAction(localizedString(title).replace(QLatin1Char('&'), QLatin1String("&&")));
    // The object name keeps the untranslated title, so an item can be recognised whatever the
    // language; contextMenuTitles() reads it back.
    item->setObjectName(title);
    item->setEnabled(enabled);
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
}

void QMRTreeViewController::addTreeCommand(QMenu *menu, const QString &title, bool isSiteItem)
{
    // The node is taken while the menu is being built and travels with the action, so the command
    // gets the node its enabled state was worked out for.
    const Node node = clickedCatNode();
    auto &services = LibraryWindowServices::shared();
    bool enabled = bool(services.treeNodeCommand);
    // Site commands need a second hook that approves this title for this node; without that hook
    // they stay disabled. Other commands only need the command hook.
    if (enabled && isSiteItem)
        enabled = services.isTreeNodeCommandEnabled && services.isTreeNodeCommandEnabled(title, node);
    addMenuItem(menu, title, [this, title, node] {
        // The hook is looked up again when the item is chosen, so one that was removed in the
        // meantime is not called.
        if (auto &hook = LibraryWindowServices::shared().treeNodeCommand)
            hook(&m_window, title, node);
    }, enabled);
}

void QMRTreeViewController::menuNeedsUpdate(const QModelIndex &clicked)
{
    if (!clicked.isValid())
        return;
    const Node node = asCat(treeController()->nodePtrAt(clicked));
    if (!node)
        return;
    // The same menu object is reused, so the items of the previous row have to go before the new
    // ones are added.
    m_menu->clear();
    QMenu *menu = m_menu;
    // The export block shared by several kinds of row. Passing false leaves out Epub and PDF and
    // keeps the Markdown export.
    auto exportItems = [&](bool withEpubAndPdf) {
        addMenuItem(menu, QStringLiteral("Import Files To Library..."), [this] { importFilesToLibraryMenuAction(); });
        if (withEpubAndPdf) {
            addTreeCommand(menu, QStringLiteral("Export as Epub..."), false);
            addTreeCommand(menu, QStringLiteral("Export as PDF..."), false);
        }
        addTreeCommand(menu, QStringLiteral("Export as Markdown..."), false);
    };
    switch (node->catType) {
    case QMRBaseTreeItem::CatTypeGroup:
        addMenuItem(menu, QStringLiteral("New General Category"), [this] { newTopCategoryIsStaticSite(false); });
        addMenuItem(menu, QStringLiteral("New Static Site Category"), [this] { newTopCategoryIsStaticSite(true); });
        addMenuItem(menu, QStringLiteral("New Document"), [this] { newDocumentMenuAction(); });
        break;
    case QMRBaseTreeItem::CatTypeTrash:
        addMenuItem(menu, QStringLiteral("Empty Trash..."), [this] { emptyTrashAction(); });
        break;
    case QMRBaseTreeItem::CatTypeInbox:
    case QMRBaseTreeItem::CatTypeUncategorised:
    case QMRBaseTreeItem::CatTypeRecent:
        addMenuItem(menu, QStringLiteral("New Document"), [this] { newDocumentMenuAction(); });
        menu->addSeparator();
        exportItems(false);
        if (node->catType == QMRBaseTreeItem::CatTypeRecent) {
            menu->addSeparator();
            addMenuItem(menu, QStringLiteral("Empty Recent Use Record..."), [this] { emptyRecentUseRecordAction(); });
        }
        break;
    case QMRBaseTreeItem::CatTypeTag:
        addMenuItem(menu, QStringLiteral("Edit"), [this] { settingCatButtonAction(); });
        addMenuItem(menu, QStringLiteral("New Document"), [this] { newDocumentMenuAction(); });
        menu->addSeparator();
        exportItems(true);
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("Delete"), [this] { deleteCategoryMenuAction(); });
        break;
    // Takes every kind not named above, the site, general and subcategories among them.
    default:
        addMenuItem(menu, QStringLiteral("Edit"), [this] { settingCatButtonAction(); });
        addMenuItem(menu, QStringLiteral("Change Icon"), [this] { settingCatIconAction(); });
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("New Document"), [this] { newDocumentMenuAction(); });
        addMenuItem(menu, QStringLiteral("New Category"), [this] { newCategoryMenuAction(); });
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("Search this Category"), [this] { searchThisCategoryAction(); },
                    bool(LibraryWindowServices::shared().searchLibraryWithCatName));
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("Expand All"), [this] { expandAllAction(); });
        addMenuItem(menu, QStringLiteral("Collapse All"), [this] { collapseAllAction(); });
        menu->addSeparator();
        exportItems(true);
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("Delete"), [this] { deleteCategoryMenuAction(); });
        menu->addSeparator();
        // Added for every row that gets here; addTreeCommand() greys out those that do not apply.
        // The titles go to the hook as written, and only the visible text has its "&" doubled.
        for (const char *title : {"Build Site", "Preview Site...", "Build & Preview Site...", "Clear & Rebuild Site",
                                  "Open Build Path in Finder...", "Execute the Publish Script..."})
            addTreeCommand(menu, QString::fromLatin1(title), true);
        break;
    }
}

// Lists the menu as it was last built, with untranslated titles and "-" for a separator.
QStringList QMRTreeViewController::contextMenuTitles() const
{
    QStringList titles;
    for (const QAction *action : m_menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return titles;
}

// ---------------------------------------------------------------------------------------------
// Categories

void QMRTreeViewController::insertCategory(const Node &parent, qint64 pid, const QString &nameKey, qint64 catType,
                                           qint64 sort)
{
    const auto manager = dbManager();
    if (!manager || !parent)
        return;
    QMRDBCat cat;
    cat.uuid = QMRCommon::nowDateUUID();
    cat.pid = pid;
    cat.name = localizedString(nameKey);
    cat.catType = qint32(catType);
    cat.sort = sort;
    manager->insertItemDBCat(cat);
    // The node is built from what the database returns. If the insert left no row, the function
    // ends here and the tree is unchanged.
    const auto stored = manager->itemDBCatWithUUID(cat.uuid);
    if (!stored)
        return;
    Node node = nodeWithDBCat(*stored, parent->libName);
    // The link to the parent must be set by hand; deleteCategoryMenuAction() later follows it to
    // find the list to remove the node from.
    node->parent = parent;
    // Children of a group row start again at level 0, others lie one below their parent: under a
    // parent of level 1 the new node gets 2.
    node->level = parent->catType == QMRBaseTreeItem::CatTypeGroup ? 0 : parent->level + 1;
    parent->children.append(node);
    // The model has to take in the new node before the calls below, since indexOfNode() finds
    // nothing for a node it does not know yet.
    center().post(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification);
    if (parent->catType != QMRBaseTreeItem::CatTypeGroup)
        outline()->expand(indexOfNode(parent.get()));
    // Clearing alone announces nothing; the selection made next is what reports the new category.
    outline()->selectionModel()->clearSelection();
    selectNode(node.get());
    settingCatWithTreeNode(node);
}

void QMRTreeViewController::newTopCategoryIsStaticSite(bool isStaticSite)
{
    const Node root = m_treeData.root();
    if (!root)
        return;
    const Node last = lastSortedChild(*root);
    // Top categories are stored with parent id 0, though their node hangs below the root. A last
    // sort of 7 gives 8, and an empty library starts at 1.
    insertCategory(root, 0, QStringLiteral("Category"),
                   isStaticSite ? QMRBaseTreeItem::CatTypeSite : QMRBaseTreeItem::CatTypeGeneral,
                   (last ? last->sort : 0) + 1);
}

void QMRTreeViewController::newCategoryWithTreeNode(const Node &parent)
{
    // Also catches a null parent, which is what newCategoryInSelectedCat() passes when nothing is
    // selected.
    if (!parent || !isCategoryKind(parent->catType)) {
        showAlert(localizedString("Please select parent category !"), QString(), false, {});
        return;
    }
    const Node last = lastSortedChild(*parent);
    // The first subcategory gets sort 20; later ones follow the highest, so 24 leads to 25.
    insertCategory(parent, parent->uuid, QStringLiteral("Untitled"), QMRBaseTreeItem::CatTypeSub,
                   last ? last->sort + 1 : 20);
}

// Without a clicked category node the command creates a general category at the top level.
void QMRTreeViewController::newCategoryMenuAction()
{
    if (const Node node = clickedCatNode())
        newCategoryWithTreeNode(node);
    else
        newTopCategoryIsStaticSite(false);
}

void QMRTreeViewController::newCategoryInSelectedCat()
{
    newCategoryWithTreeNode(selectedNode());
}

void QMRTreeViewController::deleteCategoryMenuAction()
{
    // Taken now, because the view may have dropped its clicked row by the time the question is
    // answered.
    const Node node = clickedCatNode();
    if (!node)
        return;
    if (!checkCatTypeIsDBCatItem(node->catType)) {
        showAlert(localizedString("Please select a category !"), QString(), false, {});
        return;
    }
    const bool isTag = node->catType == QMRBaseTreeItem::CatTypeTag;
    QPointer<QMRTreeViewController> weak(this);
    showAlert(localizedString("Delete"), localizedString(isTag ? "libraryDeleteTagNote" : "libraryDeleteCategoryNote"),
              true, [weak, node, isTag](bool ok) {
                  if (!ok || !weak)
                      return;
                  // Fetched after the answer, so the deletion runs on the library the window has
                  // then. Having no manager counts as a failed deletion.
                  const auto manager = weak->dbManager();
                  const bool deleted = manager && (isTag ? manager->deleteDBTag(node->uuid)
                                                         : manager->deleteDBCatAndAllChildItem(node->uuid));
                  if (!deleted) {
                      // The node stays: the library still has it.
                      weak->showAlert(localizedString("Error:"),
                                      localizedString("The category could not be deleted from the library."), false, {});
                      return;
                  }
                  const Node parent = node->parent.lock();
                  if (!parent)
                      return;
                  // Reached only once the database has deleted the entry, so a failure leaves the
                  // tree untouched. The child is matched by address, not by name or id.
                  parent->children.removeIf([&](const QMRBaseTreeItem::Ptr &child) { return child.get() == node.get(); });
                  weak->treeController()->rearrange();
                  const auto sorted = parent->sortedChildren();
                  weak->outline()->selectionModel()->clearSelection();
                  // The selection moves to the first remaining sibling in sort order, or to the
                  // parent when the last child is gone.
                  weak->selectNode(sorted.isEmpty() ? parent.get() : asCat(sorted.first()).get());
              });
}

void QMRTreeViewController::searchThisCategoryAction()
{
    const Node node = clickedCatNode();
    const auto manager = dbManager();
    auto &hook = LibraryWindowServices::shared().searchLibraryWithCatName;
    if (!node || !manager || !hook)
        return;
    // The search covers the category itself and those the database lists below it, so the clicked
    // id comes first and the others follow.
    QList<qint64> ids{node->uuid};
    for (const auto &cat : manager->allDBCatChildItemsWidthCatUUID(node->uuid))
        ids.append(cat->uuid);
    hook(node->name, ids);
}

void QMRTreeViewController::expandAllAction()
{
    const QModelIndex index = outline()->clickedIndex();
    if (index.isValid())
        outline()->expandRecursively(index);
}

void QMRTreeViewController::collapseAllAction()
{
    const QModelIndex index = outline()->clickedIndex();
    if (!index.isValid())
        return;
    // The check is needed because toggleItem() works both ways: on a collapsed row it would expand
    // the whole subtree instead.
    if (outline()->isExpanded(index))
        outline()->toggleItem(index, true);
}

void QMRTreeViewController::emptyTrashAction()
{
    m_window.emptyTrashAction(this);
}

void QMRTreeViewController::emptyRecentUseRecordAction()
{
    if (const auto recent = LibraryWindowServices::shared().recentDocuments)
        recent->removeAllItems();
    // The count on the node is cleared by hand before the change is posted, so that a refresh in
    // response already draws 0.
    if (const Node node = m_treeData.recentCatTreeItem())
        node->itemCount = 0;
    center().post(kQMRLibraryArticleCategoryDidChangeNotification);
    m_window.fetchAndReloadListData();
}

void QMRTreeViewController::newDocumentMenuAction()
{
    m_window.newDocument(this);
}

void QMRTreeViewController::importFilesToLibraryMenuAction()
{
    m_window.importToLibrary(this);
}

void QMRTreeViewController::settingCatButtonAction()
{
    Node node = clickedCatNode();
    // The clicked row goes before the selected one, so a context menu on another row edits that
    // row. Outside a click the selection is used.
    if (!node)
        node = selectedNode();
    if (node)
        settingCatWithTreeNode(node);
}

void QMRTreeViewController::settingCatWithTreeNode(const Node &node)
{
    if (!node || !LibraryTreeData::checkCatTypeIsEditable(node->catType))
        return;
    // Tags have a popover of their own, created on first use and then reused; every other editable
    // kind goes to the window's hook, and nothing opens if none is set.
    if (node->catType == QMRBaseTreeItem::CatTypeTag) {
        if (!m_tagEdit)
            m_tagEdit = new QMRTagEditViewController([this] { return dbManager(); }, center(), outline());
        m_tagEdit->setCatData(node);
        m_tagEdit->showBelow(outline()->viewport(), outline()->visualRect(indexOfNode(node.get())));
        return;
    }
    if (auto &hook = LibraryWindowServices::shared().settingCatWithTreeNode)
        hook(&m_window, node, outline()->viewport(), outline()->visualRect(indexOfNode(node.get())));
}

void QMRTreeViewController::settingCatNameWithTreeNode(const Node &node)
{
    if (!node || node->catType == QMRBaseTreeItem::CatTypeTag || !LibraryTreeData::checkCatTypeIsEditable(node->catType))
        return;
    if (!m_catNameEdit) {
        m_catNameEdit = new CategoryNameViewController([this] { return dbManager(); }, center(), outline());
        // The callback is stored in the popover, so it holds a guarded pointer and does nothing
        // once this controller is gone.
        QPointer<QMRTreeViewController> self(this);
        m_catNameEdit->showEditIconVC = [self](const Node &edited) {
            if (self)
                self->settingCatIconWithTreeNode(edited);
        };
    }
    // Set at every call, because the popover is reused and would otherwise still show the category
    // of the previous time.
    m_catNameEdit->setWinCtl(&m_window);
    m_catNameEdit->setCatData(node);
    m_catNameEdit->showBelow(outline()->viewport(), outline()->visualRect(indexOfNode(node.get())));
}

void QMRTreeViewController::settingCatIconAction()
{
    Node node = clickedCatNode();
    if (!node)
        node = selectedNode();
    settingCatIconWithTreeNode(node);
}

void QMRTreeViewController::settingCatIconWithTreeNode(const Node &node)
{
    // Categories only: a tag's row shows the tag image.
    if (!node || node->catType == QMRBaseTreeItem::CatTypeTag || !LibraryTreeData::checkCatTypeIsEditable(node->catType))
        return;
    if (!m_showEditIconVC)
        m_showEditIconVC = new QMRCatEditIconViewController([this] { return dbManager(); }, center(), outline());
    m_showEditIconVC->setWinCtl(&m_window);
    m_showEditIconVC->setCatData(node);
    m_showEditIconVC->showBelow(outline()->viewport(), outline()->visualRect(indexOfNode(node.get())));
}

void QMRTreeViewController::switchCatsAndTagsAction()
{
    if (QMenu *menu = m_window.getLibraryTagsMenu())
        menu->popup(switchCatsAndTagsButton()->mapToGlobal(QPoint(0, switchCatsAndTagsButton()->height())));
}

// ---------------------------------------------------------------------------------------------
// Refreshes

void QMRTreeViewController::treeViewControllerReloadOutlineViewNotification()
{
    // Rows are remembered as numbers, because rearranging the model can invalidate the indexes.
    QList<int> rows;
    for (const QModelIndex &index : outline()->selectionModel()->selectedIndexes())
        rows.append(rowForIndex(index));
    const int scroll = outline()->verticalScrollBar()->value();
    treeController()->rearrange();
    treeController()->refreshAllRows();
    outline()->verticalScrollBar()->setValue(scroll);
    // Sorting puts the largest number last, so a single comparison shows whether all remembered
    // rows still exist.
    std::sort(rows.begin(), rows.end());
    // Falls back to row 1 if nothing was selected or the tree became too short: with 6 rows left
    // the numbers run from 0 to 5, so a remembered 6 no longer fits.
    if (rows.isEmpty() || rows.last() >= numberOfRows()) {
        outline()->selectionModel()->select(indexAtRow(1), QItemSelectionModel::ClearAndSelect);
    } else {
        QItemSelection selection;
        for (int row : rows)
            selection.select(indexAtRow(row), indexAtRow(row));
        outline()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
}

void QMRTreeViewController::treeViewControllerRearrangeObjectsNotification(bool reselect)
{
    const QModelIndexList selected = outline()->selectionModel()->selectedIndexes();
    // The row number is read before the rearrangement; afterwards the old index may no longer be
    // valid.
    const int row = selected.isEmpty() ? -1 : rowForIndex(selected.first());
    const int scroll = outline()->verticalScrollBar()->value();
    treeController()->rearrange();
    treeController()->refreshAllRows();
    outline()->verticalScrollBar()->setValue(scroll);
    if (row >= 0 && reselect)
        outline()->selectionModel()->select(indexAtRow(row), QItemSelectionModel::ClearAndSelect);
}

void QMRTreeViewController::catTreeItemCoutDidChangeNotification()
{
    const QModelIndexList selected = outline()->selectionModel()->selectedIndexes();
    const int row = selected.isEmpty() ? -1 : rowForIndex(selected.first());
    // Remembers which widget of the window has the focus, so that someone typing elsewhere does
    // not lose it when counts are refreshed.
    QWidget *focus = window() ? window()->focusWidget() : nullptr;
    const int scroll = outline()->verticalScrollBar()->value();
    treeController()->rearrange();
    treeController()->refreshAllRows();
    if (focus)
        focus->setFocus();
    outline()->verticalScrollBar()->setValue(scroll);
    const QModelIndexList now = outline()->selectionModel()->selectedIndexes();
    const int nowRow = now.isEmpty() ? -1 : rowForIndex(now.first());
    // The selection is only touched when its row has changed, so a plain count update does not
    // cause another selection change.
    if (row >= 0 && nowRow != row)
        outline()->selectionModel()->select(indexAtRow(row), QItemSelectionModel::ClearAndSelect);
}

// ---------------------------------------------------------------------------------------------
// Reveal

void QMRTreeViewController::selectedTheCategoryWithNode(const Node &node, qint64 artUUID)
{
    const QModelIndex index = indexOfNode(node.get());
    if (index.isValid()) {
        outline()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        outline()->scrollTo(index);
    }
    // The document is requested from the list even when the category has no row in the tree.
    m_window.selectedAndMoveToListItemWithDocUUID(artUUID);
}

bool QMRTreeViewController::revealCategory(const Node &node, qint64 catUUID, qint64 artUUID)
{
    for (const Node &child : node->catChildren()) {
        if (child->uuid == catUUID) {
            selectedTheCategoryWithNode(child, artUUID);
            return true;
        }
        bool holds = false;
        // Asks whether the wanted category lies somewhere below this child. Branches without it
        // are skipped and keep their expanded state.
        QMRDBManager::checkTheCatUUID(catUUID, child, &holds);
        if (!holds)
            continue;
        const QModelIndex index = indexOfNode(child.get());
        // Each ancestor is opened on the way down, before the target is selected. For C in A > B >
        // C, first A and then B expand, so C is a visible row with a number when the selection
        // handler asks for it.
        if (index.isValid() && !outline()->isExpanded(index))
            outline()->expand(index);
        if (revealCategory(child, catUUID, artUUID))
            return true;
    }
    return false;
}

void QMRTreeViewController::revealFileNavigatorWithURL(const QUrl &url)
{
    const auto manager = dbManager();
    const Node root = m_treeData.root();
    if (!manager || !root)
        return;
    // The file's base name is the document's id: "1234.md" gives 1234. A name that is not a number
    // gives 0, and the search ends below if no document has that id.
    const qint64 uuid = QFileInfo(url.toLocalFile()).completeBaseName().toLongLong();
    const auto article = manager->itemDBArticleWithUUID(uuid);
    if (!article)
        return;
    // One of these two is filled in: kind for a fixed row such as Trash or Uncategorised, catUUID
    // for an ordinary category. A kind of 0 means that the category decides.
    qint64 kind = 0;
    qint64 catUUID = 0;
    if (article->state == 1) {
        const QList<qint64> cats = manager->articleCatsIIDSByArticleUUID(uuid);
        if (cats.isEmpty())
            kind = QMRBaseTreeItem::CatTypeUncategorised;
        else
            catUUID = cats.first();
    } else {
        kind = QMRBaseTreeItem::CatTypeTrash;
    }
    if (kind) {
        // Fixed rows are looked for only among the direct children of the root, so no branch has
        // to be expanded on the way.
        for (const Node &child : root->catChildren())
            if (child->catType == kind) {
                selectedTheCategoryWithNode(child, uuid);
                return;
            }
        return;
    }
    revealCategory(root, catUUID, uuid);
}
