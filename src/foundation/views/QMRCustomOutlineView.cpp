/*
 * Turns a left press on a row's disclosure indicator into an expand or collapse, and leaves other
 * presses to QTreeView. The press is reduced to its row's first column, tested against the
 * indicator's strip, then toggled.
 */
#include "foundation/views/QMRCustomOutlineView.h"

#include <QMouseEvent>

QMRCustomOutlineView::QMRCustomOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    setAnimated(true);
}

QMRCustomOutlineView::Appearance QMRCustomOutlineView::disclosureAppearanceForWindow(bool windowIsVibrantDark)
{
    return windowIsVibrantDark ? Appearance::Aqua : Appearance::VibrantDark;
}

QMRCustomOutlineView::Appearance QMRCustomOutlineView::disclosureButtonAppearance() const
{
    return disclosureAppearanceForWindow(m_isWindowVibrantDark);
}

void QMRCustomOutlineView::toggleExpenderItem(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    setExpanded(index, !isExpanded(index));
}

// With an indentation of 20 and an item starting at x = 40, x from 20 to 39 hits the indicator; 40
// already belongs to the item. Rows without children never match.
bool QMRCustomOutlineView::isOnDisclosureIndicator(const QPoint &position, const QModelIndex &index) const
{
    if (!index.isValid() || !model()->hasChildren(index))
        return false;
    // The indicator takes the indentation step just before the item's own rectangle.
    const QRect item = visualRect(index);
    const int indicatorRight = item.left();
    const int indicatorLeft = indicatorRight - indentation();
    return position.x() >= indicatorLeft && position.x() < indicatorRight;
}

void QMRCustomOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press below the last row gives an invalid index, whose sibling is invalid too, so the test
    // fails and the base class handles the press.
    const QModelIndex column0 = index.sibling(index.row(), 0);
    if (event->button() == Qt::LeftButton && isOnDisclosureIndicator(event->position().toPoint(), column0)) {
        toggleExpenderItem(column0);
        event->accept();
        // Returning before the base class keeps it from handling the same press, which could
        // toggle the row back or change the selection.
        return;
    }
    QTreeView::mousePressEvent(event);
}
