/*
 * Turns file paths and clipboard data into pictures for combining. Each path goes through one
 * loader that picks the PDF or the ordinary decoder and reports failure as a null image, which the
 * paste path skips. Pictures leave the loader with a device pixel ratio of 1, so their size in
 * pixels is also their drawing size.
 */
#include "export/images/ImagesCombineInput.h"

#include "foundation/helpers/ImageHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QUrl>

namespace ImagesCombineInput {

namespace {

// The suffix decides first, without opening the file; otherwise the first five bytes do, so a PDF
// with another suffix or none is still recognised. A file that can't be opened counts as no PDF.
bool looksLikePdf(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return true;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
}

QImage firstPdfPage(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    // Two pixels per point: a page of 612 x 792 points is rendered at 1224 x 1584 pixels.
    const QSize pixels = (points * 2).toSize();
    if (pixels.isEmpty())
        return {};
    QImage page = document.render(0, pixels);
    if (page.isNull())
        return {};
    // Pages are transparent where nothing is drawn; the combined picture is white there too.
    QImage flattened(page.size(), QImage::Format_RGB32);
    flattened.fill(Qt::white);
    flattened.setDevicePixelRatio(1);
    {
        QPainter painter(&flattened);
        painter.drawImage(0, 0, page);
    }
    return flattened;
}

} // namespace

QImage imageWithContentsOfFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QImage image = looksLikePdf(path) ? firstPdfPage(path) : qmr::image::decodeImageFile(path);
    if (!image.isNull())
        image.setDevicePixelRatio(1);
    return image;
}

const QStringList &pasteFileExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("pdf")};
    return extensions;
}

QStringList clipboardFilePaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QList<QImage> imagesFromPastedFiles(const QStringList &paths, qsizetype limit)
{
    QList<QImage> images;
    for (const QString &path : paths) {
        // Counts loaded pictures, not paths tried: with a limit of 4 and a broken second file, the
        // fifth path is still read. A limit of 0 reads nothing.
        if (images.size() >= limit)
            break;
        const QFileInfo info(path);
        if (!info.isFile() || !pasteFileExtensions().contains(info.suffix().toLower()))
            continue;
        const QImage image = imageWithContentsOfFile(path);
        if (!image.isNull())
            images.append(image);
    }
    return images;
}

} // namespace ImagesCombineInput
