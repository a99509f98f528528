/*
 * Keeps one picture together with where it came from. Every change of picture goes through
 * setImage, which wipes the source, so loadFile and showRemote write theirs back afterwards. A
 * remote preview arrives later in a callback that compares the remote value first, so it does not
 * overwrite a picture set in the meantime. What is displayed is scaled from the full-size m_image
 * each time, so repeated resizing does not degrade it.
 */
#include "publishing/sheets/BannerImageWell.h"

#include "foundation/helpers/ImageHelpers.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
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
    m_remoteValue.clear();
    m_filePath.clear();
    showScaled();
    Q_EMIT imageChanged();
}

bool BannerImageWell::loadFile(const QString &path)
{
    const QImage image = qmr::image::decodeImageFile(path);
    if (image.isNull())
        return false;
    setImage(image);
    // Set after setImage, which clears it; a slot connected directly to imageChanged therefore
    // still sees an empty path.
    m_filePath = path;
    return true;
}

void BannerImageWell::removeImage()
{
    // Deleting the context drops a preview still on its way; with none pending the pointer is null
    // and the delete does nothing.
    delete m_download.data();
    setImage(QImage());
}

void BannerImageWell::showRemote(const QString &value, const QUrl &preview)
{
    delete m_download.data();
    m_remoteValue = value;
    if (value.isEmpty() || !velto::platform::HttpClient::isWebUrl(preview))
        return;
    velto::platform::HttpRequest request;
    request.url = preview;
    request.timeout = std::chrono::milliseconds(20000);
    request.maxReplySize = kMaxDownloadBytes;
    auto *context = new QObject(this);
    m_download = context;
    velto::platform::HttpClient::shared().sendChecked(
        request, context,
        [this, context, value](const velto::platform::HttpResponse &response, const std::optional<velto::platform::HttpError> &failure) {
            context->deleteLater();
            // Loading or dropping a picture during the download empties m_remoteValue, which then
            // differs from the non-empty value, so the late reply is discarded.
            if (failure || m_remoteValue != value)
                return;
            const QImage image = qmr::image::decodeImageData(response.body);
            if (image.isNull())
                return;
            setImage(image);
            m_remoteValue = value;
        });
}

QString BannerImageWell::chooseImageFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, velto::platform::localizedString("Choose"), QString(),
                                        velto::platform::localizedString("Images (*.jpg *.jpeg *.gif *.png)"));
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
    // Only the width is limited: 2880 x 1000 becomes 1440 x 500, while a picture exactly 1440 wide
    // is encoded unscaled.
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
        // Falls back to the dropped local files in order; the first that decodes wins, and if none
        // does the current picture and its source stay.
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
