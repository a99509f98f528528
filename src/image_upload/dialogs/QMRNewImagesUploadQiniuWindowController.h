#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"

#include <QStringList>

class QComboBox;

// Set-up of a Qiniu service (type 203): the region's upload host (chosen from the list or typed),
// bucket, keys, object-key template, URL prefix and suffix. Its test upload is a form POST of its
// own. Reports OK and Cancel by kQMRNewImagesUploadQiniuWindowControllerButtonClicked.
class QMRNewImagesUploadQiniuWindowController : public UploadServiceDialogFrame
{
public:
    static inline const QString kButtonClicked = QStringLiteral("kQMRNewImagesUploadQiniuWindowControllerButtonClicked");
    static inline const QString kDefaultSaveKey = QStringLiteral("velto/{filename}{.suffix}");
    static inline const QString kNoDatePrefixSaveKey = QStringLiteral("{year}-{mon}-{day}-{filename}{.suffix}");

    explicit QMRNewImagesUploadQiniuWindowController(QWidget *parent = nullptr);

    void clearServiceData() override;
    void setupServiceData() override;
    bool saveServiceItemData() override;
    void uploadImageWithImageURL(const QUrl &url) override;

    // "<region label> - <upload host>", East China first.
    QStringList apiURLArray() const;
    // The upload URL of the box's value: from the first "https://" on, else the whole text.
    QString fetchAPIRealVal() const;

    QLineEdit *tbName = nullptr;
    QComboBox *tbApiURL = nullptr;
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
    QLabel *tranAPIURL = nullptr;
    QLabel *tranAPIURLNote = nullptr;
    QLabel *tranBucketName = nullptr;
    QLabel *tranAccessKey = nullptr;
    QLabel *tranSecretKey = nullptr;
    QLabel *tranSaveKey = nullptr;
    QLabel *tranSaveKeyTB = nullptr;
    QLabel *tranImgURLPrefix = nullptr;
    QLabel *tranImgURLPrefixTB = nullptr;
    QLabel *tranImageURLSuffix = nullptr;
    QPushButton *btnQiniuAPIURL = nullptr;
};
