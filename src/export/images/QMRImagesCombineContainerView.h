#pragma once

#include "export/images/ImagesCombineLayout.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMimeData;

// The canvas of the image-combining sheet: it holds the input images, takes pictures dropped on
// it, lays them out in one of ten styles and shows the combined picture, scaled to fit, in an
// image view over itself. Width, height and spacing are output pixels.
//
// A combined picture that would exceed what JPEG and memory allow (ImagesCombineLayout limits)
// is not made: the canvas says it is too large and holds no output image.
//
// Drops: local files (each that decodes, no filter or limit); a picture with its URL (the picture
// itself); a web address alone (fetched off the main thread and added when it arrives).
// Main thread only.
class QMRImagesCombineContainerView : public QWidget
{
    Q_OBJECT

public:
    explicit QMRImagesCombineContainerView(QWidget *parent = nullptr);
    ~QMRImagesCombineContainerView() override;

    quint64 styleType() const { return m_styleType; }
    // Stores the style and rebuilds the picture.
    void setStyleType(quint64 style);
    qint64 outputWidth() const { return m_outputWidth; }
    void setOutputWidth(qint64 width) { m_outputWidth = width; }
    qint64 outputHeight() const { return m_outputHeight; }
    void setOutputHeight(qint64 height) { m_outputHeight = height; }
    qint64 itemSpace() const { return m_itemSpace; }
    void setItemSpace(qint64 space) { m_itemSpace = space; }
    bool isCutImg() const { return m_isCutImg; }
    void setIsCutImg(bool cut) { m_isCutImg = cut; }

    const QList<QImage> &inputImages() const { return m_inputImages; }
    qint64 inputImagesChangeCount() const { return m_inputImagesChangeCount; }

    // Appends the image (a null image is ignored) without rebuilding.
    void addInputImage(const QImage &image);
    // Removes the last n images (all of them when n exceeds the number held), then rebuilds.
    void clearTheInputImagesWithNumber(qsizetype n);
    // Shows the combined picture, or takes the image view away when there are no images.
    void buildImageStyleView();
    // The combined picture of the current images and settings (null when there is none or it is
    // too large).
    QImage buildOutputImage(bool *tooLarge = nullptr) const;

    // The image view over the canvas (made on the first build) and the picture it shows.
    QWidget *imageView() const { return m_imageView; }
    QImage outputImage() const;
    // The last build found the picture too large.
    bool isOutputTooLarge() const { return m_outputTooLarge; }
    bool isHighlighted() const { return m_highlight; }

    // Takes in what a drop carries (the drop handler's work): answers YES.
    bool performDragOperation(const QMimeData *mime);

    // The layout input of the current state.
    ImagesCombineLayout::Input layoutInput() const;

Q_SIGNALS:
    void inputImagesChangeCountChanged(qint64 count);
    // After every build of the picture.
    void outputImageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void incrementChangeCount();
    void setHighlight(bool highlight);
    void fetchRemoteImage(const QUrl &url);

    quint64 m_styleType = 1;
    qint64 m_outputWidth = 800;
    qint64 m_outputHeight = 800;
    qint64 m_itemSpace = 8;
    bool m_isCutImg = true;
    QList<QImage> m_inputImages;
    qint64 m_inputImagesChangeCount = 0;
    QPointer<QWidget> m_imageView;
    bool m_outputTooLarge = false;
    bool m_highlight = false;
};
