/*
 * Collects pictures dropped on the widget as (name, bytes) pairs until a listener takes them.
 * performDrop() either starts a download for a web picture or reads local files at once, and both
 * paths end in raiseCount(), whose signal is the cue to look at the pending list. The drag events
 * also keep the highlight flag that paintEvent() draws as a frame.
 */
#include "image_upload/windows/QMRImagesDragInUploadView.h"

#include "image_upload/windows/RemoteImageDownloader.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPointer>

QMRImagesDragInUploadView::QMRImagesDragInUploadView(QWidget *parent)
    : QWidget(parent), m_downloader(new RemoteImageDownloader(this))
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);
}

void QMRImagesDragInUploadView::dragEnterEvent(QDragEnterEvent *event)
{
    m_highlight = true;
    update();
    event->acceptProposedAction();
}

void QMRImagesDragInUploadView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void QMRImagesDragInUploadView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_highlight = false;
    update();
}

void QMRImagesDragInUploadView::dropEvent(QDropEvent *event)
{
    m_highlight = false;
    update();
    performDrop(*event->mimeData());
    event->acceptProposedAction();
}

void QMRImagesDragInUploadView::performDrop(const QMimeData &data)
{
    const QList<QUrl> urls = data.urls();
    QUrl webURL;
    for (const QUrl &url : urls) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            webURL = url;
            break;
        }
    }
    // Both conditions count: a dragged link without image data is not fetched and falls through to
    // the loop below, which skips it as not local.
    if (data.hasImage() && webURL.isValid()) {
        // A browser's picture: read it from its address, within the download bounds.
        QPointer<QMRImagesDragInUploadView> self = this;
        const QString name = webURL.path().isEmpty() ? webURL.toString() : webURL.path();
        m_downloader->fetch(webURL, [self, name](const QByteArray &bytes, const QString &error) {
            if (!self)
                return;
            if (error.isEmpty() && !bytes.isEmpty())
                self->m_dragInImagesInfo.append({name, bytes});
            // Raised after a failed or empty download too, so a listener must cope with an empty
            // pending list.
            self->raiseCount();
        });
        return;
    }
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            m_dragInImagesInfo.append({url.toLocalFile(), file.readAll()});
    }
    raiseCount();
}

void QMRImagesDragInUploadView::raiseCount()
{
    ++m_imageDragInCount;
    Q_EMIT imageDragInCountChanged(m_imageDragInCount);
}

void QMRImagesDragInUploadView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (m_highlight) {
        painter.setPen(QPen(QColor(0, 122, 255), 5));
        // The 5 pixel pen is centred on the outline, so the inset keeps it inside: at a width of
        // 100 the vertical lines lie at 2 and 97 and cover pixels 0 to 4 and 95 to 99.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}
