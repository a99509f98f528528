#include "library/QMRCatTreeItem.h"

#include <algorithm>

namespace {

qint64 sortOf(const QMRBaseTreeItem::Ptr &item)
{
    const auto *cat = dynamic_cast<const QMRCatTreeItem *>(item.get());
    return cat ? cat->sort : 0;
}

} // namespace

QList<QMRBaseTreeItem::Ptr> QMRCatTreeItem::sortedChildren() const
{
    QList<QMRBaseTreeItem::Ptr> sorted = children;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QMRBaseTreeItem::Ptr &a, const QMRBaseTreeItem::Ptr &b) {
                         return sortOf(a) < sortOf(b);
                     });
    return sorted;
}

QList<QMRCatTreeItem::Ptr> QMRCatTreeItem::catChildren() const
{
    QList<Ptr> result;
    for (const QMRBaseTreeItem::Ptr &child : children) {
        if (auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child))
            result.append(cat);
    }
    return result;
}
