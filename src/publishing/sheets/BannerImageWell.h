#pragma once

#include <QImage>
#include <QLabel>

// The feature-image well of the Ghost and SSPAI sheets: shows one picture, takes an image file
// or image data dropped on it, and emits imageChanged whenever its picture changes (set, dropped
// or removed), so the sheet can forget where the previous picture came from.
class BannerImageWell : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kMaxUploadWidth = 1440;

    explicit BannerImageWell(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    // Shows the picture (a null image empties the well) and emits imageChanged.
    void setImage(const QImage &image);

    // JPEG bytes (quality 0.99) for an upload: a picture wider than 1440 pixels is first scaled to
    // 1440 with its aspect kept; when the scaled one gives no JPEG the picture itself is encoded.
    static QByteArray jpegForUpload(const QImage &image);

Q_SIGNALS:
    void imageChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showScaled();

    QImage m_image;
};
