#include "export/epub/QMREpubCoverImageView.h"

#include <QDropEvent>
#include <QMimeData>

QMREpubCoverImageView::QMREpubCoverImageView(QWidget *parent) : BannerImageWell(parent)
{
    setMinimumSize(150, 196);
}

void QMREpubCoverImageView::dropEvent(QDropEvent *event)
{
    BannerImageWell::dropEvent(event);
    // Whatever the drop brought, the automatic cover no longer replaces the well's image.
    isCanChangeImage = false;
}

void QMREpubCoverImageView::performDragOperation(const QMimeData *data)
{
    if (!data)
        return;
    QDropEvent event(QPointF(0, 0), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    dropEvent(&event);
}
