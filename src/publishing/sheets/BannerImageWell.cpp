#include "publishing/sheets/BannerImageWell.h"

#include "foundation/helpers/ImageHelpers.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>

BannerImageWell::BannerImageWell(QWidget *parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(280, 93);
    setFrameShape(QFrame::StyledPanel);
}

void BannerImageWell::setImage(const QImage &image)
{
    m_image = image;
    showScaled();
    Q_EMIT imageChanged();
}

void BannerImageWell::showScaled()
{
    if (m_image.isNull()) {
        clear();
        return;
    }
    setPixmap(QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void BannerImageWell::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showScaled();
}

QByteArray BannerImageWell::jpegForUpload(const QImage &image)
{
    if (image.isNull())
        return {};
    if (image.width() > kMaxUploadWidth) {
        const QByteArray scaled =
            qmr::image::convertImageToJpegImageData(image.scaledToWidth(kMaxUploadWidth, Qt::SmoothTransformation));
        if (!scaled.isEmpty())
            return scaled;
    }
    return qmr::image::convertImageToJpegImageData(image);
}

void BannerImageWell::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasImage() || data->hasUrls())
        event->acceptProposedAction();
}

void BannerImageWell::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    QImage image;
    if (data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile()) {
                image = qmr::image::decodeImageFile(url.toLocalFile());
                if (!image.isNull())
                    break;
            }
        }
    }
    if (image.isNull())
        return;
    setImage(image);
    event->acceptProposedAction();
}
