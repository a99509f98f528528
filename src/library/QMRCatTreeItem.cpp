/*
 * Extends the tree node with the values of a category or tag and gives ordered and typed views of
 * its children. Key access handles the four added keys here and passes the others to the base
 * class, whose copy and archive loops reach these overrides through virtual calls.
 * registerArchiveClasses makes both node classes known to the archive registry under the names
 * that archiveClassName returns.
 */
#include "library/QMRCatTreeItem.h"

#include "platform/ArchiveRegistry.h"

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
    // The sort must be stable for equal values to keep their order: children with sort 2, 0 and a
    // plain node come out as 0, the plain node, 2, and a negative sort goes before them all.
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
        // The cast drops plain nodes, so positions in the result can differ from those in
        // `children`.
        if (auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child))
            result.append(cat);
    }
    return result;
}

QStringList QMRCatTreeItem::mutableKeys() const
{
    // `level` and `parent` are not among the keys, so a copied or restored node has level 0 and no
    // parent until someone sets them.
    return QMRBaseTreeItem::mutableKeys() + QStringList{QStringLiteral("uuid"), QStringLiteral("libName"),
                                                         QStringLiteral("sort"), QStringLiteral("sfIconName")};
}

QVariant QMRCatTreeItem::valueForKey(const QString &key) const
{
    if (key == QLatin1String("uuid"))
        return uuid;
    if (key == QLatin1String("sort"))
        return sort;
    if (key == QLatin1String("libName"))
        return velto::platform::archivedTextValue(libName);
    if (key == QLatin1String("sfIconName"))
        return velto::platform::archivedTextValue(sfIconName);
    // A key unknown to the base as well comes back as an invalid QVariant.
    return QMRBaseTreeItem::valueForKey(key);
}

void QMRCatTreeItem::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("uuid")) {
        // A value of an unsuitable type leaves the uuid unchanged.
        if (value.canConvert<qint64>())
            uuid = value.toLongLong();
    } else if (key == QLatin1String("sort")) {
        if (value.canConvert<qint64>())
            sort = value.toLongLong();
    } else if (key == QLatin1String("libName")) {
        velto::platform::readArchivedText({{key, value}}, key, libName);
    } else if (key == QLatin1String("sfIconName")) {
        velto::platform::readArchivedText({{key, value}}, key, sfIconName);
    } else {
        QMRBaseTreeItem::setValueForKey(key, value);
    }
}

void QMRCatTreeItem::registerArchiveClasses()
{
    auto &registry = velto::platform::ArchiveRegistry::shared();
    // The checks let a repeated call pass without registering twice; the base goes first because
    // the second registration refers to it by name.
    if (!registry.isRegistered(QStringLiteral("QMRBaseTreeItem")))
        registry.registerClass<QMRBaseTreeItem>(QStringLiteral("QMRBaseTreeItem"));
    if (!registry.isRegistered(QStringLiteral("QMRCatTreeItem")))
        registry.registerClass<QMRCatTreeItem>(QStringLiteral("QMRCatTreeItem"), QStringLiteral("QMRBaseTreeItem"));
}

QString QMRCatTreeItem::description() const
{
    return QStringLiteral("{lib:%1, name:%2,uuid:%3 sort:%4 catType:%5 }").arg(libName, name).arg(uuid).arg(sort).arg(catType);
}
