/*
 * Records an item's selection and shows it as its view's background colour. The colour is applied
 * only when the selection is set, not when the view is.
 */
#include "foundation/views/QMRNonCollectionViewItem.h"

#include "foundation/views/QMRContainerView.h"

#include <QPalette>

QMRNonCollectionViewItem::QMRNonCollectionViewItem(QObject *parent)
    : QObject(parent)
{
}

void QMRNonCollectionViewItem::setSelected(bool selected)
{
    m_isSelected = selected;
    // A view that was destroyed or is of another type gives null here; the selection is still
    // recorded.
    auto *container = dynamic_cast<QMRContainerView *>(m_view.data());
    if (!container)
        return;
    container->setBgColor(selected ? container->palette().color(QPalette::Active, QPalette::Highlight)
                                   : QColor(Qt::transparent));
}
