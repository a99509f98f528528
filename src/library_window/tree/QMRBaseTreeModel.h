#pragma once

#include "library/QMRBaseTreeItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <functional>

// An item model over a tree of sidebar nodes, shared by the library and external sidebars. Each
// window has its own model over the same node objects. The model keeps the arranged children of
// every node it has shown; rearrange() takes the nodes' current children again and reports the
// change as a layout change with the persistent indexes moved to the same nodes, never as a reset,
// so expansion, selection and scroll position survive.
class QMRBaseTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using Node = QMRBaseTreeItem::Ptr;
    // The children of a node in the order the sidebar shows them.
    using Arrange = std::function<QList<Node>(const QMRBaseTreeItem &node)>;

    enum Roles { NodeRole = Qt::UserRole + 1, CatTypeRole, ItemCountRole };

    explicit QMRBaseTreeModel(QObject *parent = nullptr);

    void setArrange(Arrange arrange) { m_arrange = std::move(arrange); }
    // The top-level nodes (set as given; each level below is arranged).
    void setContent(const QList<Node> &topNodes);
    const QList<Node> &content() const { return m_top; }
    // Takes the nodes' children again and moves the persistent indexes with their nodes.
    void rearrange();
    // Redraws every row (counts and names changed, the structure did not).
    void refreshAllRows();
    // Whether a node may be selected (every node by default).
    std::function<bool(const QMRBaseTreeItem &node)> isSelectable;

    QMRBaseTreeItem *nodeAt(const QModelIndex &index) const;
    Node nodePtrAt(const QModelIndex &index) const;
    QModelIndex indexOfNode(const QMRBaseTreeItem *node) const;
    QList<Node> arrangedChildren(const QModelIndex &parent) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Place
    {
        const QMRBaseTreeItem *parent = nullptr;
        int row = 0;
    };
    void rebuild();
    void arrangeLevel(const QMRBaseTreeItem *parent, const QList<Node> &children);
    const QList<Node> &childrenOf(const QMRBaseTreeItem *node) const;

    Arrange m_arrange;
    QList<Node> m_top;
    QHash<const QMRBaseTreeItem *, QList<Node>> m_arranged;
    QHash<const QMRBaseTreeItem *, Place> m_places;
};
