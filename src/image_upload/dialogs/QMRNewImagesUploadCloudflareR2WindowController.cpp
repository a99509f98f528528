/*
 * Fits the shared S3-like set-up dialog to Cloudflare R2 by setting the service type, the
 * captions, one field width and the help page's key.
 */
#include "image_upload/dialogs/QMRNewImagesUploadCloudflareR2WindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include <QLabel>
#include <QLineEdit>

using upload_dialog_texts::text;

QMRNewImagesUploadCloudflareR2WindowController::QMRNewImagesUploadCloudflareR2WindowController(QWidget *parent)
    : QMRNewImagesUploadS3LikeWindowController(parent)
{
}

void QMRNewImagesUploadCloudflareR2WindowController::configureService()
{
    setServiceType(QMRImagesUploadServiceItem::CloudflareR2);
    // The account ID goes into the base dialog's area field, which is captioned and widened for
    // it.
    tranStoageArea->setText(text("Account ID:"));
    tranBucketName->setText(text("AmazonS3BucketName"));
    tranAccessKey->setText(text("Access Key:"));
    tranSecretKey->setText(text("Secret Access Key:"));
    tbStoageArea->setFixedWidth(340);
}

QString QMRNewImagesUploadCloudflareR2WindowController::helpAddressKey() const
{
    return QStringLiteral("how_to_use_cloudflare_r2_url");
}
