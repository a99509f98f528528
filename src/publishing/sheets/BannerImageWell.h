#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QUrl>

// The feature-image well of the Ghost and SSPAI sheets: shows one picture, takes an image file or
// image data dropped on it, and remembers where its picture came from: the remote value the
// service already knows it by (a URL or a storage key), or the file it was read from. Any change
// of the picture forgets both and emits imageChanged; the operations that set a picture from a
// known source store that source right after.
//
// Main thread only.
class BannerImageWell : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kMaxUploadWidth = 1440;
    static constexpr qint64 kMaxDownloadBytes = 20 * 1024 * 1024;

    explicit BannerImageWell(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    // Shows the picture (a null image empties the well), forgets its source and emits imageChanged.
    void setImage(const QImage &image);

    // The value the service knows the picture by; empty when it must be uploaded (or there is none).
    QString remoteValue() const { return m_remoteValue; }
    void setRemoteValue(const QString &value) { m_remoteValue = value; }
    // The file the picture was read from; empty when it came otherwise.
    QString filePath() const { return m_filePath; }

    // Shows the image file; false (nothing changed) when it does not load.
    bool loadFile(const QString &path);
    // Empties the well and forgets the remote value; a preview under way is dropped.
    void removeImage();
    // Keeps `value` as the remote value and, for an http(s) `preview` address, downloads it (20 s
    // timeout, 20 MiB at most) and shows it when it decodes as an image and the value is still
    // the same; otherwise nothing is shown and the value is kept.
    void showRemote(const QString &value, const QUrl &preview);

    // Asks the user for a jpg, jpeg, gif or png file; empty when cancelled.
    static QString chooseImageFile(QWidget *parent);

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
    QString m_remoteValue;
    QString m_filePath;
    QPointer<QObject> m_download;
};
