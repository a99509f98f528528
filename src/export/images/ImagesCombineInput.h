#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QMimeData;

// Reading the pictures the image-combining sheet takes in: files of any picture format the
// application decodes (EXIF orientation applied, WebP, HEIF, TIFF, a GIF's first frame) and a
// PDF's first page, and the files and picture on the clipboard.
namespace ImagesCombineInput {

// The picture in the file, or a null image: a PDF gives its first page at 2 pixels per point.
QImage imageWithContentsOfFile(const QString &path);

// The extensions the Paste command takes files with (lower case).
const QStringList &pasteFileExtensions();

// The local files the clipboard names (text/uri-list), in order.
QStringList clipboardFilePaths(const QMimeData *mime);

// Pictures from the files the Paste command takes: regular files (not folders) with one of the
// paste extensions, in order, at most `limit` that load; files that do not load do not count.
QList<QImage> imagesFromPastedFiles(const QStringList &paths, qsizetype limit = 4);

} // namespace ImagesCombineInput
