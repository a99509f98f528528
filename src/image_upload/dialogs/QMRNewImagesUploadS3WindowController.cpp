/*
 * Adapts the shared S3-like form to Amazon S3: configureService() runs after the base texts are
 * set, so its labels replace them, and the region list reaches the menu as one localised string.
 */
#include "image_upload/dialogs/QMRNewImagesUploadS3WindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include <QLabel>
#include <QLineEdit>

using upload_dialog_texts::text;

QMRNewImagesUploadS3WindowController::QMRNewImagesUploadS3WindowController(QWidget *parent)
    : QMRNewImagesUploadS3LikeWindowController(parent)
{
}

void QMRNewImagesUploadS3WindowController::configureService()
{
    setServiceType(QMRImagesUploadServiceItem::AmazonS3);
    tranStoageArea->setText(text("AWS Region:"));
    tranBucketName->setText(text("AmazonS3BucketName"));
    tranAccessKey->setText(text("Access Key:"));
    tranSecretKey->setText(text("Secret Access Key:"));
    setRowVisible(tranEndpoint, tbEndpoint, true);
    tbEndpoint->setPlaceholderText(text("Optional"));
    setupAreaMenu(QMRImagesUploadManager::fetchStogreAreaDataByAreaString(text("ImagesUploadAmazonS3StorageAreaString")),
                  QStringLiteral("Choose Region..."));
}

// A text key, not an address: the shared texts map it to the page, so a translation can replace
// it.
QString QMRNewImagesUploadS3WindowController::helpAddressKey() const
{
    return QStringLiteral("how_to_use_amazon_s3_url");
}
