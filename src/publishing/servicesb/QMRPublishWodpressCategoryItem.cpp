/*
 * Turns a blog's flat category list into a tree of shared nodes, lists such a tree flat again, and
 * converts it to and from archive fields. allNodes hands out the tree's own pointers, so a change
 * made through its list shows in the tree. copy() runs through archiveFields and
 * restoreArchiveFields, so a new member has to be added to both, or copies lose it as well as
 * archives.
 */
#include "publishing/servicesb/QMRPublishWodpressCategoryItem.h"

#include "platform/ArchiveRegistry.h"

#include <QJsonObject>
#include <QSet>

#include <functional>

QStringList QMRPublishWodpressCategoryItem::mutableKeys()
{
    return {QStringLiteral("name"), QStringLiteral("isLeaf"), QStringLiteral("children"), QStringLiteral("isChecked"),
            QStringLiteral("categoryId")};
}

QMRPublishWodpressCategoryItemPtr QMRPublishWodpressCategoryItem::copy() const
{
    auto made = std::make_shared<QMRPublishWodpressCategoryItem>();
    made->restoreArchiveFields(archiveFields());
    return made;
}

QList<QMRPublishWodpressCategoryItemPtr> QMRPublishWodpressCategoryItem::treeFromCategories(const QJsonArray &categories,
                                                                                           qint64 parentId)
{
    QSet<qint64> placed;
    // A std::function, because the lambda has to call itself. With entries 5 (parent 0) and 7
    // (parent 5), fill(0) makes node 5 and the nested fill(5) puts 7 under it.
    std::function<QList<QMRPublishWodpressCategoryItemPtr>(qint64)> fill = [&](qint64 parent) {
        QList<QMRPublishWodpressCategoryItemPtr> level;
        for (const QJsonValue &value : categories) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("parent")).toInteger() != parent)
                continue;
            const qint64 id = entry.value(QStringLiteral("ID")).toInteger();
            // Id 0 is exempt, so several entries without an id can each be shown.
            if (id > 0 && placed.contains(id))
                continue;
            auto item = std::make_shared<QMRPublishWodpressCategoryItem>();
            item->name = entry.value(QStringLiteral("name")).toString();
            if (item->name.isEmpty())
                item->name = entry.value(QStringLiteral("description")).toString();
            item->categoryId = QString::number(id);
            level.append(item);
            // The id is marked before going down: a second entry 5 with parent 5 is then skipped
            // inside fill(5) instead of recursing without end. An entry with id 0 gets no
            // children, since fill(0) would start the top level again.
            if (id > 0) {
                placed.insert(id);
                item->children = fill(id);
            }
        }
        return level;
    };
    return fill(parentId);
}

QList<QMRPublishWodpressCategoryItemPtr> QMRPublishWodpressCategoryItem::allNodes(const QList<QMRPublishWodpressCategoryItemPtr> &roots)
{
    QList<QMRPublishWodpressCategoryItemPtr> out;
    for (const auto &item : roots) {
        out.append(item);
        out.append(allNodes(item->children));
    }
    return out;
}

void QMRPublishWodpressCategoryItem::registerArchiveClass()
{
    velto::platform::ArchiveRegistry::shared().registerClass<QMRPublishWodpressCategoryItem>(kArchiveClassName);
}

QVariantMap QMRPublishWodpressCategoryItem::archiveFields() const
{
    QVariantList archivedChildren;
    for (const auto &child : children)
        archivedChildren.append(velto::platform::archivedRecordValue(child->copy()));
    // "isLeaf" is written for readers of the archive; restoreArchiveFields does not read it, as it
    // follows from the children.
    return {{QStringLiteral("name"), velto::platform::archivedTextValue(name)},
            {QStringLiteral("isLeaf"), isLeaf()},
            {QStringLiteral("children"), archivedChildren},
            {QStringLiteral("isChecked"), isChecked},
            {QStringLiteral("categoryId"), velto::platform::archivedTextValue(categoryId)}};
}

void QMRPublishWodpressCategoryItem::restoreArchiveFields(const QVariantMap &fields)
{
    velto::platform::readArchivedText(fields, QStringLiteral("name"), name);
    velto::platform::readArchivedText(fields, QStringLiteral("categoryId"), categoryId);
    isChecked = fields.value(QStringLiteral("isChecked")).toBool();
    // Children are replaced, not added to, and a value that yields no category record is skipped.
    children.clear();
    for (const QVariant &value : fields.value(QStringLiteral("children")).toList()) {
        if (auto child = velto::platform::archivedRecord<QMRPublishWodpressCategoryItem>(value))
            children.append(child->copy());
    }
}
