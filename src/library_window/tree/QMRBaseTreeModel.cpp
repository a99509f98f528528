/*
 * Serves a tree of shared nodes to Qt views from two tables filled together by rebuild(): the
 * arranged children of each node, and each node's parent and row. An index carries the raw node
 * pointer, and the lookups go from that pointer through the tables. Node changes therefore stay
 * invisible to the row structure until setContent() or rearrange() runs. Names and counts are read
 * live from the nodes, so for those refreshAllRows() is enough.
 */
#include "library_window/tree/QMRBaseTreeModel.h"

// The default arrangement shows a node's children in their stored order, so the model works before
// setArrange() is called.
QMRBaseTreeModel::QMRBaseTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_arrange([](const QMRBaseTreeItem &node) { return node.children; })
{
}

void QMRBaseTreeModel::setContent(const QList<Node> &topNodes)
{
    // Nodes compare by identity here, so the same top-level objects in the same order take the
    // gentle path that keeps expansion and selection. An empty list, even when it was empty
    // before, goes through the reset.
    if (topNodes == m_top && !m_top.isEmpty()) {
        rearrange();
        return;
    }
    beginResetModel();
    m_top = topNodes;
    rebuild();
    endResetModel();
}

void QMRBaseTreeModel::rebuild()
{
    // Both tables are cleared together because the raw pointers in m_places stay valid through the
    // shared pointers in m_arranged.
    m_arranged.clear();
    m_places.clear();
    arrangeLevel(nullptr, m_top);
}

void QMRBaseTreeModel::arrangeLevel(const QMRBaseTreeItem *parent, const QList<Node> &children)
{
    // The null key holds the top level, which is why childrenOf(nullptr) returns the top nodes.
    m_arranged.insert(parent, children);
    for (int row = 0; row < children.size(); ++row) {
        const QMRBaseTreeItem *child = children.at(row).get();
        if (!child || m_places.contains(child))
            continue; // a node shown twice (a cycle) is walked once
        // The place is recorded before going down, so the check above ends the recursion when a
        // descendant leads back to this node. The first place found is the one kept.
        m_places.insert(child, {parent, row});
        arrangeLevel(child, m_arrange(*child));
    }
}

const QList<QMRBaseTreeModel::Node> &QMRBaseTreeModel::childrenOf(const QMRBaseTreeItem *node) const
{
    // A node the tables don't know gets this shared empty list, so a reference can be returned in
    // every case. Don't hold a returned reference across rebuild().
    static const QList<Node> none;
    const auto it = m_arranged.constFind(node);
    return it == m_arranged.constEnd() ? none : *it;
}

void QMRBaseTreeModel::rearrange()
{
    // The signal has to come before the persistent indexes are read, since views may create more
    // of them in response to it.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<const QMRBaseTreeItem *> nodes;
    nodes.reserve(before.size());
    for (const QModelIndex &index : before)
        nodes.append(nodeAt(index));
    // The old caches keep the nodes alive until the persistent indexes have moved.
    const auto keep = m_arranged;
    rebuild();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        // A node that has left the tree gives an invalid index, which makes its persistent index
        // invalid too. The lists must stay parallel, so an entry is appended even then.
        const QModelIndex moved = indexOfNode(nodes.at(i));
        after.append(moved.isValid() ? moved.sibling(moved.row(), before.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

void QMRBaseTreeModel::refreshAllRows()
{
    // Goes level by level because one dataChanged range must lie under a single parent. It is a
    // std::function so that the lambda can call itself.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = rowCount(parent);
        if (rows == 0)
            return;
        Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
        for (int row = 0; row < rows; ++row)
            walk(index(row, 0, parent));
    };
    walk({});
}

QMRBaseTreeItem *QMRBaseTreeModel::nodeAt(const QModelIndex &index) const
{
    // An index of another model, such as a proxy, is refused because its internal pointer need not
    // be a node.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<QMRBaseTreeItem *>(index.internalPointer());
}

QMRBaseTreeModel::Node QMRBaseTreeModel::nodePtrAt(const QModelIndex &index) const
{
    const QMRBaseTreeItem *node = nodeAt(index);
    if (!node)
        return nullptr;
    const auto place = m_places.constFind(node);
    if (place == m_places.constEnd())
        return nullptr;
    // Goes through the parent's child list to get the shared pointer, since the index carries only
    // the raw one.
    const QList<Node> &siblings = childrenOf(place->parent);
    return place->row < siblings.size() ? siblings.at(place->row) : nullptr;
}

QModelIndex QMRBaseTreeModel::indexOfNode(const QMRBaseTreeItem *node) const
{
    const auto place = m_places.constFind(node);
    if (!node || place == m_places.constEnd())
        return {};
    return createIndex(place->row, 0, const_cast<QMRBaseTreeItem *>(node));
}

QList<QMRBaseTreeModel::Node> QMRBaseTreeModel::arrangedChildren(const QModelIndex &parent) const
{
    return childrenOf(parent.isValid() ? nodeAt(parent) : nullptr);
}

QModelIndex QMRBaseTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<Node> &children = childrenOf(parent.isValid() ? nodeAt(parent) : nullptr);
    if (row >= children.size())
        return {};
    return createIndex(row, 0, children.at(row).get());
}

QModelIndex QMRBaseTreeModel::parent(const QModelIndex &child) const
{
    const QMRBaseTreeItem *node = nodeAt(child);
    const auto place = m_places.constFind(node);
    // Top-level nodes have a null parent in m_places and so answer with the invalid index, Qt's
    // sign for the root.
    if (!node || place == m_places.constEnd() || !place->parent)
        return {};
    return indexOfNode(place->parent);
}

int QMRBaseTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(parent.isValid() ? nodeAt(parent) : nullptr).size());
}

int QMRBaseTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QMRBaseTreeModel::hasChildren(const QModelIndex &parent) const
{
    // Follows the arranged list, so a node whose children are all left out by the arrangement
    // counts as a leaf.
    return rowCount(parent) > 0;
}

QVariant QMRBaseTreeModel::data(const QModelIndex &index, int role) const
{
    const QMRBaseTreeItem *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case CatTypeRole:
        return node->catType;
    case ItemCountRole:
        return node->itemCount;
    default:
        return {};
    }
}

Qt::ItemFlags QMRBaseTreeModel::flags(const QModelIndex &index) const
{
    const QMRBaseTreeItem *node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    // A node that may not be selected stays enabled. With no isSelectable set, every node can be
    // selected.
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (!isSelectable || isSelectable(*node))
        result |= Qt::ItemIsSelectable;
    return result;
}
