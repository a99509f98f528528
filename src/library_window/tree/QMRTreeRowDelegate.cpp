/*
 * Sizes and paints sidebar rows from tree nodes, which it reaches through a callback and not
 * through model roles. Painting goes from back to front: selection block, icon, name, count, with
 * the text rectangle shrinking as the icon slot is taken. The count's width is measured before the
 * name is drawn, because the name only gets what the count leaves. The static helpers hold the
 * text rules, and paint() uses the count and fitting ones.
 */
#include "library_window/tree/QMRTreeRowDelegate.h"

#include "foundation/views/QMRTreeTableRowView.h"
#include "library/QMRBaseTreeItem.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QMRTreeRowDelegate::QMRTreeRowDelegate(NodeAt nodeAt, IconProvider icons, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_nodeAt(std::move(nodeAt))
    , m_icons(std::move(icons))
{
}

QString QMRTreeRowDelegate::countText(qint64 count)
{
    return QStringLiteral(" (%1)").arg(count);
}

// With a width of 150 and a count of 30 the name is elided to 120. If the count is wider than the
// row, the clamp gives 0 instead of a negative width.
QString QMRTreeRowDelegate::fittedName(const QString &name, const QFontMetrics &nameMetrics, int countWidth, int width)
{
    return nameMetrics.elidedText(name, Qt::ElideRight, std::max(width - countWidth, 0));
}

QString QMRTreeRowDelegate::rowTitle(const QMRBaseTreeItem &node, bool isShowItemCount)
{
    // A group row shows no count, whatever the flag says; paint() applies the same rule.
    if (node.catType == QMRBaseTreeItem::CatTypeGroup)
        return node.name.toUpper();
    return isShowItemCount ? node.name + countText(node.itemCount) : node.name;
}

QSize QMRTreeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QMRBaseTreeItem *node = m_nodeAt(index);
    // An index without a node still gets the ordinary row height, although paint() draws nothing
    // for it.
    const int height = node && node->catType == QMRBaseTreeItem::CatTypeGroup ? kGroupRowHeight : kRowHeight;
    return {option.rect.width() > 0 ? option.rect.width() : 180, height};
}

void QMRTreeRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QMRBaseTreeItem *node = m_nodeAt(index);
    if (!node)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool group = node->catType == QMRBaseTreeItem::CatTypeGroup;

    // The selection: an inset block with rounded corners, joined with selected neighbours.
    if (option.state & QStyle::State_Selected) {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const bool emphasized = view && view->hasFocus();
        // The block is measured from the widget's width and not from the item's rectangle, which
        // starts further right with each level of indentation. Selected rows at different depths
        // therefore get equally wide blocks.
        QRectF block(option.widget ? QRectF(QMRTreeTableRowView::kHorizontalInset, option.rect.top(),
                                            option.widget->width() - 2 * QMRTreeTableRowView::kHorizontalInset,
                                            option.rect.height())
                                   : QRectF(option.rect));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QMRTreeTableRowView::selectionColor(m_isDarkTheme, emphasized));
        painter->drawRoundedRect(block, QMRTreeTableRowView::kCornerRadius, QMRTreeTableRowView::kCornerRadius);
    }

    QRect rect = option.rect.adjusted(4, 0, -4, 0);
    if (!group && m_icons) {
        const QImage icon = m_icons(*node);
        const int slot = 20;
        if (!icon.isNull()) {
            const QSizeF size = icon.deviceIndependentSize();
            // Centres the icon in the 20 wide slot: one 16 wide starts 2 to the right of the
            // slot's left edge. The device independent size keeps high resolution images at their
            // intended size.
            const QPointF at(rect.left() + (slot - size.width()) / 2.0, rect.center().y() - size.height() / 2.0 + 0.5);
            painter->drawImage(at, icon);
        }
        // The slot is taken even when the icon is null, so names stay aligned from row to row.
        rect.setLeft(rect.left() + slot + 4);
    }

    const QColor textColor = m_isDarkTheme ? QColor::fromRgbF(0.92f, 0.92f, 0.91f) : QColor::fromRgbF(0.31f, 0.31f, 0.30f);
    QFont font = option.font;
    font.setPointSizeF(13);
    font.setBold(group);
    // The name font has to be set before fittedName() is called, since the painter's metrics are
    // what it measures with.
    painter->setFont(font);
    painter->setPen(textColor);
    const QString name = group ? node->name.toUpper() : node->name;
    QFont small = option.font;
    small.setPointSizeF(11);
    const bool withCount = !group && m_showItemCount;
    const int countWidth = withCount ? QFontMetrics(small).horizontalAdvance(countText(node->itemCount)) : 0;
    const QString shown = fittedName(name, painter->fontMetrics(), countWidth, rect.width());
    painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    if (withCount) {
        // Measured from the elided text while the name font is still set, so the count starts
        // right where the drawn name ends.
        const int used = painter->fontMetrics().horizontalAdvance(shown);
        painter->setFont(small);
        painter->setPen(m_isDarkTheme ? QColor::fromRgbF(0.56f, 0.56f, 0.55f) : QColor::fromRgbF(0.4f, 0.4f, 0.4f));
        painter->drawText(rect.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          countText(node->itemCount));
    }
    painter->restore();
}
