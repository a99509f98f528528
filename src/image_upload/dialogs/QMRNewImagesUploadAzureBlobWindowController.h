#pragma once

#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"

// Set-up of Azure Blob (type 210): storage account, container and the account's access key; the access-key id is fixed.
class QMRNewImagesUploadAzureBlobWindowController : public QMRNewImagesUploadS3LikeWindowController
{
public:
    explicit QMRNewImagesUploadAzureBlobWindowController(QWidget *parent = nullptr);

protected:
    void configureService() override;
    QString helpAddressKey() const override;
    bool wrapsSecret() const override;
};
