/*
 * Takes a media file's name, image flag and attributes from its path at construction, but leaves
 * the costlier thumbnail to the first displayImage(), which keeps it.
 */
#include "library/QMRLibraryMediaItem.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "platform/Files.h"

#include <QFileInfo>

QMRLibraryMediaItem::QMRLibraryMediaItem(const QString &path)
    : realPath(path)
    , fileName(QFileInfo(path).fileName())
    , isPicture(QMRCommon::checkIsImageFileWithExtension(QFileInfo(path).suffix().toLower()))
{
    // Without attributes both fields stay unset, which keeps an unknown size apart from 0.
    if (const auto attributes = velto::platform::Files::attributes(path)) {
        fileSize = attributes->size;
        systemFileNumber = attributes->inode;
    }
}

QImage QMRLibraryMediaItem::displayImage()
{
    // A null image is kept too, so a file without a thumbnail is not tried again.
    if (!m_displayImage) {
        isPicture = QMRCommon::checkIsImageFileWithExtension(QFileInfo(realPath).suffix().toLower());
        m_displayImage = isPicture ? qmr::image::imageThumbnailWithDataOrURL(QUrl::fromLocalFile(realPath), 120) : QImage();
    }
    return *m_displayImage;
}
