#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"
#include "image_upload/engine/QMRStorageAreaOption.h"

class QMenu;
class QPlainTextEdit;
class QToolButton;

// The form the services taking an image by a signed PUT share: Aliyun OSS, Amazon S3,
// Cloudflare R2 and Azure Blob, one subclass each. The subclass sets the service type, relabels,
// shows or hides fields and offers its region menu; this class checks the form and maps it onto
// the record. Stores the record itself and posts kQMRNeedUpdatePreferencesPublishServicesNotification
// on OK.
class QMRNewImagesUploadS3LikeWindowController : public UploadServiceDialogFrame
{
public:
    static inline const QString kDefaultSaveKey = QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}");
    static inline const QString kAzureAccessKey = QStringLiteral("ms");

    void clearServiceData() override;
    void setupServiceData() override;
    bool saveServiceItemData() override;

    quint64 serviceType() const { return m_serviceType; }
    void setServiceType(quint64 type) { m_serviceType = type; }

    // Marks the entry whose value is the typed region and pops the menu up at the button.
    void chooseAreaAction();
    void chooseAreaMenuItemAction(QAction *item);
    QMenu *areaMenu() const { return m_areaMenu; }
    void gotoHowToUseURL();

    // The secret as typed, from the one-line or (Azure Blob) the wrapping field.
    QString secretKeyText() const;
    void setSecretKeyText(const QString &secret);
    QWidget *secretKeyField() const;

    QLineEdit *tbName = nullptr;
    QLineEdit *tbStoageArea = nullptr;
    QLineEdit *tbBucketName = nullptr;
    QLineEdit *tbImageSuffix = nullptr;
    QLineEdit *tbAccessKey = nullptr;
    QLineEdit *tbSecretKey = nullptr;
    QPlainTextEdit *tbSecretKeyWrapping = nullptr;
    QLineEdit *tbDomain = nullptr;
    QLineEdit *tbSaveKey = nullptr;
    QLineEdit *tbEndpoint = nullptr;
    QToolButton *btnChooseArea = nullptr;

    QLabel *tranName = nullptr;
    QLabel *tranStoageArea = nullptr;
    QLabel *tranBucketName = nullptr;
    QLabel *tranImageSuffix = nullptr;
    QLabel *tranAccessKey = nullptr;
    QLabel *tranSecretKey = nullptr;
    QLabel *tranDomain = nullptr;
    QLabel *tranSaveKey = nullptr;
    QLabel *tranSaveKeyTB = nullptr;
    QLabel *tranEndpoint = nullptr;
    QPushButton *tranHowToUse = nullptr;

protected:
    explicit QMRNewImagesUploadS3LikeWindowController(QWidget *parent);

    void buildInterface() override;
    // The base texts, then configureService().
    void translateUI() override;
    // The subclass sets the service type and applies its labels, fields and region menu.
    virtual void configureService() = 0;
    // The localisation key of the service's help address.
    virtual QString helpAddressKey() const = 0;

    // Fills the region menu ("text : value" items) and shows its button titled by the key.
    void setupAreaMenu(const QList<QMRStorageAreaOption> &options, const QString &titleKey);
    // Azure Blob: the secret is kept in a 45-point high field wrapping anywhere.
    virtual bool wrapsSecret() const { return false; }
    // A row's label and control shown or hidden together.
    static void setRowVisible(QWidget *label, QWidget *field, bool visible);

private:
    void useWrappingSecretField();
    // The field name a format message names: the label's text without its colon.
    static QString fieldName(const QLabel *label);
    bool checkHostFields(const QString &region, const QString &bucket, const QString &endpoint);

    quint64 m_serviceType = 0;
    QMenu *m_areaMenu = nullptr;
    bool m_wrappingSecret = false;
};
