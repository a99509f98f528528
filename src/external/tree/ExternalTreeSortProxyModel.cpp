#include "external/tree/ExternalTreeSortProxyModel.h"

#include "external/ExternalTreeModel.h"

ExternalTreeSortProxyModel::ExternalTreeSortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void ExternalTreeSortProxyModel::setSortType(quint64 type)
{
    m_sortType = type;
    invalidate();
    sort(0, Qt::AscendingOrder);
}

bool ExternalTreeSortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = qobject_cast<const ExternalTreeModel *>(sourceModel());
    QMRExternalCategoryItem *a = model ? model->nodeForIndex(left) : nullptr;
    QMRExternalCategoryItem *b = model ? model->nodeForIndex(right) : nullptr;
    if (!a || !b)
        return false;
    if (a->sortNumber() != b->sortNumber())
        return a->sortNumber() < b->sortNumber();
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
    default:
        return dates(a->creationDate(), b->creationDate(), true);
    }
}
