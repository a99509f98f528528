/*
 * Builds the set-up dialog for a Tencent COS service and carries its values between the fields and
 * the working record. The record has general-purpose members, so the values are placed by
 * agreement: region in apiURL, bucket in fileDataName, App ID in responseURLPath, Secret Id in
 * serviceKey and Secret Key in serviceValue, with the key template and suffix in extData.
 * setupServiceData and saveServiceItemData must keep to the same placing. Saving checks the fields
 * first and writes to the record only after the checks have passed.
 */
#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"


#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using upload_dialog_texts::text;
using Item = QMRImagesUploadServiceItem;

QMRNewImageUploadTencenCOSWindowController::QMRNewImageUploadTencenCOSWindowController(QWidget *parent)
    : UploadServiceDialogFrame(QString(), parent)
{
}

QList<QMRStorageAreaOption> QMRNewImageUploadTencenCOSWindowController::stogreAreaData()
{
    return QMRImagesUploadManager::fetchTencenCOSStogreAreaData();
}

void QMRNewImageUploadTencenCOSWindowController::buildInterface()
{
    auto *form = new QFormLayout(formArea());
    tbName = addFormRow(form, tranName);
    tranStoageArea = new QLabel(formArea());
    puStoageArea = new QComboBox(formArea());
    tranStoageArea->setBuddy(puStoageArea);
    form->addRow(tranStoageArea, puStoageArea);
    tbBucketName = addFormRow(form, tranBucketName);
    tbAppId = addFormRow(form, tranAppId);
    tbAccessKey = addFormRow(form, tranAccessKey);
    tbSecretKey = addFormRow(form, tranSecretKey, true);
    tbDomain = addFormRow(form, tranDomain);
    tbSaveKey = addFormRow(form, tranSaveKey);
    tranSaveKeyTB = new QLabel(formArea());
    form->addRow(QString(), tranSaveKeyTB);
    tbResponseSuffix = addFormRow(form, tranImageURLSuffix);
    tranHowToUse = addHelpButton(formArea(), QStringLiteral("how_to_use_tencent_cos_url"));
    form->addRow(QString(), tranHowToUse);
    // These three captions are set here and not in translateUI, which leaves them alone.
    tranAppId->setText(text("App ID:"));
    tranAccessKey->setText(text("Secret Id:"));
    tranSecretKey->setText(text("Secret Key:"));

    puStoageArea->clear();
    // The entry shows name and code together but carries the bare code as its data, which
    // setupServiceData searches and chosenRegionCode reads.
    for (const QMRStorageAreaOption &option : stogreAreaData())
        puStoageArea->addItem(QStringLiteral("%1 : %2").arg(option.text, option.val), option.val);
}

void QMRNewImageUploadTencenCOSWindowController::translateUI()
{
    tbName->setPlaceholderText(text("Please give a name."));
    tbResponseSuffix->setPlaceholderText(text("Optional"));
    btnOK->setText(text("Publish/tranOK"));
    btnCancel->setText(text("Publish/tranClose"));
    btnValidate->setText(text("Publish/tranValidate"));
    tranHowToUse->setText(text("Preferences/Extension/tranBtnHowToUse"));
    tranName->setText(text("Publish/tranName"));
    tranStoageArea->setText(text("Storage Area:"));
    tranBucketName->setText(text("Publish/tranBucketName"));
    tranDomain->setText(text("Publish/tranImgURLPrefix"));
    tbDomain->setPlaceholderText(text("Publish/tranImgURLPrefixTB"));
    tranSaveKey->setText(text("Publish/tranSaveKey"));
    tranSaveKeyTB->setText(text("TencenCOSSaveKeyNote"));
    tranImageURLSuffix->setText(text("Publish/tranImageURLSuffix"));
}

void QMRNewImageUploadTencenCOSWindowController::gotoHowToUseURL()
{
    openHelpPage(QStringLiteral("how_to_use_tencent_cos_url"));
}

void QMRNewImageUploadTencenCOSWindowController::clearServiceData()
{
    enterAddingMode();
    // The field pointers are null until buildInterface has set them, so nothing below may run
    // before that.
    if (!isAwaked())
        return;
    for (QLineEdit *field : {tbName, tbBucketName, tbAppId, tbAccessKey, tbSecretKey, tbDomain})
        field->setText(QString());
}

void QMRNewImageUploadTencenCOSWindowController::setupServiceData()
{
    if (!beginEditing())
        return;
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    const QString region = item->apiURL();
    // A record without a region leaves the menu on its present choice.
    if (!region.isEmpty()) {
        int index = puStoageArea->findData(region);
        if (index < 0) {
            // A region the list lacks is shown as its own entry, so OK keeps it.
            puStoageArea->addItem(QStringLiteral("%1 : %1").arg(region), region);
            // addItem appends, so the new entry is the last one.
            index = puStoageArea->count() - 1;
        }
        puStoageArea->setCurrentIndex(index);
    }
    tbBucketName->setText(item->fileDataName());
    tbName->setText(item->name());
    tbDomain->setText(item->responsePrefix());
    tbAppId->setText(item->responseURLPath());
    tbAccessKey->setText(item->serviceKey());
    tbSecretKey->setText(item->serviceValue());
    // The test is for the key's presence, not its content: a record without the key shows the
    // default template, while a stored empty template is shown empty and becomes the default on
    // saving.
    tbSaveKey->setText(item->extData().contains(Item::kImgSaveKey) ? item->extString(Item::kImgSaveKey) : kDefaultSaveKey);
    tbResponseSuffix->setText(item->extString(Item::kImgSuffix));
}

QString QMRNewImageUploadTencenCOSWindowController::chosenRegionCode() const
{
    const QString code = puStoageArea->currentData().toString();
    if (!code.isEmpty())
        return code;
    // Fallback for an entry without data: the code is taken from behind the last colon, so "Area :
    // code-1" gives "code-1". Without a colon lastIndexOf returns -1, mid starts at 0 and the
    // whole title is used.
    const QString title = puStoageArea->currentText();
    return title.mid(title.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
}

bool QMRNewImageUploadTencenCOSWindowController::saveServiceItemData()
{
    if (!requireText(tbName->text(), QStringLiteral("Please fill Name!"), tbName))
        return false;
    const QString region = chosenRegionCode();
    if (!requireText(tbBucketName->text(), QStringLiteral("Please fill Bucket Name!"), tbBucketName)
        || !requireText(tbAppId->text(), QStringLiteral("Please fill App ID!"), tbAppId))
        return false;
    const QString appId = tbAppId->text().trimmed();
    // The bucket is stored without a trailing App ID. With App ID 125, "my-photos-125" splits into
    // my, photos and 125, the last part is dropped and "my-photos" remains; "my-photos" alone is
    // left as it is. The field is rewritten too, so the user sees the name that is stored.
    if (tbBucketName->text().contains(QLatin1Char('-'))) {
        QStringList parts = tbBucketName->text().split(QLatin1Char('-'));
        if (parts.last().trimmed() == appId) {
            parts.removeLast();
            tbBucketName->setText(parts.join(QLatin1Char('-')));
        }
    }
    if (!requireText(tbAccessKey->text(), QStringLiteral("Please fill Secret Id!"), tbAccessKey)
        || !requireText(tbSecretKey->text(), QStringLiteral("Please fill Secret Key!"), tbSecretKey))
        return false;
    // These three make the host name the request goes to.
    const QString bucket = tbBucketName->text().trimmed();
    // This check comes after the App ID has been cut off and the spaces trimmed, so it tests the
    // very values that are stored below.
    if (!requireDnsLabel(region, text("Storage Area"), puStoageArea) || !requireDnsLabel(bucket, text("Bucket Name"), tbBucketName)
        || !requireDnsLabel(appId, text("App ID"), tbAppId))
        return false;
    const QString saveKey = tbSaveKey->text().isEmpty() ? kDefaultSaveKey : tbSaveKey->text();

    // From here on nothing returns early, so a refused save leaves the record as it was.
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    item->setName(tbName->text());
    item->setApiURL(region);
    item->setFileDataName(bucket);
    item->setServiceKey(tbAccessKey->text().trimmed());
    item->setServiceValue(tbSecretKey->text().trimmed());
    item->setResponseURLPath(appId);
    item->setResponsePrefix(prefixWithSlash(tbDomain->text()));
    item->setServiceType(Item::TencentCOS);
    // The map is read, changed and set back as a whole, which keeps entries under other keys.
    QVariantMap ext = item->extData();
    ext.insert(Item::kImgSaveKey, saveKey);
    ext.insert(Item::kImgSuffix, tbResponseSuffix->text());
    item->setExtData(ext);
    return true;
}
