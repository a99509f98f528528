#pragma once

#include "external/QMRExternalCategoryItem.h"

#include <QAbstractItemModel>
#include <QList>

// The external folder tree as an item model, shared by every external-folders window as the nodes
// are. A folder's rows are fetched when a view first asks (canFetchMore/fetchMore over the node's
// lazy children); a rescan merges the folder's new contents with row removals and insertions, so
// the rows that survive stay expanded in every view.
//
// Main thread only.
class ExternalTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int FullPathRole = Qt::UserRole + 1;
    static constexpr int CatTypeRole = Qt::UserRole + 2;

    // `topItems` is the tree's top list, owned by the caller and changed only through this model.
    explicit ExternalTreeModel(QList<QMRExternalCategoryItem::Ptr> &topItems, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QMRExternalCategoryItem *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const QMRExternalCategoryItem *node) const;
    // The index of a node whose rows are shown, found by its full path; invalid when none is.
    QModelIndex indexForPath(const QString &fullPath) const;

    // Changes of the tree, with the row signals the views need.
    void insertTopItem(int row, const QMRExternalCategoryItem::Ptr &item);
    void appendChild(QMRExternalCategoryItem &parent, const QMRExternalCategoryItem::Ptr &child);
    void removeChild(QMRExternalCategoryItem &parent, const QMRExternalCategoryItem::Ptr &child);
    // Rescans a folder node and merges its children.
    void reloadNode(QMRExternalCategoryItem &node);
    // Rescans every loaded folder node with one of these paths; unknown paths are ignored.
    void reloadPaths(const QStringList &paths);
    // Tells the views that the top folders' names may have changed.
    void refreshTopNames();

private:
    QMRExternalCategoryItem *findLoaded(QMRExternalCategoryItem &node, const QString &path) const;

    QList<QMRExternalCategoryItem::Ptr> &m_top;
};
