#pragma once

#include <QImage>
#include <QString>

#include <optional>

// One media file of a document's folder: its full path and name, its size and file number when
// the file system could tell them, whether it is an image, and whether the document's text links
// to it (set by the caller).
class QMRLibraryMediaItem
{
public:
    QMRLibraryMediaItem() = default;
    explicit QMRLibraryMediaItem(const QString &realPath);

    QString realPath;
    QString fileName;
    std::optional<qint64> fileSize;
    std::optional<quint64> systemFileNumber;
    bool isPicture = false;
    bool isInDoc = false;

    // A thumbnail of an image file, at most 120 pixels on its longer side, made on first use (a
    // null image for other files, which callers show by their icon, and for unreadable images).
    // Making it reads the file: call it off the main thread for many items.
    QImage displayImage();

private:
    std::optional<QImage> m_displayImage;
};
