/*
 * Fits the shared S3-like set-up dialog to Aliyun OSS: it sets the service type, captions the area
 * row, shows the image suffix row, fills the area menu with the Aliyun regions and names the help
 * page's key.
 */
#include "image_upload/dialogs/QMRNewImagesUploadAliyunCOSWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include <QLabel>
#include <QLineEdit>

using upload_dialog_texts::text;

QMRNewImagesUploadAliyunCOSWindowController::QMRNewImagesUploadAliyunCOSWindowController(QWidget *parent)
    : QMRNewImagesUploadS3LikeWindowController(parent)
{
}

void QMRNewImagesUploadAliyunCOSWindowController::configureService()
{
    setServiceType(QMRImagesUploadServiceItem::AliyunOSS);
    tranStoageArea->setText(text("Storage Area:"));
    setRowVisible(tranImageSuffix, tbImageSuffix, true);
    setupAreaMenu(QMRImagesUploadManager::fetchAliyunCOSStogreAreaData(), QStringLiteral("Choose Area..."));
}

QString QMRNewImagesUploadAliyunCOSWindowController::helpAddressKey() const
{
    return QStringLiteral("how_to_use_aliyun_cos_url");
}
