/*
 * Runs the life of an upload set-up dialog around a form that a subclass supplies. ensureAwake()
 * builds the widgets once, on first use, and then has the subclass fill them. The form is written
 * to a working record, a copy of the listed one or a scratch record, so the listed object stays as
 * it was until OK copies the edits back. OK and Cancel end in one of two ways, fixed at
 * construction: posting a notification and leaving the closing to its receiver, or storing the
 * record and closing here.
 */
#include "image_upload/dialogs/UploadServiceDialogFrame.h"

#include "image_upload/ImagesUploadServicesProvider.h"
#include "image_upload/dialogs/UploadDialogTexts.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/platform/QMRPlatform.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using upload_dialog_texts::text;

// An empty notification name selects the self-contained way of closing. No widgets are made here,
// because the subclass's buildInterface() cannot be reached from a base constructor.
UploadServiceDialogFrame::UploadServiceDialogFrame(const QString &notificationName, QWidget *parent)
    : QDialog(parent)
    , m_notificationName(notificationName)
    , m_closing(notificationName.isEmpty() ? Closing::SelfContained : Closing::Notification)
{
}

UploadServiceDialogFrame::~UploadServiceDialogFrame() = default;

// Before the widgets exist the record is just kept, and ensureAwake() shows it later; afterwards
// the form is refilled at once.
void UploadServiceDialogFrame::setServiceItem(const QMRImagesUploadServiceItemPtr &item)
{
    m_serviceItem = item;
    if (m_isAwaked)
        setupServiceData();
}

QMRImagesUploadServiceItemPtr UploadServiceDialogFrame::tempServiceItem()
{
    if (!m_tempServiceItem)
        m_tempServiceItem = std::make_shared<QMRImagesUploadServiceItem>();
    return m_tempServiceItem;
}

// The mode flag decides, not the copy alone: after a switch to adding, the copy of an earlier edit
// can still be there and must not receive the new service's input.
QMRImagesUploadServiceItemPtr UploadServiceDialogFrame::workingServiceItem()
{
    if (m_isEditService && m_editItem)
        return m_editItem;
    return tempServiceItem();
}

void UploadServiceDialogFrame::clearTempServiceItem()
{
    auto temp = tempServiceItem();
    temp->setName(QString());
    temp->setFileDataName(QString());
    temp->setApiURL(QString());
    temp->setResponsePrefix(QString());
    temp->setServiceValue(QString());
}

bool UploadServiceDialogFrame::beginEditing()
{
    clearTempServiceItem();
    if (!m_serviceItem)
        return false;
    m_isEditService = true;
    // The form edits this copy; without it a mere Validate would already alter the listed record.
    m_editItem = m_serviceItem->copy();
    return true;
}

QDialog *UploadServiceDialogFrame::windowForSheet()
{
    ensureAwake();
    return this;
}

void UploadServiceDialogFrame::open()
{
    ensureAwake();
    setWindowModality(Qt::WindowModal);
    QDialog::open();
}

// show() and exec() come through here as well, so the form is complete however the dialog is
// opened; hiding builds nothing.
void UploadServiceDialogFrame::setVisible(bool visible)
{
    if (visible)
        ensureAwake();
    QDialog::setVisible(visible);
}

// Qt sends Escape and the window's close button here. The base version is not called, so with a
// notification the dialog stays open until the receiver calls done().
void UploadServiceDialogFrame::reject()
{
    cancelButtonAction();
}

// Order matters: buildInterface() needs the form area, the data methods need its fields, and
// m_isAwaked has to be set before them because a subclass's clearServiceData() may return early
// while it is false. The first test makes repeated calls harmless, so each entry point can call
// this.
void UploadServiceDialogFrame::ensureAwake()
{
    if (m_isAwaked)
        return;
    auto *layout = new QVBoxLayout(this);
    m_formArea = new QWidget(this);
    layout->addWidget(m_formArea);

    validationProgressIndicator = new QProgressBar(this);
    validationProgressIndicator->setRange(0, 0); // busy
    validationProgressIndicator->setTextVisible(false);
    validationProgressIndicator->setMaximumHeight(6);
    validationProgressIndicator->hide();
    layout->addWidget(validationProgressIndicator);

    auto *buttons = new QHBoxLayout;
    btnValidate = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnOK = new QPushButton(this);
    btnOK->setDefault(true);
    buttons->addWidget(btnValidate);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { okButtonAction(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
    connect(btnValidate, &QPushButton::clicked, this, [this] { validaTheUploadImgAction(); });

    buildInterface();
    m_isAwaked = true;
    btnCancel->setProperty("tag", kCancelTag);
    btnOK->setProperty("tag", kOKTag);
    if (m_serviceItem)
        setupServiceData();
    else
        clearServiceData();
    translateUI();
}

// --- OK and Cancel ------------------------------------------------------------------------------

void UploadServiceDialogFrame::okButtonAction()
{
    if (!saveServiceItemData())
        return;
    // Both pointers are tested because the finishing methods dereference them when editing.
    const bool editing = m_isEditService && m_serviceItem && m_editItem;
    if (m_closing == Closing::SelfContained)
        finishSelfContained(editing);
    else
        finishOK(editing);
}

// An edit is copied into the listed object and saved here; a new record is handed to the receiver,
// which adds it. If saving fails, the alert takes the place of the notification, so the receiver
// does not close the dialog.
void UploadServiceDialogFrame::finishOK(bool editing)
{
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    if (editing) {
        *m_serviceItem = *m_editItem;
        if (auto *manager = serviceManager()) {
            const auto outcome = manager->saveServices();
            if (!outcome) {
                showAlert(QStringLiteral("Error:"), outcome.error());
                return;
            }
        }
        center.post(m_notificationName, this, {{kTagKey, kOKTag}});
    } else {
        // A separate object goes out, since the scratch record is emptied below and reused for the
        // next service.
        const QMRImagesUploadServiceItemPtr added = tempServiceItem()->copy();
        center.post(m_notificationName, this,
                    {{kTagKey, kOKTag}, {kServiceItemKey, QVariant::fromValue(added)}});
    }
    clearTempServiceItem();
}

void UploadServiceDialogFrame::finishSelfContained(bool editing)
{
    QMRImagesUploadServiceManager *manager = serviceManager();
    velto::platform::Outcome outcome;
    if (editing) {
        *m_serviceItem = *m_editItem;
        if (manager)
            outcome = manager->saveServices();
    } else {
        const QMRImagesUploadServiceItemPtr added = tempServiceItem()->copy();
        if (manager) {
            outcome = manager->addServiceItem(added);
            if (!outcome) {
                // The record is in the list already: a second OK must save it, not add it again.
                m_serviceItem = added;
                m_isEditService = true;
                m_editItem = added->copy();
            }
        }
    }
    // Posted before the outcome is checked: even when storing failed, the listed record may have
    // been changed or added, and views of the list have to catch up.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRNeedUpdatePreferencesPublishServicesNotification);
    if (!outcome) {
        showAlert(QStringLiteral("Error:"), outcome.error());
        return;
    }
    clearTempServiceItem();
    done(0);
}

// Validate may have written unsaved input into the edit copy, so it is made afresh from the listed
// record. In notification mode nothing is closed here; the receiver does that on tag 11.
void UploadServiceDialogFrame::cancelButtonAction()
{
    clearTempServiceItem();
    if (m_editItem && m_serviceItem)
        m_editItem = m_serviceItem->copy();
    if (m_closing == Closing::SelfContained)
        done(0);
    else
        velto::platform::NotificationCenter::defaultCenter().post(m_notificationName, this, {{kTagKey, kCancelTag}});
}

// --- Test upload --------------------------------------------------------------------------------

void UploadServiceDialogFrame::validaTheUploadImgAction()
{
    if (!saveServiceItemData())
        return;
    uploadImageWithImageURL(testImageURL());
}

QUrl UploadServiceDialogFrame::testImageURL()
{
    const QString path = QDir(QMRData::resourceFolderPath()).filePath(QStringLiteral("images/") + kTestImageName);
    return QUrl::fromLocalFile(path);
}

void UploadServiceDialogFrame::uploadImageWithImageURL(const QUrl &url)
{
    // A snapshot, so that changes made in the form while the upload runs do not reach it.
    const QMRImagesUploadServiceItemPtr item = workingServiceItem()->copy();
    startValidationIndicator();
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        stopValidationIndicator();
        showAlert(QStringLiteral("Error!"), file.errorString());
        return;
    }
    const QByteArray data = file.readAll();
    auto engine = QMRImagesUploadManager::initWithServiceItem(item, m_environment);
    // The answer can arrive after the dialog is gone; the guarded pointer turns null then, where a
    // captured this would dangle.
    QPointer<UploadServiceDialogFrame> self(this);
    engine->uploadImageWithData(data, QFileInfo(url.toLocalFile()).fileName(),
                                [self](const std::optional<QString> &remote, const std::optional<UploadError> &error) {
                                    if (!self)
                                        return;
                                    self->reportTestUpload(remote, error ? std::optional<QString>(error->localizedDescription())
                                                                         : std::nullopt);
                                });
}

void UploadServiceDialogFrame::startValidationIndicator()
{
    validationProgressIndicator->show();
}

void UploadServiceDialogFrame::stopValidationIndicator()
{
    validationProgressIndicator->hide();
}

void UploadServiceDialogFrame::reportTestUpload(const std::optional<QString> &url, const std::optional<QString> &error)
{
    stopValidationIndicator();
    if (error)
        showAlert(QStringLiteral("Error!"), *error);
    else
        showAlert(QStringLiteral("Success!"), formatText("Uploaded Image URL is: %@", url.value_or(QString())));
}

// --- Form helpers -------------------------------------------------------------------------------

QLineEdit *UploadServiceDialogFrame::addFormRow(QFormLayout *form, QLabel *&label, bool secure)
{
    label = new QLabel(form->parentWidget());
    auto *field = new QLineEdit(form->parentWidget());
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

QPushButton *UploadServiceDialogFrame::addHelpButton(QWidget *parent, const QString &addressKey)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    // Push buttons in a dialog are auto-default, and Enter on a focused one would open the page
    // instead of pressing OK.
    button->setAutoDefault(false);
    // The key is captured by value and looked up at the click, so it outlives the caller's string
    // and follows the translation in force then.
    connect(button, &QPushButton::clicked, this, [addressKey] { openHelpPage(addressKey); });
    return button;
}

void UploadServiceDialogFrame::openHelpPage(const QString &addressKey)
{
    QMRPlatform::openURL(QUrl(text(addressKey)));
}

void UploadServiceDialogFrame::clearKeyedServiceFields(const KeyedServiceFields &fields)
{
    for (QLineEdit *field : {fields.name, fields.bucket, fields.accessKey, fields.secretKey, fields.prefix})
        field->setText(QString());
}

void UploadServiceDialogFrame::showKeyedServiceFields(const KeyedServiceFields &fields, const QMRImagesUploadServiceItem &item)
{
    fields.bucket->setText(item.fileDataName());
    fields.name->setText(item.name());
    fields.prefix->setText(item.responsePrefix());
    fields.accessKey->setText(item.serviceKey());
    fields.secretKey->setText(item.serviceValue());
    if (item.extData().contains(QMRImagesUploadServiceItem::kImgSaveKey))
        fields.saveKey->setText(item.extString(QMRImagesUploadServiceItem::kImgSaveKey));
    fields.suffix->setText(item.extString(QMRImagesUploadServiceItem::kImgSuffix));
}

// " img/a " becomes "img/a/" and "img/a/" stays as it is; blanks alone give an empty prefix rather
// than a lone slash.
QString UploadServiceDialogFrame::prefixWithSlash(const QString &typed)
{
    QString prefix = typed.trimmed();
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return prefix;
}

// --- Checks and alerts --------------------------------------------------------------------------

void UploadServiceDialogFrame::showAlert(const QString &titleKey, const QString &information)
{
    // The title is a key and is looked up here; the information is shown as given, so callers
    // translate it first.
    QMRCommon::showAlertWithTitle(text(titleKey), information, this, QMRCommon::AlertCompletion());
}

bool UploadServiceDialogFrame::failField(const QString &informationKey, QWidget *field)
{
    showAlert(QStringLiteral("Error:"), text(informationKey));
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    return false;
}

bool UploadServiceDialogFrame::requireText(const QString &value, const QString &informationKey, QWidget *field)
{
    if (!value.isEmpty())
        return true;
    return failField(informationKey, field);
}

bool UploadServiceDialogFrame::requireDnsLabel(const QString &value, const QString &fieldName, QWidget *field)
{
    if (upload_hosts::isDnsLabel(value))
        return true;
    // Not done through failField(), which takes a plain key: here the field's name is put into the
    // translated sentence.
    showAlert(QStringLiteral("Error:"), formatText("%@ may hold only letters, digits and inner \"-\".", fieldName));
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    return false;
}

bool UploadServiceDialogFrame::requireS3BucketName(const QString &value, QWidget *field)
{
    if (upload_hosts::isS3BucketName(value))
        return true;
    return failField(QStringLiteral("The bucket name must be 3 to 63 lower-case letters, digits, \".\" and \"-\"."),
                     field);
}

// Every "%@" in the translated text is replaced: "Uploaded Image URL is: %@" with "x.jpg" gives
// "Uploaded Image URL is: x.jpg". Percent signs in the value stay literal, as the inserted text is
// not scanned again.
QString UploadServiceDialogFrame::formatText(const char *key, const QString &value)
{
    QString format = text(key);
    format.replace(QLatin1String("%@"), value);
    return format;
}

// --- Environment --------------------------------------------------------------------------------

void UploadServiceDialogFrame::setServiceManager(std::shared_ptr<QMRImagesUploadServiceManager> manager)
{
    m_manager = std::move(manager);
}

// A manager set on the dialog wins over the application's. Null comes back when the registered
// service is missing or not an ImagesUploadServicesProvider, so callers test the result, which
// they do not own.
QMRImagesUploadServiceManager *UploadServiceDialogFrame::serviceManager() const
{
    if (m_manager)
        return m_manager.get();
    const auto provider = std::dynamic_pointer_cast<ImagesUploadServicesProvider>(ImageUploadServices::shared());
    return provider ? &provider->manager() : nullptr;
}

void UploadServiceDialogFrame::setUploadEnvironment(const QMRImagesUploadManager::Environment &environment)
{
    m_environment = environment;
}

// Test uploads are given the same environment, so a host table set there serves the form as well.
velto::platform::ServiceHosts &UploadServiceDialogFrame::serviceHosts() const
{
    return m_environment.hosts ? *m_environment.hosts : velto::platform::ServiceHosts::shared();
}
