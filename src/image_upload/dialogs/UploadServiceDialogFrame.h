#pragma once

#include "image_upload/engine/QMRImagesUploadManager.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include <QDialog>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>

class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The state and behaviour every image-upload set-up dialog shares: the record being edited and
// the scratch record of a new service, the two modes, the required-field alerts, OK, Cancel and
// the test upload.
//
// How the Publishing preferences pane drives a dialog (it makes each one once and keeps it):
//  - add:  clearServiceData(), then open() (window-modal on the pane's window, the dialog's parent);
//  - edit: setServiceItem(record of the list), then open().
// The custom, Qiniu and UPYun dialogs then post their buttonClickedNotification() with the dialog
// as sender and {"tag": 11 Cancel | 12 OK, "serviceItem": a QMRImagesUploadServiceItemPtr when OK
// added a service}; the pane adds that record, reloads its list and calls done(1) for tag 12,
// done(0) otherwise. The Tencent COS and S3-like dialogs store the record themselves, post
// kQMRNeedUpdatePreferencesPublishServicesNotification (no sender, no user info) and close.
//
// Editing works on a copy of the listed record: OK writes the copy back into the listed object
// (which stays the same object) and saves the list; Validate uploads with the copy; Cancel drops it.
//
// The widgets are made on the first request for the window (windowForSheet(), open(), show()) in
// this order: the dialog's own controls and lists, the button tags, then setupServiceData() when
// a record is set or clearServiceData(), then translateUI(). A clearServiceData() before that
// reaches no fields.
//
// Threading: main thread only.
class UploadServiceDialogFrame : public QDialog
{
public:
    static constexpr int kCancelTag = 11;
    static constexpr int kOKTag = 12;
    static inline const QString kTagKey = QStringLiteral("tag");
    static inline const QString kServiceItemKey = QStringLiteral("serviceItem");
    static inline const QString kQMRNeedUpdatePreferencesPublishServicesNotification =
        QStringLiteral("kQMRNeedUpdatePreferencesPublishServicesNotification");
    // Resource name of the test image.
    static inline const QString kTestImageName = QStringLiteral("velto-test.jpg");

    ~UploadServiceDialogFrame() override;

    // The record to edit (the list's own object); shown at once when the window is loaded.
    void setServiceItem(const QMRImagesUploadServiceItemPtr &item);
    QMRImagesUploadServiceItemPtr serviceItem() const { return m_serviceItem; }
    QMRImagesUploadServiceItemPtr tempServiceItem();
    // The record the form writes to: the copy of the edited record, or the scratch record.
    QMRImagesUploadServiceItemPtr workingServiceItem();
    bool isAwaked() const { return m_isAwaked; }
    bool isEditService() const { return m_isEditService; }

    // The name of the result notification; empty for dialogs that store the record themselves.
    QString buttonClickedNotification() const { return m_notificationName; }

    virtual void clearServiceData() = 0;
    virtual void setupServiceData() = 0;
    virtual void clearTempServiceItem();
    // Checks the form and writes it into the working record; false after the first error alert.
    virtual bool saveServiceItemData() = 0;

    void okButtonAction();
    void cancelButtonAction();
    void validaTheUploadImgAction();
    virtual void uploadImageWithImageURL(const QUrl &url);

    // Loads the widgets on first use and returns the dialog, ready to be opened.
    QDialog *windowForSheet();
    void open() override;
    void setVisible(bool visible) override;
    // Escape (or closing the window) is Cancel.
    void reject() override;

    // The service list; by default the one registered for the application.
    void setServiceManager(std::shared_ptr<QMRImagesUploadServiceManager> manager);
    QMRImagesUploadServiceManager *serviceManager() const;
    // What test uploads talk through; empty members take the application's shared ones.
    void setUploadEnvironment(const QMRImagesUploadManager::Environment &environment);
    QMRImagesUploadManager::Environment uploadEnvironment() const { return m_environment; }
    velto::platform::ServiceHosts &serviceHosts() const;

    static QUrl testImageURL();

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnValidate = nullptr;
    QProgressBar *validationProgressIndicator = nullptr;

protected:
    enum class Closing { Notification, SelfContained };

    UploadServiceDialogFrame(const QString &notificationName, QWidget *parent);

    // Makes the dialog's own controls (region lists included) in formArea().
    virtual void buildInterface() = 0;
    virtual void translateUI() = 0;
    // The area above the buttons that buildInterface() fills.
    QWidget *formArea() const { return m_formArea; }

    // A labelled line edit appended to the form; a secure one never echoes or copies its text.
    QLineEdit *addFormRow(QFormLayout *form, QLabel *&label, bool secure = false);
    // Opens the address kept under the text key in the browser.
    static void openHelpPage(const QString &addressKey);
    // A flat button that opens the address kept under the text key in the browser.
    QPushButton *addHelpButton(QWidget *parent, const QString &addressKey);

    // The fields the Qiniu and UPYun forms share.
    struct KeyedServiceFields
    {
        QLineEdit *name;
        QLineEdit *bucket;
        QLineEdit *accessKey;
        QLineEdit *secretKey;
        QLineEdit *prefix;
        QLineEdit *saveKey;
        QLineEdit *suffix;
    };
    // Empties all but the save key and the suffix, which keep their texts for the next service.
    static void clearKeyedServiceFields(const KeyedServiceFields &fields);
    // Shows the record; the save key only when the record has one, the suffix or nothing.
    static void showKeyedServiceFields(const KeyedServiceFields &fields, const QMRImagesUploadServiceItem &item);

    // The trimmed URL prefix with a final "/" when not empty.
    static QString prefixWithSlash(const QString &typed);

    // Starts editing the set record: empties the scratch record and, with a record, makes the copy
    // the form shows and writes. False when no record is set.
    bool beginEditing();
    void enterAddingMode() { m_isEditService = false; }

    // "Error:" with the information of the key, focus on the field, false.
    bool failField(const QString &informationKey, QWidget *field);
    // Whether the field is empty (blanks count as text); reports it as failField does.
    bool requireText(const QString &text, const QString &informationKey, QWidget *field);
    // The field's value must be one DNS label; `fieldName` names it in the message.
    bool requireDnsLabel(const QString &value, const QString &fieldName, QWidget *field);
    bool requireS3BucketName(const QString &value, QWidget *field);
    void showAlert(const QString &titleKey, const QString &information);

    // The upload ended: stop the indicator and show the outcome.
    void startValidationIndicator();
    void stopValidationIndicator();
    void reportTestUpload(const std::optional<QString> &url, const std::optional<QString> &error);

    // Localised format key filled with one value.
    static QString formatText(const char *key, const QString &value);

private:
    void ensureAwake();
    void finishOK(bool editing);
    void finishSelfContained(bool editing);

    QString m_notificationName;
    Closing m_closing;
    QMRImagesUploadServiceItemPtr m_serviceItem;
    QMRImagesUploadServiceItemPtr m_editItem;
    QMRImagesUploadServiceItemPtr m_tempServiceItem;
    bool m_isAwaked = false;
    bool m_isEditService = false;
    QWidget *m_formArea = nullptr;
    std::shared_ptr<QMRImagesUploadServiceManager> m_manager;
    QMRImagesUploadManager::Environment m_environment;
};

// The "serviceItem" of a ButtonClicked notification.
Q_DECLARE_METATYPE(QMRImagesUploadServiceItemPtr)
