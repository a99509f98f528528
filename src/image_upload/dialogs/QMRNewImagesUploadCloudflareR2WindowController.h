#pragma once

#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"

// Set-up of Cloudflare R2 (type 209): account ID, bucket, keys.
class QMRNewImagesUploadCloudflareR2WindowController : public QMRNewImagesUploadS3LikeWindowController
{
public:
    explicit QMRNewImagesUploadCloudflareR2WindowController(QWidget *parent = nullptr);

protected:
    void configureService() override;
    QString helpAddressKey() const override;
};
