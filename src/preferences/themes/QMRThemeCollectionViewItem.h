#pragma once

#include <QStyledItemDelegate>

// A theme grid item: the theme's sample text painted in the theme on its background colour, in a
// rounded box (radius 8) with a mid-grey border, framed in the highlight colour when selected.
class QMRThemeCollectionViewItem : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kItemWidth = 200;
    static constexpr int kItemHeight = 130;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
