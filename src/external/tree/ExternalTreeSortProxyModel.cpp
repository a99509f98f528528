/*
 * Orders the tree by comparing nodes and sends drag and drop questions to one handler.
 * nodeForIndex() and indexForNode() translate between this proxy's indexes and the source model's
 * nodes, while lessThan() is given source indexes and asks the source model directly. Validating a
 * drop and making it both call m_dropHandler with the same arguments except the last. Without an
 * ExternalTreeModel as source the lookups give null or an invalid index, and without a handler
 * every drop is refused.
 */
#include "external/tree/ExternalTreeSortProxyModel.h"

#include "external/ExternalTreeModel.h"

#include <QMimeData>
#include <QUrl>

ExternalTreeSortProxyModel::ExternalTreeSortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // Until a sort column is set the proxy keeps the source order, and dynamic sorting has nothing
    // to work with.
    sort(0, Qt::AscendingOrder);
}

void ExternalTreeSortProxyModel::setSortType(quint64 type)
{
    m_sortType = type;
    // sort() may return at once when column and order are unchanged, so invalidate() makes the new
    // type count; m_sortType must be set before it.
    invalidate();
    sort(0, Qt::AscendingOrder);
}

ExternalTreeModel *ExternalTreeSortProxyModel::treeModel() const
{
    return qobject_cast<ExternalTreeModel *>(sourceModel());
}

QMRExternalCategoryItem *ExternalTreeSortProxyModel::nodeForIndex(const QModelIndex &proxyIndex) const
{
    ExternalTreeModel *model = treeModel();
    return model ? model->nodeForIndex(mapToSource(proxyIndex)) : nullptr;
}

QModelIndex ExternalTreeSortProxyModel::indexForNode(const QMRExternalCategoryItem *node) const
{
    ExternalTreeModel *model = treeModel();
    return model ? mapFromSource(model->indexForNode(node)) : QModelIndex();
}

Qt::ItemFlags ExternalTreeSortProxyModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const QMRExternalCategoryItem *node = nodeForIndex(index);
    // The empty area's invalid index has no node, yet it has to accept drops.
    if (!node)
        return flags | Qt::ItemIsDropEnabled;
    flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (node->catType == QMRBaseTreeItem::CatTypeGroup)
        flags &= ~Qt::ItemIsSelectable;
    return flags;
}

QStringList ExternalTreeSortProxyModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), kQMR_EXTERNAL_TREE_PASTEBOARD_TYPE};
}

QMimeData *ExternalTreeSortProxyModel::mimeData(const QModelIndexList &indexes) const
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes) {
        const QMRExternalCategoryItem *node = nodeForIndex(index);
        if (node && node->catType != QMRBaseTreeItem::CatTypeGroup && !node->fullPath().isEmpty())
            urls << QUrl::fromLocalFile(node->fullPath());
    }
    if (!urls.isEmpty())
        data->setUrls(urls);
    // Set even when no row gives a URL, as when only groups are dragged, so the drag can still be
    // recognised by its marker.
    data->setData(kQMR_EXTERNAL_TREE_PASTEBOARD_TYPE, QByteArray());
    return data;
}

Qt::DropActions ExternalTreeSortProxyModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ExternalTreeSortProxyModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool ExternalTreeSortProxyModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                                 const QModelIndex &parent) const
{
    // `row` counts in this proxy's sorted order, not in the source model's.
    return data && m_dropHandler && m_dropHandler(data, nodeForIndex(parent), row, true);
}

bool ExternalTreeSortProxyModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                              const QModelIndex &parent)
{
    return data && m_dropHandler && m_dropHandler(data, nodeForIndex(parent), row, false);
}

bool ExternalTreeSortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = qobject_cast<const ExternalTreeModel *>(sourceModel());
    QMRExternalCategoryItem *a = model ? model->nodeForIndex(left) : nullptr;
    QMRExternalCategoryItem *b = model ? model->nodeForIndex(right) : nullptr;
    if (!a || !b)
        return false;
    // Always ascending: the descending types swap the comparison below instead of using
    // Qt::DescendingOrder, which would turn the sort numbers round as well.
    if (a->sortNumber() != b->sortNumber())
        return a->sortNumber() < b->sortNumber();
    // A missing date becomes an invalid QDateTime, which is less than any valid one: such nodes
    // come last with newest first and first with oldest first. Swapping the operands, rather than
    // negating the result, keeps equal dates equal both ways.
    const auto dates = [](const std::optional<QDateTime> &x, const std::optional<QDateTime> &y, bool newestFirst) {
        const QDateTime dx = x.value_or(QDateTime());
        const QDateTime dy = y.value_or(QDateTime());
        return newestFirst ? dy < dx : dx < dy;
    };
    switch (m_sortType) {
    case 2:
        return dates(a->creationDate(), b->creationDate(), false);
    case 3:
        return a->forSortTitle().compare(b->forSortTitle(), Qt::CaseInsensitive) < 0;
    case 4:
        return a->forSortTitle().compare(b->forSortTitle(), Qt::CaseInsensitive) > 0;
    case 5:
        return dates(a->modificationDate(), b->modificationDate(), true);
    case 6:
        return dates(a->modificationDate(), b->modificationDate(), false);
    // Also taken by the initial m_sortType of 0.
    default:
        return dates(a->creationDate(), b->creationDate(), true);
    }
}
