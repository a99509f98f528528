#pragma once

#include "foundation/document/QMRZNDocumentBaseInfo.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QMRClickImageView;
class QPlainTextEdit;

// One picture shown inside the editor text, below the line of its image element. It is no
// character of the text: the text view's media support keeps it in a side index at the position
// right after the image's Markdown and reserves its height below that line.
//
// Sources: a web address, a local file relative to the base folder, a data URI with base64
// content, or a member of the document's TextBundle package not yet on disk. SVG pictures are not
// drawn ("loading-unsupport"). Every picture counts as double resolution: it is shown at half the
// size the loader reports, placeholders (280 x 80) included.
//
// The picture is shown by one QMRClickImageView per text view, keyed by the text view's
// description and made on first use; text views register under their key (registerTextView).
//
// Main thread only.
class QMRImageAttachmentCell : public std::enable_shared_from_this<QMRImageAttachmentCell>
{
public:
    static constexpr double kPlaceholderWidth = 280;
    static constexpr double kPlaceholderHeight = 80;

    // What a text view gives its pictures: where their views go and what a click on one does.
    struct TextViewEntry
    {
        QPointer<QPlainTextEdit> textView;
        std::function<void(const QVariantMap &info)> clickAction;
    };
    static void registerTextView(const QString &key, QPlainTextEdit *textView,
                                 std::function<void(const QVariantMap &info)> clickAction);
    static void unregisterTextView(const QString &key);
    static QString keyOfTextView(const QPlainTextEdit *textView);

    // The named images of the application: "loading", "loading-error", "loading-unsupport".
    static QImage namedImage(const QString &name);

    QMRImageAttachmentCell();
    ~QMRImageAttachmentCell();

    // ---- fields ----
    QString innerKey;
    QHash<QString, QPointer<QMRClickImageView>> dicImageViews;
    bool isLocalFileExist = false;
    // The TextBundle member the picture was decoded from at the last load, if any.
    std::optional<QMRFileWrapper> fwTextbundle;
    qint64 imageSetingWidth = 0;
    QSizeF imageSize;
    QSizeF firstCalImageSize;
    double headIndent = 0;
    bool isLocalImage() const { return m_isLocalImage; }
    bool isLoadImageError = false;
    QUrl attachmentAssetURL() const { return m_attachmentAssetURL; }
    quint64 attachmentCharIndex = 0;
    bool isInICloudDrive = false;
    QString mediaPath() const { return m_mediaPath; }

    // Called when the reserved height may have changed (the text view lays the line out again).
    std::function<void()> layoutChanged;

    // ---- set-up and reload ----
    void setupMediaWithURL(const QUrl &baseURL, const QString &path, const QString &textViewKey);
    void setupMediaWithFileWrapper(const std::optional<QMRFileWrapper> &fileWrapper, const QString &path,
                                   const QUrl &docURL, const QString &textViewKey);
    void reloadMediaWithMediaBaseURL(const QUrl &baseURL);
    void reloadMedia() { reloadMediaWithMediaBaseURL(QUrl()); }
    void reCalImageSize();

    // ---- views ----
    QMRClickImageView *imgViewByTextView(const QPlainTextEdit *textView) const;
    QMRClickImageView *imgViewByKey(const QString &key) const;
    void removeUIViewByTextView(const QPlainTextEdit *textView);
    void removeAllViews();

    // ---- layout ----
    struct Layout
    {
        QRectF viewFrame; // the picture view, in the line's coordinates (origin y = lineY)
        QSizeF cellSize;  // the room the cell takes
    };
    // The layout in a line fragment of that width and padding whose top lies at lineY.
    Layout cellFrameForLineWidth(double lineWidth, double padding, double lineY) const;
    // Lays the view of the text view out at that place (made on first use, reloading).
    Layout layoutInTextView(QPlainTextEdit *textView, double lineWidth, double padding, double lineY, quint64 charIndex);
    double imgLineHeightWithWidth(double width, double orgHeight) const;
    static QSizeF scaleImageSizeToWidth(double width, const QSizeF &size);

private:
    QMRClickImageView *fetchImageViewWithKey(const QString &key);
    void loadImageWithKey(const QString &key, const std::optional<QMRFileWrapper> &fileWrapper, const QString &path,
                          const QUrl &baseURL);
    std::optional<QUrl> checkIsICloudDriveImgWithPath(const QString &path, const QUrl &baseURL) const;
    QUrl localFileURL(const QString &path, const QUrl &baseURL) const;
    void updateImageWithSize(const QSizeF &size, QMRClickImageView *view, bool isRetina);
    void postAttachmentFinishNotification() { firstCalImageSize = QSizeF(); }

    bool m_isLocalImage = false;
    QUrl m_attachmentAssetURL;
    QString m_mediaPath;
    QString m_innerPath;
    QUrl m_innerMediaURL;
    // Guards the loader's completions: a load started before a newer one is not applied.
    quint64 m_loadGeneration = 0;
};
