#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class RemoteImageDownloader;

// The drop area of the Images Upload window. Dropped files become (path, bytes) items; a picture
// dragged from a web page (image data with a web address) is fetched from its address within the
// download bounds. After every drop imageDragInCount rises by one and imageDragInCountChanged()
// tells the window, which takes the pending items.
class QMRImagesDragInUploadView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 imageDragInCount READ imageDragInCount NOTIFY imageDragInCountChanged)

public:
    using Item = QPair<QString, QByteArray>;

    explicit QMRImagesDragInUploadView(QWidget *parent = nullptr);

    bool highlight() const { return m_highlight; }
    qint64 imageDragInCount() const { return m_imageDragInCount; }
    QList<Item> &dragInImagesInfo() { return m_dragInImagesInfo; }
    // Takes the items of a drop's data, as a drop would (tests drive it directly).
    void performDrop(const class QMimeData &data);

Q_SIGNALS:
    void imageDragInCountChanged(qint64 count);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void raiseCount();

    bool m_highlight = false;
    qint64 m_imageDragInCount = 0;
    QList<Item> m_dragInImagesInfo;
    RemoteImageDownloader *m_downloader = nullptr;
};
