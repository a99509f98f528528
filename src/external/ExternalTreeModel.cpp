/*
 * Presents the external folder tree to Qt item views, with indexes that carry raw pointers to the
 * nodes. Each node has a flag telling whether its children count as rows: row counts, indexes and
 * change signals go by it, so children that are loaded but not yet fetched by a view stay hidden
 * from it. fetchMore turns the flag on; the insert, append, remove and reload methods wrap changes
 * to shown rows in Qt's begin and end calls.
 */
#include "external/ExternalTreeModel.h"

#include <QFileIconProvider>
#include <QFileInfo>

// Works on the caller's list, which must outlive the model, and adds top items to it.
ExternalTreeModel::ExternalTreeModel(QList<QMRExternalCategoryItem::Ptr> &topItems, QObject *parent)
    : QAbstractItemModel(parent)
    , m_top(topItems)
{
}

QMRExternalCategoryItem *ExternalTreeModel::nodeForIndex(const QModelIndex &index) const
{
    // The index does not own the node, so it must not be used after the node is gone.
    return index.isValid() ? static_cast<QMRExternalCategoryItem *>(index.internalPointer()) : nullptr;
}

QModelIndex ExternalTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row < m_top.size() ? createIndex(row, 0, m_top.at(row).get()) : QModelIndex();
    QMRExternalCategoryItem *node = nodeForIndex(parent);
    if (!node || !node->isChildrenShownInModel() || row >= node->loadedChildren().size())
        return {};
    return createIndex(row, 0, node->loadedChildren().at(row).get());
}

QModelIndex ExternalTreeModel::indexForNode(const QMRExternalCategoryItem *node) const
{
    if (!node)
        return {};
    const auto parent = node->parentItem();
    // A node whose parent's rows were never fetched has no row in the views.
    if (parent && !parent->isChildrenShownInModel())
        return {};
    const QList<QMRExternalCategoryItem::Ptr> &siblings = parent ? parent->loadedChildren() : m_top;
    for (int row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == node)
            return createIndex(row, 0, const_cast<QMRExternalCategoryItem *>(node));
    return {};
}

QModelIndex ExternalTreeModel::parent(const QModelIndex &child) const
{
    QMRExternalCategoryItem *node = nodeForIndex(child);
    if (!node)
        return {};
    // A top item has no parent node, and indexForNode turns the null into the invalid index that
    // stands for the root.
    return indexForNode(node->parentItem().get());
}

int ExternalTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    QMRExternalCategoryItem *node = nodeForIndex(parent);
    return node && node->isChildrenShownInModel() ? int(node->loadedChildren().size()) : 0;
}

int ExternalTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ExternalTreeModel::data(const QModelIndex &index, int role) const
{
    QMRExternalCategoryItem *node = nodeForIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->displayName();
    case Qt::ToolTipRole:
        // File rows show their name as a tooltip.
        return node->catType == QMRBaseTreeItem::CatTypeExternalFile ? QVariant(node->displayName()) : QVariant();
    case Qt::DecorationRole: {
        if (node->catType == QMRBaseTreeItem::CatTypeGroup)
            return {};
        static QFileIconProvider provider;
        return provider.icon(node->catType == QMRBaseTreeItem::CatTypeExternalFile ? QFileIconProvider::File
                                                                                    : QFileIconProvider::Folder);
    }
    case FullPathRole:
        return node->fullPath();
    case CatTypeRole:
        return node->catType;
    default:
        return {};
    }
}

bool ExternalTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_top.isEmpty();
    QMRExternalCategoryItem *node = nodeForIndex(parent);
    if (!node || node->catType == QMRBaseTreeItem::CatTypeExternalFile)
        return false;
    // Once the rows are fetched the real child count decides; before that, the node's own leaf
    // test tells a view whether to offer expanding.
    if (node->isChildrenShownInModel())
        return !node->loadedChildren().isEmpty();
    return !node->isLeaf();
}

bool ExternalTreeModel::canFetchMore(const QModelIndex &parent) const
{
    QMRExternalCategoryItem *node = nodeForIndex(parent);
    return node && !node->isChildrenShownInModel() && node->catType != QMRBaseTreeItem::CatTypeExternalFile;
}

void ExternalTreeModel::fetchMore(const QModelIndex &parent)
{
    QMRExternalCategoryItem *node = nodeForIndex(parent);
    if (!node || node->isChildrenShownInModel())
        return;
    const int count = int(node->children().size());
    // An empty folder gets the flag without signals, as 0 to -1 is not a valid range to insert;
    // canFetchMore then stops offering it.
    if (count == 0) {
        node->setChildrenShownInModel(true);
        return;
    }
    beginInsertRows(parent, 0, count - 1);
    // Has to change between begin and end: rowCount gives 0 before it and count after it, as the
    // views expect.
    node->setChildrenShownInModel(true);
    endInsertRows();
}

QModelIndex ExternalTreeModel::indexForPath(const QString &fullPath) const
{
    for (const auto &top : m_top)
        if (QMRExternalCategoryItem *found = findLoaded(*top, fullPath))
            return indexForNode(found);
    return {};
}

// Searches depth first through nodes already loaded and does not load others. The added slash
// keeps siblings apart: /docs/ab is not looked for under /docs/a. Groups are entered whatever the
// path.
QMRExternalCategoryItem *ExternalTreeModel::findLoaded(QMRExternalCategoryItem &node, const QString &path) const
{
    if (node.fullPath() == path)
        return &node;
    // Only a branch whose path leads to the wanted one is walked (group keys are not paths).
    const bool isGroup = node.catType == QMRBaseTreeItem::CatTypeGroup;
    if (!isGroup && !path.startsWith(node.fullPath() + u'/'))
        return nullptr;
    if (!node.isChildrenLoaded() && !isGroup)
        return nullptr;
    for (const auto &child : node.loadedChildren())
        if (QMRExternalCategoryItem *found = findLoaded(*child, path))
            return found;
    return nullptr;
}

void ExternalTreeModel::insertTopItem(int row, const QMRExternalCategoryItem::Ptr &item)
{
    // A row out of range is moved to the nearest end: 5 with one top item becomes 1.
    row = qBound(0, row, int(m_top.size()));
    beginInsertRows({}, row, row);
    m_top.insert(row, item);
    // Top items need no fetchMore; their children count as rows as soon as the item is inserted.
    item->setChildrenShownInModel(true);
    endInsertRows();
}

void ExternalTreeModel::appendChild(QMRExternalCategoryItem &parent, const QMRExternalCategoryItem::Ptr &child)
{
    // Views know no rows here yet, so the child is added without signals and appears with the
    // later fetch.
    if (!parent.isChildrenShownInModel()) {
        parent.appendChild(child);
        return;
    }
    const int row = int(parent.loadedChildren().size());
    beginInsertRows(indexForNode(&parent), row, row);
    parent.appendChild(child);
    endInsertRows();
}

void ExternalTreeModel::removeChild(QMRExternalCategoryItem &parent, const QMRExternalCategoryItem::Ptr &child)
{
    const int row = int(parent.loadedChildren().indexOf(child));
    if (row < 0)
        return;
    if (!parent.isChildrenShownInModel()) {
        parent.removeChild(child);
        return;
    }
    beginRemoveRows(indexForNode(&parent), row, row);
    parent.removeChild(child);
    endRemoveRows();
}

void ExternalTreeModel::reloadNode(QMRExternalCategoryItem &node)
{
    // Group children are put in by ExternalFolders rather than read from a folder.
    if (node.catType == QMRBaseTreeItem::CatTypeGroup)
        return;
    if (!node.isChildrenShownInModel()) {
        // No rows change for the views, but the expander may: a loaded empty folder that gains a
        // file stops being a leaf, and dataChanged tells the views about it.
        const bool wasLeaf = node.isChildrenLoaded() && node.loadedChildren().isEmpty();
        node.reloadChildren();
        const QModelIndex index = indexForNode(&node);
        if (index.isValid() && wasLeaf != node.loadedChildren().isEmpty())
            Q_EMIT dataChanged(index, index);
        return;
    }
    // The observer ties Qt's begin and end calls to the single steps of the merge, so views see
    // individual removals and appends instead of a reset of the model.
    const QModelIndex index = indexForNode(&node);
    QMRExternalCategoryItem::MergeObserver observer;
    observer.willRemove = [this, index](int row) { beginRemoveRows(index, row, row); };
    observer.didRemove = [this] { endRemoveRows(); };
    observer.willAppend = [this, index](int first, int last) { beginInsertRows(index, first, last); };
    observer.didAppend = [this] { endInsertRows(); };
    node.reloadChildren(&observer);
}

void ExternalTreeModel::reloadPaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        // Looked up afresh for each path, because an earlier reload may have removed nodes.
        // Folders not loaded yet are skipped.
        const QModelIndex index = indexForPath(path);
        if (QMRExternalCategoryItem *node = nodeForIndex(index); node && node->isChildrenLoaded())
            reloadNode(*node);
    }
}

void ExternalTreeModel::refreshTopNames()
{
    for (const auto &group : m_top) {
        const QModelIndex parent = indexForNode(group.get());
        // Without children there is no last row, and count - 1 would be -1.
        const int count = int(group->loadedChildren().size());
        if (count > 0)
            Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, 0, parent), {Qt::DisplayRole});
    }
}
