#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"

// Set-up of an UPYun service (type 204): the service (bucket), the operator and its password,
// the save-key template, URL prefix and suffix. Reports OK and Cancel by
// kQMRNewImagesUploadUPYWindowControllerButtonClicked.
class QMRNewImagesUploadUPYWindowController : public UploadServiceDialogFrame
{
public:
    static inline const QString kButtonClicked = QStringLiteral("kQMRNewImagesUploadUPYWindowControllerButtonClicked");
    static inline const QString kDefaultSaveKey = QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}");

    explicit QMRNewImagesUploadUPYWindowController(QWidget *parent = nullptr);

    void clearServiceData() override;
    void setupServiceData() override;
    bool saveServiceItemData() override;

    // UPYun's REST API address (from the host table), ending in "/".
    QString apiURL() const;

    QLineEdit *tbName = nullptr;
    QLineEdit *tbBucketName = nullptr;
    QLineEdit *tbAccessKey = nullptr;
    QLineEdit *tbSecretKey = nullptr;
    QLineEdit *tbSaveKey = nullptr;
    QLineEdit *tbResponsePrefix = nullptr;
    QLineEdit *tbResponseSuffix = nullptr;

protected:
    void buildInterface() override;
    void translateUI() override;

private:
    KeyedServiceFields keyedFields() const;

    QLabel *tranName = nullptr;
    QLabel *tranBucketName = nullptr;
    QLabel *tranOperatorAccessKey = nullptr;
    QLabel *tranOperatorPassword = nullptr;
    QLabel *tranSaveKey = nullptr;
    QLabel *tranSaveKeyTB = nullptr;
    QLabel *tranImgURLPrefix = nullptr;
    QLabel *tranImgURLPrefixTB = nullptr;
    QLabel *tranImageURLSuffix = nullptr;
    QPushButton *btnYPYunAPIURL = nullptr;
};
