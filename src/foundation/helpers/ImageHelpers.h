#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <variant>

// Image operations shared by the exports, uploads, publishing and the editor: measuring, scaling,
// encoding, thumbnails and tinting. Images are QImage values; an operation that cannot produce an
// image answers a null QImage.
namespace qmr::image {

// Decodes image bytes of any format the application reads: what Qt's readers know (JPEG with its
// EXIF orientation applied, PNG, GIF, BMP, ...) plus WebP and HEIF/HEIC through libwebp and
// libheif. A null image when the bytes are no image.
QImage decodeImageData(const QByteArray &data);
// The same for a file on disk.
QImage decodeImageFile(const QString &path);

// A new image of `size` with both sides rounded up to whole pixels, into which the image is drawn
// scaled to fill it completely (smooth interpolation); the aspect ratio is not kept. A null image
// for an empty size or a null source.
QImage qmr_resizeImageBySize(const QImage &image, const QSizeF &size);

// The size in pixels, whatever the image's device pixel ratio; 0 x 0 for a null image.
QSize qmr_sizeOfImageRealSize(const QImage &image);

// JPEG bytes with compression factor 0.99, or with `quality` (0 to 1, clamped); PNG bytes.
// Empty when the image is null.
QByteArray convertImageToJpegImageData(const QImage &image);
QByteArray convertImageToJpegImageDataWithQuality(const QImage &image, double quality);
QByteArray convertImageToPngImageData(const QImage &image);

// Write the JPEG (factor 0.99) or PNG bytes to the path; false when nothing could be written.
bool saveAsJpegWithPath(const QImage &image, const QString &path);
bool saveAsPngWithPath(const QImage &image, const QString &path);

// A thumbnail of the image in a local file (URL) or in bytes: orientation applied, the larger side
// limited to `maxPixel` pixels (smaller images keep their size). A null image for a URL that is
// not a local file, bytes that are no image, or a maximum below one pixel.
using ImageSource = std::variant<QUrl, QByteArray>;
QImage imageThumbnailWithDataOrURL(const ImageSource &source, double maxPixel);

// A copy of the image whose opaque pixels take the colour, keeping their alpha (the colour is
// painted over the whole image with source-atop).
QImage qmr_imageWithTintColor(const QImage &image, const QColor &color);
// A new image of the same size: the image drawn in full, then the colour painted source-atop.
QImage imageWithTint(const QImage &image, const QColor &color);
// An image of the size (sides rounded up) filled with the colour.
QImage qmr_imageFromColor(const QColor &color, const QSizeF &size);

// The application's symbol image of that name (from its icon set) at the default symbol size, or
// a null image when the set has no such symbol.
QImage qmr_systemImageNamed(const QString &name);

} // namespace qmr::image
