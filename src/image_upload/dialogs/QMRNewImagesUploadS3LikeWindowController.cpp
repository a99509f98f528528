/*
 * Provides the common settings form for S3-like storage services, with m_serviceType deciding
 * which checks apply. The rows are built once; translateUI() hides the optional ones and then
 * hands over to configureService() for the service's own set-up. The secret lives in one of two
 * widgets, so the code reads and writes it through secretKeyText() and setSecretKeyText(). Loading
 * copies the working service item into the fields, and saving checks all of them, including the
 * host parts in checkHostFields(), before it changes the item.
 */
#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include "platform/HttpClient.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QToolButton>

using upload_dialog_texts::text;
using Item = QMRImagesUploadServiceItem;

QMRNewImagesUploadS3LikeWindowController::QMRNewImagesUploadS3LikeWindowController(QWidget *parent)
    : UploadServiceDialogFrame(QString(), parent)
{
}

void QMRNewImagesUploadS3LikeWindowController::buildInterface()
{
    auto *form = new QFormLayout(formArea());
    tbName = addFormRow(form, tranName);

    tranStoageArea = new QLabel(formArea());
    tbStoageArea = new QLineEdit(formArea());
    btnChooseArea = new QToolButton(formArea());
    btnChooseArea->setPopupMode(QToolButton::InstantPopup);
    // The area menu is not attached to the button itself. The click goes through
    // chooseAreaAction(), which updates the tick marks before it opens the menu.
    connect(btnChooseArea, &QToolButton::clicked, this, [this] { chooseAreaAction(); });
    tranStoageArea->setBuddy(tbStoageArea);
    auto *areaRow = new QHBoxLayout;
    areaRow->addWidget(tbStoageArea);
    areaRow->addWidget(btnChooseArea);
    form->addRow(tranStoageArea, areaRow);

    tbBucketName = addFormRow(form, tranBucketName);
    tbImageSuffix = addFormRow(form, tranImageSuffix);
    tbAccessKey = addFormRow(form, tranAccessKey);
    tbSecretKey = addFormRow(form, tranSecretKey, true);
    // Created hidden and outside the layout; it gets a place in the form only if
    // useWrappingSecretField() swaps it in.
    tbSecretKeyWrapping = new QPlainTextEdit(formArea());
    tbSecretKeyWrapping->hide();
    tbDomain = addFormRow(form, tranDomain);
    tbSaveKey = addFormRow(form, tranSaveKey);
    tranSaveKeyTB = new QLabel(formArea());
    form->addRow(QString(), tranSaveKeyTB);
    tbEndpoint = addFormRow(form, tranEndpoint);
    tranHowToUse = new QPushButton(formArea());
    tranHowToUse->setFlat(true);
    tranHowToUse->setAutoDefault(false);
    connect(tranHowToUse, &QPushButton::clicked, this, [this] { gotoHowToUseURL(); });
    form->addRow(QString(), tranHowToUse);
    tranAccessKey->setText(text("Access Key:"));
    tranSecretKey->setText(text("Secret Key:"));
    tranEndpoint->setText(text("Endpoint:"));
    // Has to come after the secret's row was added, since the swap looks for tbSecretKey in the
    // form layout.
    if (wrapsSecret())
        useWrappingSecretField();
}

void QMRNewImagesUploadS3LikeWindowController::translateUI()
{
    tbName->setPlaceholderText(text("Please give a name."));
    tbImageSuffix->setPlaceholderText(text("Optional"));
    btnOK->setText(text("Publish/tranOK"));
    btnCancel->setText(text("Publish/tranClose"));
    btnValidate->setText(text("Publish/tranValidate"));
    tranHowToUse->setText(text("Preferences/Extension/tranBtnHowToUse"));
    tranName->setText(text("Publish/tranName"));
    tranSaveKey->setText(text("Publish/tranSaveKey"));
    tranSaveKeyTB->setText(text("TencenCOSSaveKeyNote"));
    tranBucketName->setText(text("Publish/tranAliyunBucketName"));
    tranDomain->setText(text("Publish/tranImgURLPrefix"));
    tbDomain->setPlaceholderText(text("Publish/tranImgURLPrefixTB"));
    tranImageSuffix->setText(text("Publish/tranImageURLSuffix"));
    // The optional controls are hidden first and configureService() runs last, so whatever it
    // shows or renames stands. Called earlier, its changes would be undone by the lines above it.
    btnChooseArea->hide();
    setRowVisible(tranImageSuffix, tbImageSuffix, false);
    setRowVisible(tranEndpoint, tbEndpoint, false);
    configureService();
}

// Hiding a row does not empty it: saveServiceItemData() still reads the suffix and endpoint
// fields, and still checks a non-empty endpoint.
void QMRNewImagesUploadS3LikeWindowController::setRowVisible(QWidget *label, QWidget *field, bool visible)
{
    label->setVisible(visible);
    field->setVisible(visible);
}

void QMRNewImagesUploadS3LikeWindowController::setupAreaMenu(const QList<QMRStorageAreaOption> &options,
                                                              const QString &titleKey)
{
    btnChooseArea->show();
    btnChooseArea->setText(text(titleKey));
    // A repeated call replaces the menu instead of adding to it. Deleting it also deletes its
    // actions, and their connections go with them.
    delete m_areaMenu;
    m_areaMenu = new QMenu(this);
    for (const QMRStorageAreaOption &option : options) {
        // Both values go in by a single arg() call, so a "%2" within the option's text is left
        // alone. The entry shows "text : val", but its data holds val alone, and that is what
        // reaches the area field.
        QAction *item = m_areaMenu->addAction(QStringLiteral("%1 : %2").arg(option.text, option.val));
        item->setCheckable(true);
        item->setData(option.val);
        connect(item, &QAction::triggered, this, [this, item] { chooseAreaMenuItemAction(item); });
    }
}

void QMRNewImagesUploadS3LikeWindowController::useWrappingSecretField()
{
    // From here on the secret accessors use the multi-line field, so a secret set earlier in
    // tbSecretKey would no longer be read.
    m_wrappingSecret = true;
    // The cast relies on buildInterface() having installed a QFormLayout on the form area.
    auto *form = static_cast<QFormLayout *>(formArea()->layout());
    form->replaceWidget(tbSecretKey, tbSecretKeyWrapping);
    // replaceWidget() only takes the old field out of the layout; without hide() it would stay
    // visible on the form.
    tbSecretKey->hide();
    tbSecretKeyWrapping->show();
    tbSecretKeyWrapping->setFixedHeight(45);
    tbSecretKeyWrapping->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long key has no spaces to break at, so wrapping has to be allowed between any two
    // characters.
    tbSecretKeyWrapping->setWordWrapMode(QTextOption::WrapAnywhere);
    tbSecretKeyWrapping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tbSecretKeyWrapping->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise the Tab key would put a tab character into the secret instead of moving to the
    // next field.
    tbSecretKeyWrapping->setTabChangesFocus(true);
    // The label's buddy was the single-line field, which is hidden now.
    tranSecretKey->setBuddy(tbSecretKeyWrapping);
}

QString QMRNewImagesUploadS3LikeWindowController::secretKeyText() const
{
    return m_wrappingSecret ? tbSecretKeyWrapping->toPlainText() : tbSecretKey->text();
}

void QMRNewImagesUploadS3LikeWindowController::setSecretKeyText(const QString &secret)
{
    if (m_wrappingSecret)
        tbSecretKeyWrapping->setPlainText(secret);
    else
        tbSecretKey->setText(secret);
}

QWidget *QMRNewImagesUploadS3LikeWindowController::secretKeyField() const
{
    return m_wrappingSecret ? static_cast<QWidget *>(tbSecretKeyWrapping) : tbSecretKey;
}

// Does nothing until setupAreaMenu() has made a menu.
void QMRNewImagesUploadS3LikeWindowController::chooseAreaAction()
{
    if (!m_areaMenu)
        return;
    bool marked = false;
    for (QAction *item : m_areaMenu->actions()) {
        // Ticks the first entry whose value equals the field's text, so two options with the same
        // value never show two ticks. A typed area that is not in the menu leaves all of them
        // clear. Setting every entry also undoes the toggle that a click makes on a checkable
        // action.
        const bool match = !marked && item->data().toString() == tbStoageArea->text();
        item->setChecked(match);
        marked = marked || match;
    }
    m_areaMenu->popup(btnChooseArea->mapToGlobal(QPoint(0, btnChooseArea->height())));
}

void QMRNewImagesUploadS3LikeWindowController::chooseAreaMenuItemAction(QAction *item)
{
    tbStoageArea->setText(item->data().toString());
}

void QMRNewImagesUploadS3LikeWindowController::gotoHowToUseURL()
{
    openHelpPage(helpAddressKey());
}

void QMRNewImagesUploadS3LikeWindowController::clearServiceData()
{
    enterAddingMode();
    if (!isAwaked())
        return;
    for (QLineEdit *field : {tbName, tbBucketName, tbImageSuffix, tbAccessKey, tbDomain, tbEndpoint})
        field->setText(QString());
    // The secret is cleared apart from the list above because it may be in either of two widgets
    // of different types.
    setSecretKeyText(QString());
}

// The item's general fields have special meanings here: apiURL holds the storage area,
// fileDataName the bucket and responseURLPath the image suffix. saveServiceItemData() writes the
// same mapping, so the two must be changed together.
void QMRNewImagesUploadS3LikeWindowController::setupServiceData()
{
    if (!beginEditing())
        return;
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    tbStoageArea->setText(item->apiURL());
    tbBucketName->setText(item->fileDataName());
    tbName->setText(item->name());
    tbDomain->setText(item->responsePrefix());
    tbImageSuffix->setText(item->responseURLPath());
    tbAccessKey->setText(item->serviceKey());
    setSecretKeyText(item->serviceValue());
    tbSaveKey->setText(item->extData().contains(Item::kImgSaveKey) ? item->extString(Item::kImgSaveKey) : kDefaultSaveKey);
    if (item->extData().contains(Item::kImgSaveEndpoint))
        tbEndpoint->setText(item->extString(Item::kImgSaveEndpoint));
}

// Turns a caption into a plain field name for the checks on host parts: "Bucket:" becomes
// "Bucket". One ASCII colon is removed at most.
QString QMRNewImagesUploadS3LikeWindowController::fieldName(const QLabel *label)
{
    QString name = label->text().trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

// Returns false at the first check that fails. The item is written only after the last check, so a
// refused save changes nothing in it.
bool QMRNewImagesUploadS3LikeWindowController::saveServiceItemData()
{
    if (!requireText(tbName->text(), QStringLiteral("Please fill Name!"), tbName))
        return false;
    const QString region = tbStoageArea->text().trimmed();
    // Amazon S3 is left out because its bucket may be empty when an endpoint is given;
    // checkHostFields() decides that case.
    if (m_serviceType != Item::AmazonS3
        && !requireText(tbBucketName->text(), QStringLiteral("Please fill Bucket Name!"), tbBucketName))
        return false;
    QString suffix = tbImageSuffix->text();
    // "w=100" is stored as "?w=100", while an empty suffix stays empty and gets no lone question
    // mark.
    if (!suffix.isEmpty() && !suffix.startsWith(QLatin1Char('?')))
        suffix.prepend(QLatin1Char('?'));
    suffix = suffix.trimmed();
    const QString endpoint = tbEndpoint->text().trimmed();
    if (!endpoint.isEmpty()) {
        // Strict mode makes a malformed address invalid instead of repairing it. An endpoint
        // ending in "?a=1" or "#b" is refused as well.
        const QUrl url(endpoint, QUrl::StrictMode);
        if (!velto::platform::HttpClient::isWebUrl(url) || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
            return failField(QStringLiteral("Publish/AmazonS3EndpointNote"), tbEndpoint);
    }
    // Azure Blob takes a constant here, so the text of the access key field is not read for it.
    const QString accessKey = m_serviceType == Item::AzureBlob ? kAzureAccessKey : tbAccessKey->text();
    if (!requireText(accessKey, QStringLiteral("Please fill Secret Id!"), tbAccessKey)
        || !requireText(secretKeyText(), QStringLiteral("Please fill Secret Key!"), secretKeyField()))
        return false;
    const QString bucket = tbBucketName->text().trimmed();
    if (!checkHostFields(region, bucket, endpoint))
        return false;
    const QString saveKey = tbSaveKey->text().isEmpty() ? kDefaultSaveKey : tbSaveKey->text();
    QString prefix = tbDomain->text().trimmed();
    if (!prefix.isEmpty()) {
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        if (!prefix.startsWith(QLatin1String("http")) && !prefix.startsWith(QLatin1String("//")))
            prefix.prepend(QLatin1String("http://"));
    }

    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    item->setName(tbName->text());
    item->setApiURL(region);
    item->setFileDataName(bucket);
    item->setServiceKey(accessKey.trimmed());
    item->setServiceValue(secretKeyText().trimmed());
    item->setResponseURLPath(suffix);
    item->setResponsePrefix(prefix);
    item->setServiceType(m_serviceType);
    // Edits a copy of the map and puts it back, so entries with other keys survive the save.
    QVariantMap ext = item->extData();
    ext.insert(Item::kImgSaveKey, saveKey);
    // Written even when empty, so that setupServiceData() finds the entry and shows an empty
    // field.
    ext.insert(Item::kImgSaveEndpoint, endpoint);
    item->setExtData(ext);
    return true;
}

bool QMRNewImagesUploadS3LikeWindowController::checkHostFields(const QString &region, const QString &bucket,
                                                               const QString &endpoint)
{
    // The region or account and the bucket make the host and path the signed request goes to.
    switch (m_serviceType) {
    case Item::AmazonS3:
        if (endpoint.isEmpty()) {
            // Without an endpoint the bucket names the host.
            return requireText(bucket, QStringLiteral("Please fill Bucket Name!"), tbBucketName)
                && requireS3BucketName(bucket, tbBucketName)
                && requireDnsLabel(region, fieldName(tranStoageArea), tbStoageArea);
        }
        // With an endpoint both parts are optional, but one that is filled in must still be valid:
        // an empty bucket with the region "us-east-1" has only its region checked.
        return (bucket.isEmpty() || requireS3BucketName(bucket, tbBucketName))
            && (region.isEmpty() || requireDnsLabel(region, fieldName(tranStoageArea), tbStoageArea));
    case Item::CloudflareR2:
        return requireDnsLabel(region, fieldName(tranStoageArea), tbStoageArea) && requireS3BucketName(bucket, tbBucketName);
    // A service type without a case of its own lands here too, and must then have a DNS label for
    // both area and bucket.
    default: // Aliyun OSS, Azure Blob
        return requireDnsLabel(region, fieldName(tranStoageArea), tbStoageArea)
            && requireDnsLabel(bucket, fieldName(tranBucketName), tbBucketName);
    }
}
