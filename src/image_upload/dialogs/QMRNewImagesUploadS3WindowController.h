#pragma once

#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"

// Set-up of Amazon S3 (type 208): AWS region, an optional bucket when an endpoint is given, keys; a region menu.
class QMRNewImagesUploadS3WindowController : public QMRNewImagesUploadS3LikeWindowController
{
public:
    explicit QMRNewImagesUploadS3WindowController(QWidget *parent = nullptr);

protected:
    void configureService() override;
    QString helpAddressKey() const override;
};
