#include "library/QMRLibraryMediaItem.h"

#include "foundation/helpers/QMRCommon.h"
#include "platform/Files.h"

#include <QFileInfo>

QMRLibraryMediaItem::QMRLibraryMediaItem(const QString &path)
    : realPath(path)
    , fileName(QFileInfo(path).fileName())
    , isPicture(QMRCommon::checkIsImageFileWithExtension(QFileInfo(path).suffix().toLower()))
{
    if (const auto attributes = velto::platform::Files::attributes(path)) {
        fileSize = attributes->size;
        systemFileNumber = attributes->inode;
    }
}
