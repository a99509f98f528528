#pragma once

#include <QSortFilterProxyModel>

// A window's sorted view of the shared external tree: every level by sort number (groups, top
// folders in list order, sub-folders before files), then by the sort type: 1 creation date newest
// first, 2 oldest first, 3 title A-Z, 4 title Z-A (titles with digit runs by value, any case),
// 5 modification date newest first, 6 oldest first; any other type as 1.
//
// Main thread only.
class ExternalTreeSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ExternalTreeSortProxyModel(QObject *parent = nullptr);

    quint64 sortType() const { return m_sortType; }
    // Sets the order and sorts again.
    void setSortType(quint64 type);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    quint64 m_sortType = 0;
};
