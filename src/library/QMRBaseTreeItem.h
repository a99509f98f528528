#pragma once

#include <QList>
#include <QString>

#include <memory>

// A node of a sidebar tree: what it shows (name, document count) and its kind. The library store
// makes category and tag nodes; the sidebar adds its own group and root nodes.
class QMRBaseTreeItem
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
    virtual ~QMRBaseTreeItem() = default;

    QString name;
    qint64 catType = 0;
    qint64 itemCount = 0;
    QList<Ptr> children;
};
