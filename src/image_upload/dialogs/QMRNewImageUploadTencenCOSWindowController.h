#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"
#include "image_upload/engine/QMRStorageAreaOption.h"

class QComboBox;

// Set-up of a Tencent COS service (type 205): region, bucket, App ID, Secret Id and Key, URL
// prefix, key template and suffix. Stores the record itself and posts
// kQMRNeedUpdatePreferencesPublishServicesNotification on OK.
class QMRNewImageUploadTencenCOSWindowController : public UploadServiceDialogFrame
{
public:
    static inline const QString kDefaultSaveKey = QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}");

    explicit QMRNewImageUploadTencenCOSWindowController(QWidget *parent = nullptr);

    void clearServiceData() override;
    void setupServiceData() override;
    bool saveServiceItemData() override;

    static QList<QMRStorageAreaOption> stogreAreaData();
    // The region code of the pop-up's choice.
    QString chosenRegionCode() const;
    void gotoHowToUseURL();

    QLineEdit *tbName = nullptr;
    QComboBox *puStoageArea = nullptr;
    QLineEdit *tbBucketName = nullptr;
    QLineEdit *tbAppId = nullptr;
    QLineEdit *tbAccessKey = nullptr;
    QLineEdit *tbSecretKey = nullptr;
    QLineEdit *tbDomain = nullptr;
    QLineEdit *tbSaveKey = nullptr;
    QLineEdit *tbResponseSuffix = nullptr;

protected:
    void buildInterface() override;
    void translateUI() override;

private:
    QLabel *tranName = nullptr;
    QLabel *tranStoageArea = nullptr;
    QLabel *tranBucketName = nullptr;
    QLabel *tranAppId = nullptr;
    QLabel *tranAccessKey = nullptr;
    QLabel *tranSecretKey = nullptr;
    QLabel *tranDomain = nullptr;
    QLabel *tranSaveKey = nullptr;
    QLabel *tranSaveKeyTB = nullptr;
    QLabel *tranImageURLSuffix = nullptr;
    QPushButton *tranHowToUse = nullptr;
};
