#include "export/epub/QMREpubCoverImageView.h"

#include "foundation/helpers/ImageHelpers.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>

QMREpubCoverImageView::QMREpubCoverImageView(QWidget *parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(150, 196);
}

void QMREpubCoverImageView::setImage(const QImage &image)
{
    m_image = image;
    showScaled();
}

void QMREpubCoverImageView::showScaled()
{
    if (m_image.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    setPixmap(QPixmap::fromImage(m_image.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void QMREpubCoverImageView::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showScaled();
}

void QMREpubCoverImageView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && (data->hasUrls() || data->hasImage()))
        event->acceptProposedAction();
}

void QMREpubCoverImageView::dropEvent(QDropEvent *event)
{
    performDragOperation(event->mimeData());
    event->acceptProposedAction();
}

void QMREpubCoverImageView::performDragOperation(const QMimeData *data)
{
    QImage image;
    if (data && data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() && data) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                image = qmr::image::decodeImageFile(url.toLocalFile());
            if (!image.isNull())
                break;
        }
    }
    if (image.isNull() && data) {
        for (const QString &format : data->formats()) {
            if (format.startsWith(QLatin1String("image/"))) {
                image = qmr::image::decodeImageData(data->data(format));
                if (!image.isNull())
                    break;
            }
        }
    }
    if (!image.isNull())
        setImage(image);
    // Whatever the drop brought, the automatic cover no longer replaces the well's image.
    isCanChangeImage = false;
}
