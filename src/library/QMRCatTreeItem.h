#pragma once

#include "library/QMRBaseTreeItem.h"

// A node of the library sidebar: a category or a tag.
class QMRCatTreeItem : public QMRBaseTreeItem
{
public:
    using Ptr = std::shared_ptr<QMRCatTreeItem>;

    qint64 uuid = 0;  // the category's or tag's uuid
    qint64 sort = 0;  // the category's sort value (a tag's position)
    qint64 level = 0; // depth: 0 for a top-level category
    QString sfIconName;
    std::weak_ptr<QMRCatTreeItem> parent;
    QString libName;

    // The children sorted ascending by `sort` (equal values keep their order); the node is not
    // changed. Children that are not category nodes sort as 0.
    QList<QMRBaseTreeItem::Ptr> sortedChildren() const;
    QStringList mutableKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;
    QMRBaseTreeItem::Ptr makeEmpty() const override { return std::make_shared<QMRCatTreeItem>(); }
    QString archiveClassName() const override { return QStringLiteral("QMRCatTreeItem"); }
    // Registers the node classes with the archive registry (once; start-up and tests).
    static void registerArchiveClasses();
    // "{lib:%@, name:%@,uuid:%lld sort:%lld catType:%ld }"
    QString description() const;

    // A database category or tag below another node: it has a parent and an id above 1000.
    bool isHaveDBParent() const { return !parent.expired() && uuid > 1000; }
    // The children that are category nodes, in order.
    QList<Ptr> catChildren() const;
};
