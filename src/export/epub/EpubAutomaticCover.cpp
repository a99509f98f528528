/*
 * Draws a book cover by laying out a small HTML page with QTextDocument and painting it into an
 * image. renderAsJpeg() builds on render(), which takes its page from coverHTML().
 */
#include "export/epub/EpubAutomaticCover.h"

#include "export/epub/EpubXhtml.h"
#include "foundation/helpers/ImageHelpers.h"

#include <QPainter>
#include <QTextDocument>

// Escaping keeps characters such as & and < in a title from being read as markup. Both values go
// into one arg() call, so a "%2" inside the name is not replaced by the author.
QString EpubAutomaticCover::coverHTML(const QString &name, const QString &author)
{
    // The rich-text engine knows no padding on headings, so the 350 px from the top are its top
    // margin.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Cover</title>"
                          "<style type='text/css'>h1,p{text-align: center;font-size:50px;}"
                          "h1{margin-top: 350px; margin-left: 40px; margin-right: 40px;}p{font-size: 28px;}</style>"
                          "</head><body><h1>%1</h1><p>%2</p></body></html>")
        .arg(EpubXhtml::escape(name), EpubXhtml::escape(author));
}

QImage EpubAutomaticCover::render(const QString &name, const QString &author)
{
    // A new QImage has uninitialised pixels, so it is filled before drawing; text running past the
    // page height is cut off.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setTextWidth(kWidth);
    document.setHtml(coverHTML(name, author));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    document.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
    painter.end();
    return image;
}

QImage EpubAutomaticCover::renderAsJpeg(const QString &name, const QString &author)
{
    return qmr::image::decodeImageData(
        qmr::image::convertImageToJpegImageDataWithQuality(render(name, author), 0.99));
}
