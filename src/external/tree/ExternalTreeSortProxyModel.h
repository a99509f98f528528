#pragma once

#include "external/QMRExternalCategoryItem.h"

#include <QSortFilterProxyModel>

#include <functional>

class ExternalTreeModel;

// The MIME type that marks a drag started in a folder tree (its data is empty).
inline const QString kQMR_EXTERNAL_TREE_PASTEBOARD_TYPE = QStringLiteral("application/x-velto-external-tree");

// A window's sorted view of the shared external tree: every level by sort number (groups, top
// folders in list order, sub-folders before files), then by the sort type: 1 creation date newest
// first, 2 oldest first, 3 title A-Z, 4 title Z-A (titles with digit runs by value, any case),
// 5 modification date newest first, 6 oldest first; any other type as 1.
//
// It is also the view's drag and drop model: rows drag out as local file URLs plus the tree's
// private marker; drops are answered by the handler the tree controller sets. Group rows are not
// selectable.
//
// Main thread only.
class ExternalTreeSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // A drop's question and answer: `check` asks only whether the drop would be taken (the
    // validation while dragging); otherwise the drop is made. `parent` is the target node (none
    // over the empty area), `row` the proposed child index (-1 onto the row itself).
    using DropHandler = std::function<bool(const QMimeData *data, QMRExternalCategoryItem *parent, int row, bool check)>;

    explicit ExternalTreeSortProxyModel(QObject *parent = nullptr);

    quint64 sortType() const { return m_sortType; }
    // Sets the order and sorts again.
    void setSortType(quint64 type);

    ExternalTreeModel *treeModel() const;
    QMRExternalCategoryItem *nodeForIndex(const QModelIndex &proxyIndex) const;
    QModelIndex indexForNode(const QMRExternalCategoryItem *node) const;

    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    quint64 m_sortType = 0;
    DropHandler m_dropHandler;
};
