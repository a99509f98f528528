#pragma once

#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"

// Set-up of Aliyun OSS (type 207): region code, bucket, keys; a region menu and an image-URL suffix.
class QMRNewImagesUploadAliyunCOSWindowController : public QMRNewImagesUploadS3LikeWindowController
{
public:
    explicit QMRNewImagesUploadAliyunCOSWindowController(QWidget *parent = nullptr);

protected:
    void configureService() override;
    QString helpAddressKey() const override;
};
