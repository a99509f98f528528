/*
 * Fits the shared S3-like set-up dialog to Azure Blob by setting the service type, changing
 * captions, hiding the access key row and asking for a secret field that wraps.
 */
#include "image_upload/dialogs/QMRNewImagesUploadAzureBlobWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include <QLabel>
#include <QLineEdit>

using upload_dialog_texts::text;

QMRNewImagesUploadAzureBlobWindowController::QMRNewImagesUploadAzureBlobWindowController(QWidget *parent)
    : QMRNewImagesUploadS3LikeWindowController(parent)
{
}

void QMRNewImagesUploadAzureBlobWindowController::configureService()
{
    setServiceType(QMRImagesUploadServiceItem::AzureBlob);
    // Only the captions change: the account still goes into the area field and the container into
    // the bucket field.
    tranStoageArea->setText(text("Storage Account:"));
    tranBucketName->setText(text("Storage Container:"));
    tranAccessKey->setText(text("Access Key:"));
    tbStoageArea->setFixedWidth(340);
    setRowVisible(tranAccessKey, tbAccessKey, false);
    // The account key (in a wrapping field) is labelled as the access key, whose row is hidden.
    tranSecretKey->setText(text("Access Key:"));
}

bool QMRNewImagesUploadAzureBlobWindowController::wrapsSecret() const
{
    return true;
}

QString QMRNewImagesUploadAzureBlobWindowController::helpAddressKey() const
{
    return QStringLiteral("how_to_use_azure_blob_url");
}
