#pragma once

#include <QImage>
#include <QLabel>

// The cover well of the EPUB sheet: shows the cover and takes an image dropped onto it (image
// files or image data). Any drop, whatever its outcome, ends the automatic cover.
//
// Threading: main thread.
class QMimeData;

class QMREpubCoverImageView : public QLabel
{
    Q_OBJECT

public:
    explicit QMREpubCoverImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // Takes the image of a drop (the first image, image file or image data it holds); whatever
    // the outcome, the well no longer shows the automatic cover.
    void performDragOperation(const QMimeData *data);

    // Yes while the well shows the automatic cover; no once an image was dropped or a stored
    // cover was loaded.
    bool isCanChangeImage = true;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showScaled();

    QImage m_image;
};
