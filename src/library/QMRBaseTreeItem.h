#pragma once

#include "platform/ArchivableRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// A node of a sidebar tree: what it shows (name, document count) and its kind. The library store
// makes category and tag nodes; the sidebar adds its own group and root nodes.
//
// The persisted keys (mutableKeys) drive the copy and the archive: a subclass adds its own keys
// after the base's. A copy has the same values and the same child nodes (a new list holding the
// same node objects); archives hold the children as nested nodes.
class QMRBaseTreeItem : public velto::platform::ArchivableRecord
{
public:
    using Ptr = std::shared_ptr<QMRBaseTreeItem>;

    // Node kinds (`catType`).
    enum CatType : qint64 {
        CatTypeGroup = 1,
        CatTypeSite = 11,
        CatTypeGeneral = 12,
        CatTypeSub = 13,
        CatTypeTrash = 14,
        CatTypeInbox = 15,
        CatTypeRecent = 18,
        CatTypeUncategorised = 19,
        CatTypeExternalFile = 50,
        CatTypeTag = 99,
    };

    QMRBaseTreeItem() = default;
    ~QMRBaseTreeItem() override = default;

    QString name;
    qint64 catType = 0;
    qint64 itemCount = 0;
    QList<Ptr> children;

    bool isLeaf() const { return children.isEmpty(); }

    // The persisted keys in order: "name", "itemCount", "children", "catType", then the subclass's.
    virtual QStringList mutableKeys() const;
    virtual QVariant valueForKey(const QString &key) const;
    virtual void setValueForKey(const QString &key, const QVariant &value);
    // A new node of the same class with every persisted value of this one.
    Ptr copyItem() const;
    // A new empty node of the same class.
    virtual Ptr makeEmpty() const { return std::make_shared<QMRBaseTreeItem>(); }

    QString archiveClassName() const override { return QStringLiteral("QMRBaseTreeItem"); }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;
};
