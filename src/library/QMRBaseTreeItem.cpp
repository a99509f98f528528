/*
 * Reads and writes a tree node's persisted values by key, and builds copying and archiving on
 * that. copyItem, archiveFields and restoreArchiveFields loop over the virtual mutableKeys, so a
 * subclass's keys take part without changes here. A new key must be handled by mutableKeys,
 * valueForKey and setValueForKey alike, or it is lost on the way.
 */
#include "library/QMRBaseTreeItem.h"

QStringList QMRBaseTreeItem::mutableKeys() const
{
    return {QStringLiteral("name"), QStringLiteral("itemCount"), QStringLiteral("children"), QStringLiteral("catType")};
}

QVariant QMRBaseTreeItem::valueForKey(const QString &key) const
{
    if (key == QLatin1String("name"))
        return velto::platform::archivedTextValue(name);
    if (key == QLatin1String("itemCount"))
        return itemCount;
    if (key == QLatin1String("catType"))
        return catType;
    if (key == QLatin1String("children")) {
        QVariantList list;
        for (const Ptr &child : children)
            list.append(velto::platform::archivedRecordValue(child));
        return list;
    }
    return {};
}

void QMRBaseTreeItem::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("name")) {
        velto::platform::readArchivedText({{key, value}}, key, name);
    } else if (key == QLatin1String("itemCount")) {
        // canConvert judges the type alone: an invalid value leaves the count as it is, while a
        // string that is no number sets it to 0.
        if (value.canConvert<qint64>())
            itemCount = value.toLongLong();
    } else if (key == QLatin1String("catType")) {
        if (value.canConvert<qint64>())
            catType = value.toLongLong();
    } else if (key == QLatin1String("children") && value.typeId() == QMetaType::QVariantList) {
        // The list is replaced, not extended, and entries that do not hold a tree node are
        // skipped.
        children.clear();
        for (const QVariant &item : value.toList())
            if (auto child = velto::platform::archivedRecord<QMRBaseTreeItem>(item))
                children.append(child);
    }
}

QMRBaseTreeItem::Ptr QMRBaseTreeItem::copyItem() const
{
    // makeEmpty is virtual, so the copy has the subclass's type; fields outside mutableKeys keep
    // their defaults.
    Ptr copy = makeEmpty();
    for (const QString &key : mutableKeys())
        copy->setValueForKey(key, valueForKey(key));
    return copy;
}

QVariantMap QMRBaseTreeItem::archiveFields() const
{
    QVariantMap fields;
    for (const QString &key : mutableKeys())
        fields.insert(key, valueForKey(key));
    return fields;
}

void QMRBaseTreeItem::restoreArchiveFields(const QVariantMap &fields)
{
    // A key absent from the archive leaves the node's current value alone.
    for (const QString &key : mutableKeys())
        if (fields.contains(key))
            setValueForKey(key, fields.value(key));
}
