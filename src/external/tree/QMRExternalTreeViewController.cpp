/*
 * Drives the tree of external folders: it turns clicks, keys, context menu choices and drops into
 * file operations, tree updates and notifications. Menu actions work on the node remembered when
 * the menu was built, or on the selection if there is none. Changes on disk come first, then the
 * model is updated, then a rearrange notice is posted. Dialogs and work on open documents go
 * through replaceable hooks, and preference changes come back through an observer. Opening by
 * click or double click may wait for a file to be fetched, so those callbacks check that the
 * controller still exists.
 */
#include "external/tree/QMRExternalTreeViewController.h"

#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/ExternalTreePane.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/CloudFileCoordinator.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/ExternalTreePopover.h"
#include "external/tree/ExternalTreeRowDelegate.h"
#include "external/tree/ExternalTreeSortProxyModel.h"
#include "external/tree/FilePreviewPanel.h"
#include "external/tree/QMRExternalTopCatFloderViewController.h"
#include "external/tree/QMRExternalTopCatViewController.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRCustomOutlineView.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "window/QMREditorWrapViewController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMimeData>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

using velto::platform::localizedString;
using Ptr = QMRExternalCategoryItem::Ptr;

namespace {

// Marks a separator in the title lists; buildMenu() adds a line for it instead of an action.
const QString kSeparator = QStringLiteral("-");

// Accepts null and answers false for it. Groups, files and sites do not count as folders here.
bool isFolderNode(const Ptr &node)
{
    return node
        && (node->catType == QMRBaseTreeItem::CatTypeGeneral || node->catType == QMRBaseTreeItem::CatTypeSub);
}

// Blocks until the dialog is closed. Cancel gives nullopt, while OK on an emptied field gives an
// empty string, so callers can tell the two apart.
std::optional<QString> promptWithDialog(QWidget *parent, const QString &title, const QString &message,
                                        const QString &text)
{
    QDialog dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(message, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *field = new QLineEdit(text, &dialog);
    field->setFixedSize(300, 24);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // With the suggestion selected, typing replaces it at once.
    field->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace

// Installs default hooks, connects the outline view and applies the stored preferences once; the
// observer registered at the end handles only later changes.
QMRExternalTreeViewController::QMRExternalTreeViewController(ExternalTreePane &pane, ExternalFolders &folders,
                                                             MyPreferences &prfs,
                                                             velto::platform::NotificationCenter &center,
                                                             QObject *parent)
    : QObject(parent)
    , m_pane(pane)
    , m_folders(folders)
    , m_prfs(prfs)
    , m_center(center)
{
    m_menu = new QMenu(&m_pane);
    m_menu->setObjectName(QStringLiteral("rightClickMenuDefault"));
    QMRCustomOutlineView *outline = m_pane.outline();
    outline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outline, &QWidget::customContextMenuRequested, this, &QMRExternalTreeViewController::menuRequested);
    // Today's date comes from a hook because it ends up in suggested names and is passed on when a
    // document is created.
    m_hooks.today = [] { return QDate::currentDate(); };
    m_hooks.promptName = [this](const QString &title, const QString &message, const QString &text) {
        return promptWithDialog(m_pane.window(), title, message, text);
    };
    m_hooks.confirm = [this](const QString &message) {
        // The callback writes to this local by reference, so it has to run before
        // showAlertWithTitle() returns. Without a choice the answer stays false.
        bool ok = false;
        QMRCommon::showAlertWithTitle(localizedString("Info:"), message, nullptr, true, [&ok](bool chosen) { ok = chosen; });
        return ok;
    };
    m_hooks.showError = [this](const QString &message) {
        QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, m_pane.window());
    };
    m_coordinator = std::make_unique<CloudFileCoordinator>();

    ExternalTreeOutlineView *view = m_pane.outline();
    // Holding Alt applies the expand or collapse to the folders below the clicked one as well.
    connect(view, &ExternalTreeOutlineView::rowClicked, this, [this](const QModelIndex &index, Qt::KeyboardModifiers modifiers) {
        outlineViewDoClickActionWithIndex(index, modifiers & Qt::AltModifier);
    });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { outlineViewDidDoubleClickAction(); });
    connect(view, &ExternalTreeOutlineView::enterPressed, this, [this] { outlineViewEnterKeyDidPress(); });
    // The same handler serves both phases of a drop: with check set it only tells whether the drop
    // is acceptable, otherwise it carries it out.
    m_pane.proxy()->setDropHandler([this](const QMimeData *data, QMRExternalCategoryItem *target, int row, bool check) {
        return handleDrop(data, target, row, check);
    });
    // Animates the busy marks of files being fetched. It is only set up here;
    // coordinatorFileWithPath() starts it and stops it again.
    m_busyTimer = new QTimer(this);
    m_busyTimer->setInterval(80);
    connect(m_busyTimer, &QTimer::timeout, this, [this] {
        m_pane.rowDelegate()->advanceBusyMark();
        // Advancing the mark changes only the delegate's state, so the viewport has to be
        // repainted to show it.
        m_pane.outline()->viewport()->update();
    });

    // The add button's menu.
    auto *addMenu = new QMenu(QStringLiteral("add"), &m_pane);
    connect(addMenu->addAction(localizedString("Add External Folder...")), &QAction::triggered, this,
            [this] { addExternalSource(); });
    m_pane.addButton()->setMenu(addMenu);
    m_pane.setDarkTheme(m_prfs.isDarkThemes());

    m_pane.proxy()->setSortType(quint64(m_prfs.externalModeSortType()));
    m_pane.setContentFixedWidth(m_prfs.isExternalTreeContentFixedWidth());
    m_observers.emplace_back(m_center, m_center.addObserver(QString(kQMRPreferencesDidChangeNotification), nullptr,
                                                            [this](const velto::platform::Notification &n) {
        preferencesDidChange(n.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString());
    }));
}

void QMRExternalTreeViewController::addExternalSource()
{
    const QString folder = QFileDialog::getExistingDirectory(m_pane.window(), localizedString("Choose"));
    // An empty path means the chooser was cancelled.
    if (!folder.isEmpty())
        addExternalSourcePaths({folder});
}

// The path by which a sort order or scrollbar choice from the menu reaches the view: the action
// only sets the preference, and the change notice ends here. Other keys are ignored.
void QMRExternalTreeViewController::preferencesDidChange(const QString &key)
{
    if (key == MyPreferencesKey::externalModeSortType)
        m_pane.proxy()->setSortType(quint64(m_prfs.externalModeSortType()));
    else if (key == MyPreferencesKey::isExternalTreeContentFixedWidth)
        m_pane.setContentFixedWidth(m_prfs.isExternalTreeContentFixedWidth());
    else if (key == MyPreferencesKey::isDarkThemes) {
        m_pane.setDarkTheme(m_prfs.isDarkThemes());
        m_pane.outline()->viewport()->update();
    }
}

QMRExternalTreeViewController::~QMRExternalTreeViewController()
{
    *m_alive = false;
    // The panel was created with the pane's window rather than with this object, so it has to be
    // deleted here. Deleting is harmless if no preview was ever shown.
    delete m_previewPanel.data();
}

// Turns the model's raw pointer into a shared one, so the node outlives a reload of the tree while
// the caller works with it. An index without a node gives null.
Ptr QMRExternalTreeViewController::nodeAt(const QModelIndex &index) const
{
    QMRExternalCategoryItem *node = m_pane.nodeForViewIndex(index);
    return node ? node->shared_from_this() : Ptr();
}

void QMRExternalTreeViewController::postRearrange(const QVariantMap &userInfo)
{
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr, userInfo);
}

// Lists the titles for the node's kind, in menu order. buildMenu() picks the action by comparing
// these same localized titles, so a title added here also needs a branch there, or its menu item
// does nothing.
QStringList QMRExternalTreeViewController::menuTitlesForNode(const Ptr &node) const
{
    if (!node)
        return {};
    QStringList sort = {kSeparator};
    sort += QMRExternalTopCatViewController::orderListItemsOrderedArray();
    if (node->catType == QMRBaseTreeItem::CatTypeGroup) {
        // The iCloud group is recognized by the start of its path, and it offers a new folder
        // instead of adding an external one.
        if (node->fullPath().startsWith(QLatin1String("iCloud")))
            return {localizedString("New Folder")};
        return {localizedString("Add External Folder...")};
    }
    if (node->catType == QMRBaseTreeItem::CatTypeExternalFile) {
        return QStringList{localizedString("Rename"), localizedString("Open In New Tab"),
                           localizedString("Open in New Window"), kSeparator,
                           localizedString("Do not use horizontal scrollbar")}
             + sort
             + QStringList{kSeparator, localizedString("Move to Trash"), kSeparator,
                           localizedString("Show in File Manager")};
    }
    // Only a top folder outside iCloud is removed from the list rather than trashed; deleteNodes()
    // draws the same line, and the wording has to agree with it.
    const bool isSourceTop = node->catType == QMRBaseTreeItem::CatTypeGeneral
                          && node->folderType() != QMRExternalCategoryItem::FolderTypeICloudFolder;
    return QStringList{localizedString("Edit"), localizedString("New Document"),
                       localizedString("New TextBundle Document"), localizedString("New Folder"), kSeparator,
                       localizedString("Search this Folder"), localizedString("Clear Unreferenced Images..."),
                       kSeparator, localizedString("Refresh"), localizedString("Do not use horizontal scrollbar"),
                       kSeparator, localizedString("Expand All"), localizedString("Collapse All")}
         + sort
         + QStringList{kSeparator,
                       isSourceTop ? localizedString("Remove the External Folder") : localizedString("Move to Trash"),
                       kSeparator, localizedString("Show in File Manager")};
}

// Rebuilds the menu for a node and remembers that node for the actions, which look it up when they
// are triggered and not now.
void QMRExternalTreeViewController::buildMenu(QMenu &menu, const Ptr &node)
{
    if (!node)
        return; // below the rows: the last menu stays
    m_currentClickNode = node;
    menu.clear();
    const QStringList sortTitles = QMRExternalTopCatViewController::orderListItemsOrderedArray();
    const qint64 sortType = m_prfs.externalModeSortType();
    bool checkedOne = false;
    QList<QAction *> sortActions;
    for (const QString &title : menuTitlesForNode(node)) {
        if (title == kSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(title);
        if (sortTitles.contains(title)) {
            // The tag is the number stored in the preferences, not the position in the menu: "File
            // Name DESC" is listed third but carries 4.
            const qint64 tag = QMRExternalTopCatViewController::theIntegerByValue(
                title, QMRExternalTopCatViewController::orderListItemsDic());
            action->setData(tag);
            action->setCheckable(true);
            action->setChecked(tag == sortType);
            checkedOne = checkedOne || tag == sortType;
            sortActions << action;
            connect(action, &QAction::triggered, this, [this, tag] { changeSortType(tag); });
            continue;
        }
        if (title == localizedString("Do not use horizontal scrollbar")) {
            action->setCheckable(true);
            action->setChecked(m_prfs.isExternalTreeContentFixedWidth());
            // Flips the preference only; the pane's width follows through preferencesDidChange().
            connect(action, &QAction::triggered, this,
                    [this] { m_prfs.setIsExternalTreeContentFixedWidth(!m_prfs.isExternalTreeContentFixedWidth()); });
        } else if (title == localizedString("Edit") || title == localizedString("Rename")) {
            connect(action, &QAction::triggered, this, [this] { showEditPopover(m_currentClickNode); });
        } else if (title == localizedString("New Document")) {
            connect(action, &QAction::triggered, this, [this] { askNewDocument(false); });
        } else if (title == localizedString("New TextBundle Document")) {
            connect(action, &QAction::triggered, this, [this] { askNewDocument(true); });
        } else if (title == localizedString("New Folder")) {
            connect(action, &QAction::triggered, this, [this] { askNewFolder(); });
        } else if (title == localizedString("Add External Folder...")) {
            connect(action, &QAction::triggered, this, [this] { addExternalSource(); });
        } else if (title == localizedString("Clear Unreferenced Images...")) {
            connect(action, &QAction::triggered, this, [this] {
                const Ptr target = clickedOrSelectedNode();
                if (m_hooks.cleanUnReferenceImages)
                    m_hooks.cleanUnReferenceImages(target ? QUrl::fromLocalFile(target->fullPath()) : QUrl());
            });
        } else if (title == localizedString("Refresh")) {
            connect(action, &QAction::triggered, this, [this] { refresh(clickedOrSelectedNode()); });
        } else if (title == localizedString("Expand All") || title == localizedString("Collapse All")) {
            const bool expand = title == localizedString("Expand All");
            connect(action, &QAction::triggered, this, [this, expand] {
                // Looked up when triggered, because the tree may have changed since the menu was
                // built.
                const QModelIndex index = m_pane.viewIndexForNode(m_currentClickNode.get());
                if (!index.isValid())
                    return;
                if (expand) {
                    m_pane.outline()->expandRecursively(index);
                } else {
                    m_pane.outline()->collapse(index);
                    // Collapsing a row leaves its descendants' expanded state intact, and they
                    // would reappear open the next time. So each level below is collapsed too,
                    // through a function object that can call itself.
                    std::function<void(const QModelIndex &)> collapseBelow = [&](const QModelIndex &parent) {
                        for (int row = 0; row < m_pane.proxy()->rowCount(parent); ++row) {
                            const QModelIndex child = m_pane.proxy()->index(row, 0, parent);
                            m_pane.outline()->collapse(child);
                            collapseBelow(child);
                        }
                    };
                    collapseBelow(index);
                }
            });
        } else if (title == localizedString("Search this Folder")) {
            connect(action, &QAction::triggered, this, [this] {
                const Ptr target = clickedOrSelectedNode();
                if (m_hooks.searchExternalFolder)
                    m_hooks.searchExternalFolder(target ? QUrl::fromLocalFile(target->fullPath()) : QUrl());
            });
        } else if (title == localizedString("Move to Trash") || title == localizedString("Remove the External Folder")) {
            connect(action, &QAction::triggered, this, [this] { askDelete(); });
        } else if (title == localizedString("Show in File Manager")) {
            connect(action, &QAction::triggered, this, [this] { showInFileManager(outlineViewSelectionsItems()); });
        } else if (title == localizedString("Open In New Tab")) {
            connect(action, &QAction::triggered, this, [this] { openInNewTab(outlineViewSelectionsItems()); });
        } else if (title == localizedString("Open in New Window")) {
            connect(action, &QAction::triggered, this, [this] { openInNewWindow(outlineViewSelectionsItems()); });
        }
    }
    // If the stored sort type matches no entry, the first order is shown as checked. Only the mark
    // is set; the preference stays as it is.
    if (!checkedOne && !sortActions.isEmpty())
        sortActions.first()->setChecked(true);
}

// On empty space buildMenu() leaves the previous menu standing, and the remembered node is then
// dropped so that actions using clickedOrSelectedNode() fall back to the selection. Before the
// first build the menu is empty and does not open.
void QMRExternalTreeViewController::menuRequested(const QPoint &pos)
{
    const QModelIndex index = m_pane.outline()->indexAt(pos);
    buildMenu(*m_menu, index.isValid() ? nodeAt(index) : Ptr());
    if (!index.isValid())
        m_currentClickNode.reset();
    if (!m_menu->isEmpty())
        m_menu->popup(m_pane.outline()->viewport()->mapToGlobal(pos));
}

// The right-clicked node wins over the selection; without one, the first selected row counts, and
// without that the result is null.
Ptr QMRExternalTreeViewController::clickedOrSelectedNode() const
{
    if (m_currentClickNode)
        return m_currentClickNode;
    const auto selected = m_pane.outline()->selectionModel() ? m_pane.outline()->selectionModel()->selectedRows()
                                                             : QModelIndexList();
    return selected.isEmpty() ? Ptr() : nodeAt(selected.first());
}

QList<Ptr> QMRExternalTreeViewController::outlineViewSelectionsItems() const
{
    QList<Ptr> nodes;
    if (m_pane.outline()->selectionModel())
        for (const QModelIndex &index : m_pane.outline()->selectionModel()->selectedRows())
            if (const Ptr node = nodeAt(index))
                nodes << node;
    // A click outside the selection acts on the clicked row alone. With A and B selected, a right
    // click on C gives only C, while one on B gives both A and B.
    if (m_currentClickNode && !nodes.contains(m_currentClickNode))
        return {m_currentClickNode};
    return nodes;
}

void QMRExternalTreeViewController::openInNewTab(const QList<Ptr> &nodes)
{
    if (nodes.isEmpty())
        return;
    QVariantList items;
    // Folders in a mixed selection are left out, and the files go out together in one notice.
    for (const Ptr &node : nodes)
        if (node->catType == QMRBaseTreeItem::CatTypeExternalFile)
            items << QVariantMap{{QStringLiteral("path"), node->fullPath()}};
    m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_pane, {{QStringLiteral("items"), items}});
}

void QMRExternalTreeViewController::openInNewWindow(const QList<Ptr> &nodes)
{
    // Calls the hook once per file; folders are skipped, and without a hook nothing happens.
    for (const Ptr &node : nodes)
        if (node->catType == QMRBaseTreeItem::CatTypeExternalFile && m_hooks.openInNewWindow)
            m_hooks.openInNewWindow(QUrl::fromLocalFile(node->fullPath()));
}

// The folder in which something new would be created: the node itself if it is a folder, or the
// parent of a file. An empty result means there is no such place.
QString QMRExternalTreeViewController::nodeFolderPath(const Ptr &node) const
{
    if (!node)
        return {};
    if (node->catType == QMRBaseTreeItem::CatTypeExternalFile) {
        const Ptr parent = node->parentItem();
        return isFolderNode(parent) ? parent->fullPath() : QString();
    }
    return isFolderNode(node) ? node->fullPath() : QString();
}

// Creates the file, reloads its folder in the tree, then asks for it to be opened and the editor
// focused. A failed creation returns before the tree or any document is touched.
ExternalTreeFileOperations::PathResult QMRExternalTreeViewController::newDocument(const Ptr &node, const QString &name,
                                                                                 bool isTextBundle)
{
    const QString folder = nodeFolderPath(node);
    if (folder.isEmpty())
        return {{}, localizedString("If you'd like to create a document, please select a folder first!")};
    // For a file the new document becomes its sibling, so the parent is the node to reload.
    const Ptr target = node->catType == QMRBaseTreeItem::CatTypeExternalFile ? node->parentItem() : node;
    // Taken from the settings of the top folder's source. It stays empty when there is no source,
    // and createNewDocument() gets it like that.
    QString extension;
    if (const Ptr top = ExternalTreeFileOperations::topCatForNode(target))
        if (const auto source = top->rootSource())
            extension = source->settingData().checkedFileExtension();
    const auto result = ExternalTreeFileOperations::createNewDocument(folder, name, extension, isTextBundle,
                                                                      m_hooks.today ? m_hooks.today() : QDate::currentDate());
    if (!result.ok())
        return result;
    m_folders.treeModel().reloadNode(*target);
    postRearrange();
    // Uses the double-click notice, so a new document takes the same route as one opened from the
    // tree.
    m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_pane,
                  {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), result.path}}}}});
    if (m_hooks.focusEditor)
        m_hooks.focusEditor();
    return result;
}

ExternalTreeFileOperations::PathResult QMRExternalTreeViewController::newFolder(const Ptr &node, const QString &name)
{
    // Unlike newDocument(), a file is not accepted in place of its folder.
    if (!isFolderNode(node))
        return {{}, localizedString("Please select a folder first.")};
    const auto result = ExternalTreeFileOperations::createNewFolder(node->fullPath(), name);
    if (!result.ok())
        return result;
    m_folders.treeModel().reloadNode(*node);
    postRearrange();
    return result;
}

// Handles the nodes one by one and collects a message for each failure, so one failing item does
// not stop the rest. The list must not hold null nodes.
QStringList QMRExternalTreeViewController::deleteNodes(const QList<Ptr> &nodes)
{
    QStringList errors;
    for (const Ptr &node : nodes) {
        // Fetched before anything is removed, because the node is taken out of this parent further
        // down.
        const Ptr parent = node->parentItem();
        // A registered top folder is only taken off the list of sources; nothing is moved to the
        // Trash for it.
        if (node->catType == QMRBaseTreeItem::CatTypeGeneral && node->hasRootSource()
            && node->folderType() != QMRExternalCategoryItem::FolderTypeICloudFolder) {
            m_folders.externalSourceItemManager().removeItem(node->rootSource());
            m_folders.externalSourceItemManager().saveItems();
            continue; // the manager's change notice takes the node out of the tree
        }
        // Past this point come sub-folders, files and iCloud folders. Groups, sites and top
        // folders without a source are skipped.
        if (node->catType != QMRBaseTreeItem::CatTypeSub && node->catType != QMRBaseTreeItem::CatTypeExternalFile
            && node->folderType() != QMRExternalCategoryItem::FolderTypeICloudFolder)
            continue;
        const QString path = node->fullPath();
        // Unsaved edits at or below the item are saved first, so the Trash holds them.
        if (m_hooks.saveDocumentsBelow && !m_hooks.saveDocumentsBelow(path)) {
            errors << QFileInfo(path).fileName() + QStringLiteral(": ") + localizedString("an open document could not be saved.");
            continue;
        }
        const auto result = ExternalTreeFileOperations::moveItemToTrash(path);
        if (!result.ok()) {
            errors << QFileInfo(path).fileName() + QStringLiteral(": ") + result.error;
            continue;
        }
        // The row goes only after the move succeeded, so a failed item stays visible in the tree.
        if (parent)
            m_folders.treeModel().removeChild(*parent, node);
        // A trashed file is announced as deleted. For a folder, open documents below it are
        // pointed from the old path to the one in the Trash.
        if (node->catType == QMRBaseTreeItem::CatTypeExternalFile)
            m_center.post(kQMRDocumentFileDidDeleteNotification, nullptr, {{QStringLiteral("path"), path}});
        else if (m_hooks.repointDocuments)
            m_hooks.repointDocuments(path, result.path);
    }
    // Posted once after the loop, even if some items failed, since others may have gone.
    postRearrange({{QStringLiteral("yPos"), 0}});
    return errors;
}

void QMRExternalTreeViewController::showInFileManager(const QList<Ptr> &nodes)
{
    // Group rows and nodes without a path are passed over, as there is nothing to reveal for them.
    for (const Ptr &node : nodes)
        if (node->catType != QMRBaseTreeItem::CatTypeGroup && !node->fullPath().isEmpty())
            velto::platform::Desktop::revealInFileManager(node->fullPath());
}

void QMRExternalTreeViewController::refresh(const Ptr &node)
{
    if (!node)
        return;
    m_folders.treeModel().reloadNode(*node);
    postRearrange();
}

void QMRExternalTreeViewController::changeSortType(qint64 type)
{
    // Sorting itself follows from the preference's change notice, so the view and the stored value
    // cannot drift apart.
    m_prfs.setExternalModeSortType(type);
}

// Checks the whole list before adding anything: if the second of three paths is not a folder, an
// error appears and the first is not added either.
void QMRExternalTreeViewController::addExternalSourcePaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir()) {
            m_hooks.showError(localizedString("Please choose a folder."));
            return;
        }
        if (ExternalTreeFileOperations::isSourceFolderAdded(m_folders, path)) {
            m_hooks.showError(localizedString("Can't add this source because it's already added."));
            return;
        }
    }
    if (ExternalTreeFileOperations::addSourceFolders(m_folders, paths) > 0)
        postRearrange({{QStringLiteral("yPos"), 40}, {QStringLiteral("op"), QStringLiteral("addFolder")}});
}

// Unlike addExternalSourcePaths(), a drop raises no error messages here; the caller gets the
// number of folders added, and nothing is posted for 0.
int QMRExternalTreeViewController::dropFilePaths(const QStringList &paths)
{
    const int added = ExternalTreeFileOperations::addSourceFolders(m_folders, paths);
    if (added > 0)
        postRearrange({{QStringLiteral("yPos"), 0}, {QStringLiteral("op"), QStringLiteral("addFolder")}});
    return added;
}

// Moves one source folder within its own group. Anything else, such as several rows or a folder
// with another parent, is refused with false and changes nothing.
bool QMRExternalTreeViewController::dropReorder(const QList<Ptr> &dragged, const Ptr &target, int childIndex)
{
    if (dragged.size() != 1 || !target || target->folderType() != QMRExternalCategoryItem::FolderTypeFoldersGroup)
        return false;
    const Ptr moved = dragged.first();
    if (moved->folderType() != QMRExternalCategoryItem::FolderTypeSource || moved->parentItem() != target)
        return false;
    const int count = int(target->children().size());
    // Qt reports -1 for a drop on the group itself, which counts as the top. Large values are
    // capped: with 4 children, -1 gives 0, 2 stays 2 and 7 gives 4. The dragged folder is still
    // included in the count.
    const int index = childIndex < 1 ? 0 : std::min(childIndex, count);
    if (!ExternalTreeFileOperations::moveExternalTopCat(m_folders, *target, moved, index))
        return false;
    postRearrange();
    return true;
}

// Chooses the form by kind: settings for a top folder or site, renaming for a sub-folder or file.
// Returns null for groups and null nodes, where no popover opens.
QMRExternalTopCatBaseViewController *QMRExternalTreeViewController::showEditPopover(const Ptr &node)
{
    if (!node || node->catType == QMRBaseTreeItem::CatTypeGroup)
        return nullptr;
    QMRExternalTopCatBaseViewController *content = nullptr;
    if (node->catType == QMRBaseTreeItem::CatTypeGeneral || node->catType == QMRBaseTreeItem::CatTypeSite) {
        auto *settings = new QMRExternalTopCatViewController(m_center);
        settings->setCatData(node);
        content = settings;
    } else if (node->catType == QMRBaseTreeItem::CatTypeSub || node->catType == QMRBaseTreeItem::CatTypeExternalFile) {
        auto *rename = new QMRExternalTopCatFloderViewController(m_center);
        // The hooks are passed by value, so replacing one later does not affect a popover that is
        // already open.
        rename->setDocumentMover(m_hooks.moveDocument);
        rename->setDidRename(m_hooks.repointDocuments);
        rename->setCatData(node);
        content = rename;
    } else {
        return nullptr;
    }
    auto *popover = new ExternalTreePopover(content, m_pane.outline());
    // The popover deletes itself on closing, so callers should not hold on to the returned content
    // beyond that.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The saved settings reach the current document's preview at once.
    connect(popover, &ExternalTreePopover::didClose, this, [this] {
        if (m_hooks.editPopoverDidClose)
            m_hooks.editPopoverDidClose();
    });
    const QModelIndex index = m_pane.viewIndexForNode(node.get());
    const QRect rect = m_pane.outline()->visualRect(index);
    // visualRect() is in viewport coordinates, while the popover is placed on the screen, hence
    // the mapping.
    popover->showBelow(QRect(m_pane.outline()->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    return content;
}

void QMRExternalTreeViewController::askNewDocument(bool isTextBundle)
{
    const Ptr node = clickedOrSelectedNode();
    // Checked before the prompt, so the user is not asked for a name that could not be used.
    // newDocument() repeats the check for callers that come without a prompt.
    const QString folder = nodeFolderPath(node);
    if (folder.isEmpty()) {
        m_hooks.showError(localizedString("If you'd like to create a document, please select a folder first!"));
        return;
    }
    // The folder's name replaces the %@ in the title, and today's date in year-month-day form is
    // the suggested name.
    const auto name = m_hooks.promptName(
        localizedString("New Document in: %@ ").replace(QStringLiteral("%@"), QFileInfo(folder).fileName()),
        isTextBundle ? localizedString("Please enter the Document name to create new Textbundle Document.")
                     : localizedString("Please enter the Document name to create new Document."),
        (m_hooks.today ? m_hooks.today() : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd")));
    // Only a cancelled prompt ends here; an empty name goes on to newDocument().
    if (!name)
        return;
    if (const auto result = newDocument(node, *name, isTextBundle); !result.ok())
        m_hooks.showError(result.error);
}

void QMRExternalTreeViewController::askNewFolder()
{
    const Ptr node = clickedOrSelectedNode();
    // With no folder clicked or selected the request ends silently, whereas askNewDocument() shows
    // an error.
    if (!isFolderNode(node))
        return;
    const auto name = m_hooks.promptName(localizedString("New folder in %@ :").replace(QStringLiteral("%@"), node->displayName()),
                                         localizedString("Please enter the folder name:"), localizedString("New Folder"));
    if (!name)
        return;
    if (const auto result = newFolder(node, *name); !result.ok())
        m_hooks.showError(result.error);
}

// Builds one confirmation text with up to two parts, folders to be taken off the list and items to
// be trashed, then deletes after consent and shows the collected errors in a single alert.
void QMRExternalTreeViewController::askDelete()
{
    const QList<Ptr> nodes = outlineViewSelectionsItems();
    if (nodes.isEmpty())
        return;
    QStringList removed;
    QStringList trashed;
    for (const Ptr &node : nodes) {
        const QString name = QFileInfo(node->fullPath()).fileName();
        if (name.isEmpty())
            continue;
        // The same test as in deleteNodes(); the two must stay in step, or the text would announce
        // something other than what happens.
        if (node->catType == QMRBaseTreeItem::CatTypeGeneral && node->hasRootSource()
            && node->folderType() != QMRExternalCategoryItem::FolderTypeICloudFolder)
            removed << name;
        else if (node->catType != QMRBaseTreeItem::CatTypeGeneral || node->hasRootSource())
            trashed << name;
    }
    QString message;
    if (!removed.isEmpty())
        message += QStringLiteral("%1\n%2 .\n\n").arg(localizedString("ExternalFolderWillRemovedMsg"), removed.join(QStringLiteral(" , ")));
    if (!trashed.isEmpty())
        message += QStringLiteral("%1\n%2 .\n").arg(localizedString("ExternalFolderItemWillMoveToTrashMsg"), trashed.join(QStringLiteral(" , ")));
    if (!m_hooks.confirm(message))
        return;
    const QStringList errors = deleteNodes(nodes);
    if (!errors.isEmpty())
        m_hooks.showError(errors.join(u'\n'));
}

// ---- opening ----------------------------------------------------------------------------------

void QMRExternalTreeViewController::outlineViewDoClickActionWithIndex(const QModelIndex &viewIndex, bool withDescendants)
{
    // A file is opened and a folder is toggled. The Enter key uses this too for folder rows.
    const Ptr node = nodeAt(viewIndex);
    if (!node)
        return;
    if (node->catType == QMRBaseTreeItem::CatTypeExternalFile) {
        tryToOpenClickedItem(node);
        return;
    }
    // An empty folder has nothing to show or hide.
    if (!m_pane.proxy()->hasChildren(viewIndex))
        return;
    ExternalTreeOutlineView *view = m_pane.outline();
    // Decided once from the clicked row, so that the folders below all go the same way, whatever
    // state each was in.
    const bool expand = !view->isExpanded(viewIndex);
    if (!withDescendants) {
        if (expand)
            m_pane.expandNode(viewIndex);
        else
            view->collapse(viewIndex);
        return;
    }
    // Applies that direction to the row and then to its child folders, level by level; children
    // without children of their own are skipped.
    std::function<void(const QModelIndex &)> apply = [&](const QModelIndex &index) {
        if (expand)
            m_pane.expandNode(index);
        else
            view->collapse(index);
        for (int row = 0; row < m_pane.proxy()->rowCount(index); ++row) {
            const QModelIndex child = m_pane.proxy()->index(row, 0, index);
            if (m_pane.proxy()->hasChildren(child))
                apply(child);
        }
    };
    apply(viewIndex);
}

// Files the editor can open are announced as the new selection once they are readable; others go
// to the preview panel.
void QMRExternalTreeViewController::tryToOpenClickedItem(const Ptr &node)
{
    const QString path = node->fullPath();
    if (QMRUtilities::checkIsCanOpenFileWithPath(path)) {
        // The completion may run after the controller is gone. A weak reference to m_alive can no
        // longer be locked by then, so the check comes before any member is used.
        const std::weak_ptr<bool> alive = m_alive;
        coordinatorFileWithPath(path, [this, alive, path] {
            if (alive.lock())
                m_center.post(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification, &m_pane,
                              {{QStringLiteral("path"), path}});
        });
        return;
    }
    m_qlPreviewCurrentFilePath = path;
    updateQlPreviewsFilesWithDocPath(path);
    // The panel is created on the first preview and then reused with new items.
    if (!m_previewPanel)
        m_previewPanel = new FilePreviewPanel(m_pane.window());
    m_previewPanel->setItems(m_qlPreviewSelectedFiles, m_qlPreviewCurrentFilePath);
    m_previewPanel->show();
    m_previewPanel->raise();
    m_previewPanel->activateWindow();
}

// Collects the items beside the file that the editor cannot open, hidden ones and folders
// included, so the panel can offer them together with the clicked one.
void QMRExternalTreeViewController::updateQlPreviewsFilesWithDocPath(const QString &path)
{
    m_qlPreviewSelectedFiles.clear();
    QDirIterator entries(QFileInfo(path).path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        if (!QMRUtilities::checkIsCanOpenFileWithPath(entry))
            m_qlPreviewSelectedFiles << entry;
    }
    // Keeps the list from being empty, for example when the folder can no longer be read.
    if (m_qlPreviewSelectedFiles.isEmpty())
        m_qlPreviewSelectedFiles << path;
}

void QMRExternalTreeViewController::outlineViewDidDoubleClickAction()
{
    const QModelIndex current = m_pane.outline()->currentIndex();
    const QModelIndexList selected = m_pane.outline()->selectionModel()->selectedRows();
    // The current row counts only if it is selected as well; otherwise the first selected row is
    // taken, and with no selection nothing opens.
    const QModelIndex index = selected.contains(current) ? current : (selected.isEmpty() ? QModelIndex() : selected.first());
    const Ptr node = nodeAt(index);
    // Folders are left alone here, as clicks already toggle them.
    if (!node || node->catType != QMRBaseTreeItem::CatTypeExternalFile)
        return;
    const QString path = node->fullPath();
    const std::weak_ptr<bool> alive = m_alive;
    coordinatorFileWithPath(path, [this, alive, path] {
        if (alive.lock())
            m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_pane,
                          {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), path}}}}});
    });
}

void QMRExternalTreeViewController::outlineViewEnterKeyDidPress()
{
    // Only the first selected row is used, even if several are selected.
    const QModelIndexList selected = m_pane.outline()->selectionModel()->selectedRows();
    const Ptr node = selected.isEmpty() ? Ptr() : nodeAt(selected.first());
    if (!node)
        return;
    if (node->catType != QMRBaseTreeItem::CatTypeExternalFile) {
        // On a folder row the key toggles it, as in the other sidebar.
        outlineViewDoClickActionWithIndex(selected.first());
        return;
    }
    // The same notice as for a double click, with a list of one item.
    m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_pane,
                  {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), node->fullPath()}}}}});
}

void QMRExternalTreeViewController::setCoordinator(std::unique_ptr<CloudFileCoordinator> coordinator)
{
    // Null brings back the default coordinator, so m_coordinator can be used elsewhere without a
    // check.
    m_coordinator = coordinator ? std::move(coordinator) : std::make_unique<CloudFileCoordinator>();
}

// Runs the completion once the file can be read. For an empty path or a file that is not in the
// cloud this happens before the call returns; otherwise it happens from the coordinator's
// callback, so callers must cope with both.
void QMRExternalTreeViewController::coordinatorFileWithPath(const QString &path, std::function<void()> completion)
{
    if (path.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    if (m_coordinator->ubiquityOfItem(path) == CloudFileCoordinator::Ubiquity::NotUbiquitous) {
        if (completion)
            completion();
        return;
    }
    // The row's icon gives way to a busy mark while the file is fetched.
    m_pane.rowDelegate()->setBusy(path, true);
    // One timer serves all files being fetched at the same moment.
    m_busyTimer->start();
    m_pane.outline()->viewport()->update();
    const std::weak_ptr<bool> alive = m_alive;
    m_coordinator->coordinateReadingItem(path, [this, alive, path, completion](bool readable) {
        if (!alive.lock())
            return;
        m_pane.rowDelegate()->setBusy(path, false);
        // With two files in progress, the first to finish leaves the timer running for the other.
        if (!m_pane.rowDelegate()->hasBusyRows())
            m_busyTimer->stop();
        m_pane.outline()->viewport()->update();
        // A read that failed opens nothing.
        if (readable && completion)
            completion();
    });
}

// ---- drops ------------------------------------------------------------------------------------

bool QMRExternalTreeViewController::handleDrop(const QMimeData *data, QMRExternalCategoryItem *target, int childIndex,
                                               bool check)
{
    if (!data)
        return false;
    ExternalTreeOutlineView *view = m_pane.outline();
    // Tested before the URLs, so a drag that started in a folder tree is settled here and never
    // treated as files from outside.
    if (data->hasFormat(kQMR_EXTERNAL_TREE_PASTEBOARD_TYPE)) {
        // A drag from a folder tree: only a reorder inside this view, of one top folder of
        // FOLDERS, dropped on the FOLDERS group.
        if (!view->isDragFromThisView() || view->draggedIndexes().isEmpty())
            return false;
        // The view's indexes are turned into nodes, and those that no longer lead to one are
        // dropped.
        QList<Ptr> dragged;
        for (const QPersistentModelIndex &index : view->draggedIndexes())
            if (const Ptr node = nodeAt(index))
                dragged << node;
        const bool isMoveTopFolder = dragged.size() == 1
                                  && dragged.first()->folderType() == QMRExternalCategoryItem::FolderTypeSource;
        if (!target || target->folderType() != QMRExternalCategoryItem::FolderTypeFoldersGroup || !isMoveTopFolder)
            return false;
        // The conditions above hold for both phases; the check ends here, before anything changes.
        if (check)
            return true;
        // Remembered before the move, so that a selection which only appeared through the move can
        // be cleared, while one the user had is kept.
        const bool hadSelection = view->selectionModel()->hasSelection();
        const bool moved = dropReorder(dragged, target->shared_from_this(), childIndex);
        if (moved && !hadSelection)
            view->selectionModel()->clearSelection();
        return moved;
    }
    if (!data->hasUrls())
        return false;
    // Files from outside: always taken; only local folders become sources.
    if (check)
        return true;
    // Web addresses and other remote URLs are left out.
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    dropFilePaths(paths);
    // The drop counts as handled even if no folder was added.
    return true;
}

// Null until the first preview has been shown.
FilePreviewPanel *QMRExternalTreeViewController::previewPanel() const
{
    return m_previewPanel;
}
