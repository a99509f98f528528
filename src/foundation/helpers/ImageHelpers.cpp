/*
 * Sorts image bytes by their leading signature and hands them to libwebp, libheif or Qt's readers,
 * and resizes, tints and encodes the resulting QImage values. File loading and thumbnails both end
 * in decodeImageData, so a format added there reaches them too. Saving runs the other way: encode
 * makes the bytes in memory and writeBytes puts them on disk, with empty bytes as the sign of
 * failure between the two. The one piece of shared state is the table of libheif functions, filled
 * at most once and only read afterwards.
 */
#include "foundation/helpers/ImageHelpers.h"

#include "foundation/platform/SymbolIconSet.h"
#include "platform/RegularFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include <dlfcn.h>

namespace qmr::image {

namespace {

// On the 0 to 1 scale; it reaches the JPEG writer as 99.
constexpr double kDefaultJpegQuality = 0.99;

// Bytes 0 to 3 hold "RIFF", 4 to 7 a length that is ignored here, 8 to 11 "WEBP". Both tags are
// needed because other RIFF files, such as WAV sound, begin the same way.
bool isWebP(const QByteArray &data)
{
    return data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
}

// libheif and the codecs it links (HEVC, AV1) are opened when the first HEIF image is read, not
// with the program: loading and relocating them cost every launch several milliseconds, and one
// of the codecs builds its tables as it loads, for a format few documents hold.
struct HeifLibrary
{
    decltype(&heif_check_filetype) checkFiletype = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) imageHandleRelease = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;

    // True only when each pointer was found, so code that gets a table from heifLibrary() may call
    // any of them without a null check.
    bool complete() const
    {
        return checkFiletype && contextAlloc && contextFree && readFromMemory && primaryImageHandle
               && imageHandleRelease && decodeImage && imageRelease && planeReadonly && imageWidth && imageHeight;
    }
};

// The library's functions, or none when it cannot be opened (HEIF images then read as unknown
// data). Opened once, kept for the life of the process.
const HeifLibrary *heifLibrary()
{
    // The language runs this initialiser once even when several threads arrive together. A failed
    // attempt is kept as well: the null answer stands until the process ends.
    static const HeifLibrary *const library = []() -> const HeifLibrary * {
        // RTLD_NOW binds the library's undefined functions here, so a broken installation fails at
        // this call and not in the middle of a decode; RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        void *handle = dlopen(VELTO_HEIF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        auto *functions = new HeifLibrary;
        // The cast takes its type from the field passed in, so each name must be paired with the
        // field declared from the same function. A name that is not found leaves null, which
        // complete() then catches.
        const auto resolve = [handle](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        };
        resolve(functions->checkFiletype, "heif_check_filetype");
        resolve(functions->contextAlloc, "heif_context_alloc");
        resolve(functions->contextFree, "heif_context_free");
        resolve(functions->readFromMemory, "heif_context_read_from_memory_without_copy");
        resolve(functions->primaryImageHandle, "heif_context_get_primary_image_handle");
        resolve(functions->imageHandleRelease, "heif_image_handle_release");
        resolve(functions->decodeImage, "heif_decode_image");
        resolve(functions->imageRelease, "heif_image_release");
        resolve(functions->planeReadonly, "heif_image_get_plane_readonly");
        resolve(functions->imageWidth, "heif_image_get_width");
        resolve(functions->imageHeight, "heif_image_get_height");
        if (functions->complete())
            return functions;
        // A table with gaps is dropped whole, and the library is closed only after its pointers
        // are gone.
        delete functions;
        dlclose(handle);
        return nullptr;
    }();
    return library;
}

bool isHeif(const QByteArray &data)
{
    // Only data that looks like an ISO media file opens the library.
    if (data.size() < 12 || data.mid(4, 4) != "ftyp")
        return false;
    const HeifLibrary *heif = heifLibrary();
    // The "ftyp" mark is shared with MP4 video, so libheif has the last word. Any answer but a
    // clear yes, including "maybe", sends the data on to Qt's readers.
    return heif
           && heif->checkFiletype(reinterpret_cast<const uint8_t *>(data.constData()), int(data.size()))
                  == heif_filetype_yes_supported;
}

// The rows libwebp returns are packed without padding, four bytes a pixel, hence the stride of
// width * 4: 400 bytes for a row of 100 pixels.
QImage decodeWebP(const QByteArray &data)
{
    int width = 0;
    int height = 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    uint8_t *pixels = WebPDecodeRGBA(bytes, size_t(data.size()), &width, &height);
    if (!pixels)
        return {};
    // The decoder owns the buffer; the copy detaches the image from it before it is freed.
    QImage image = QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888).copy();
    WebPFree(pixels);
    return image;
}

// Goes from context to primary image handle to decoded pixels, each step leaving with a null image
// on failure. The smart pointers take their release functions from the table and run in reverse
// order of declaration, so the context is freed last.
QImage decodeHeif(const QByteArray &data)
{
    const HeifLibrary *heif = heifLibrary();
    if (!heif)
        return {};
    std::unique_ptr<heif_context, decltype(heif->contextFree)> context(heif->contextAlloc(), heif->contextFree);
    if (!context)
        return {};
    // The context reads straight from `data` without a copy, so the bytes must stay alive and
    // unchanged until the context is freed at the end of this method.
    if (heif->readFromMemory(context.get(), data.constData(), size_t(data.size()), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif->primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(heif->imageHandleRelease)> handle(rawHandle, heif->imageHandleRelease);
    // The default decoding options apply the file's rotation and mirroring, as a viewer shows it.
    heif_image *rawImage = nullptr;
    if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(heif->imageRelease)> decoded(rawImage, heif->imageRelease);
    int stride = 0;
    const uint8_t *plane = heif->planeReadonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif->imageWidth(decoded.get(), heif_channel_interleaved);
    const int height = heif->imageHeight(decoded.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0)
        return {};
    // The plane belongs to `decoded`, so the pixels are copied before it is released. Rows may be
    // padded, which is why the reported stride is used and not width * 4.
    return QImage(plane, width, height, stride, QImage::Format_RGBA8888).copy();
}

QImage decodeWithQt(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Must be set before read(), which is where the EXIF orientation is applied.
    reader.setAutoTransform(true);
    return reader.read();
}

// Empty bytes stand for both a null image and a writer that failed. A quality of -1 selects the
// format's default.
QByteArray encode(const QImage &image, const char *format, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

bool writeBytes(const QByteArray &bytes, const QString &path)
{
    // Tested before the file is opened: opening truncates, so a failed encode would otherwise wipe
    // an existing file at the path.
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// Rounds each side up by itself: 10.2 x 20 becomes 11 x 20, and 0.3 becomes 1.
QSize ceilSize(const QSizeF &size)
{
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

// Takes the image by value, so painting detaches it and the caller's copy keeps its pixels.
// Source-atop leaves the alpha alone: a pixel with alpha 128 under opaque red turns red and stays
// at 128, while a half-transparent colour only mixes with what is there.
QImage paintSourceAtop(QImage image, const QColor &color)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The rectangle counts pixels but the painter counts logical units, so at a device pixel ratio
    // of 2 it is twice as wide and high as needed and is clipped to the image.
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

QImage decodeImageData(const QByteArray &data)
{
    // The signature decides for good: a damaged WebP gives a null image and is not tried with the
    // other decoders.
    if (isWebP(data))
        return decodeWebP(data);
    if (isHeif(data))
        return decodeHeif(data);
    return decodeWithQt(data);
}

QImage decodeImageFile(const QString &path)
{
    const std::optional<QByteArray> bytes = velto::platform::RegularFiles::read(path, nullptr);
    if (!bytes)
        return {};
    return decodeImageData(*bytes);
}

QImage qmr_resizeImageBySize(const QImage &image, const QSizeF &size)
{
    const QSize target = ceilSize(size);
    if (image.isNull() || target.isEmpty())
        return {};
    QImage resized(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show through wherever the source is
    // transparent.
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), image, QRectF(image.rect()));
    return resized;
}

QSize qmr_sizeOfImageRealSize(const QImage &image)
{
    return image.isNull() ? QSize(0, 0) : image.size();
}

QByteArray convertImageToJpegImageData(const QImage &image)
{
    return convertImageToJpegImageDataWithQuality(image, kDefaultJpegQuality);
}

QByteArray convertImageToJpegImageDataWithQuality(const QImage &image, double quality)
{
    // Clamping comes first, so 1.7 gives 100. Rounding matters because 0.29 * 100 comes out just
    // below 29 in binary and truncation would give 28.
    return encode(image, "jpeg", int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
}

QByteArray convertImageToPngImageData(const QImage &image)
{
    return encode(image, "png", -1);
}

bool saveAsJpegWithPath(const QImage &image, const QString &path)
{
    return writeBytes(convertImageToJpegImageData(image), path);
}

bool saveAsPngWithPath(const QImage &image, const QString &path)
{
    return writeBytes(convertImageToPngImageData(image), path);
}

QImage imageThumbnailWithDataOrURL(const ImageSource &source, double maxPixel)
{
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with values below 1.
    if (!(maxPixel >= 1))
        return {};
    QImage full;
    if (const auto *url = std::get_if<QUrl>(&source)) {
        if (!url->isLocalFile())
            return {};
        full = decodeImageFile(url->toLocalFile());
    } else {
        full = decodeImageData(std::get<QByteArray>(source));
    }
    if (full.isNull())
        return {};
    // With the ratio at 1, the thumbnail's logical size equals its pixel size.
    full.setDevicePixelRatio(1);
    const int limit = int(std::floor(maxPixel));
    if (std::max(full.width(), full.height()) <= limit)
        return full;
    // Only larger images get here, so nothing is scaled up. With a maximum of 800.5 the limit is
    // 800, and 4000 x 3000 becomes 800 x 600.
    return full.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage qmr_imageWithTintColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    // The premultiplied format has an alpha channel; an image without one becomes opaque and is
    // tinted over its full area.
    return paintSourceAtop(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), color);
}

QImage imageWithTint(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so that canvas and image agree on logical units: at ratio 2, a 200 x
    // 100 image covers 100 x 50 units on both.
    canvas.setDevicePixelRatio(image.devicePixelRatio());
    canvas.fill(Qt::transparent);
    {
        // The block ends this painter before the canvas is moved into paintSourceAtop, which opens
        // its own.
        QPainter painter(&canvas);
        painter.drawImage(QPointF(0, 0), image);
    }
    return paintSourceAtop(std::move(canvas), color);
}

QImage qmr_imageFromColor(const QColor &color, const QSizeF &size)
{
    const QSize target = ceilSize(size);
    if (target.isEmpty())
        return {};
    QImage swatch(target, QImage::Format_ARGB32_Premultiplied);
    swatch.fill(color);
    return swatch;
}

QImage qmr_systemImageNamed(const QString &name)
{
    return velto::foundation::SymbolIconSet::shared().symbolImage(name);
}

} // namespace qmr::image
