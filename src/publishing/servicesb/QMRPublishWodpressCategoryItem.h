#pragma once

#include "platform/ArchivableRecord.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QMRPublishWodpressCategoryItem;
using QMRPublishWodpressCategoryItemPtr = std::shared_ptr<QMRPublishWodpressCategoryItem>;

// One node of a blog's category tree in a publish sheet: the name shown, its check box, its
// sub-categories and the blog's id of the category (decimal text). Copyable and archivable under
// the keys of mutableKeys(); `isLeaf` follows from `children`.
class QMRPublishWodpressCategoryItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRPublishWodpressCategoryItem");

    QString name;
    bool isChecked = false;
    QList<QMRPublishWodpressCategoryItemPtr> children;
    QString categoryId;

    bool isLeaf() const { return children.isEmpty(); }
    const QList<QMRPublishWodpressCategoryItemPtr> &childNodes() const { return children; }

    // "name", "isLeaf", "children", "isChecked", "categoryId".
    static QStringList mutableKeys();
    // A deep copy (the children are copied too).
    QMRPublishWodpressCategoryItemPtr copy() const;

    // The tree of a WordPress.com category list under `parentId`: each entry (in list order) whose
    // "parent" (0 when absent) is the parent id, named by "name" (its "description" when the name
    // is empty), with "ID" as `categoryId` ("0" when absent); an entry with an id above 0 gets the
    // entries under it as children. An entry whose parent is not in the list is not shown; each
    // id is placed once, so a loop in the list ends.
    static QList<QMRPublishWodpressCategoryItemPtr> treeFromCategories(const QJsonArray &categories, qint64 parentId = 0);
    // Every node of the trees, depth first (a category before its sub-categories).
    static QList<QMRPublishWodpressCategoryItemPtr> allNodes(const QList<QMRPublishWodpressCategoryItemPtr> &roots);

    static void registerArchiveClass();
    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;
};
