/*
 * Fills the shared dialog frame with the form for an UPYun service and turns its input into a
 * record. The frame calls buildInterface() once, then setupServiceData() or clearServiceData(),
 * and translateUI() last, so the data methods may count on the fields but not on their labels'
 * texts. keyedFields() hands the same seven fields to the frame's helpers for showing and
 * emptying. On OK or Validate, saveServiceItemData() checks the form first and writes to the
 * working record once the checks have passed; the frame decides what becomes of that record.
 */
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "platform/ServiceHosts.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using upload_dialog_texts::text;
using Item = QMRImagesUploadServiceItem;

QMRNewImagesUploadUPYWindowController::QMRNewImagesUploadUPYWindowController(QWidget *parent)
    : UploadServiceDialogFrame(kButtonClicked, parent)
{
}

// Adds the slash only when the host table's template lacks one, so a template kept with or without
// it gives the same address.
QString QMRNewImagesUploadUPYWindowController::apiURL() const
{
    QString url = serviceHosts().hostTemplate(upload_hosts::kUPYunApi);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

void QMRNewImagesUploadUPYWindowController::buildInterface()
{
    auto *form = new QFormLayout(formArea());
    tbName = addFormRow(form, tranName);
    tbBucketName = addFormRow(form, tranBucketName);
    tbAccessKey = addFormRow(form, tranOperatorAccessKey);
    tbSecretKey = addFormRow(form, tranOperatorPassword, true);
    tbSaveKey = addFormRow(form, tranSaveKey);
    tranSaveKeyTB = new QLabel(formArea());
    btnYPYunAPIURL = addHelpButton(formArea(), QStringLiteral("upyun_form_upload_url"));
    form->addRow(tranSaveKeyTB, btnYPYunAPIURL);
    tbResponsePrefix = addFormRow(form, tranImgURLPrefix);
    tranImgURLPrefixTB = new QLabel(formArea());
    form->addRow(QString(), tranImgURLPrefixTB);
    tbResponseSuffix = addFormRow(form, tranImageURLSuffix);
}

void QMRNewImagesUploadUPYWindowController::translateUI()
{
    tbName->setPlaceholderText(text("Please give a name."));
    tbResponseSuffix->setPlaceholderText(text("Optional"));
    btnOK->setText(text("Publish/tranOK"));
    btnCancel->setText(text("Publish/tranClose"));
    btnValidate->setText(text("Publish/tranValidate"));
    tranName->setText(text("Publish/tranName"));
    tranBucketName->setText(text("Publish/tranBucketName"));
    tranOperatorAccessKey->setText(text("Publish/tranOperatorAccessKey"));
    tranOperatorPassword->setText(text("Publish/tranOperatorPassword"));
    tranSaveKey->setText(text("Publish/tranSaveKey"));
    tranSaveKeyTB->setText(text("Publish/tranSaveKeyTB"));
    btnYPYunAPIURL->setText(text("Preferences/Extension/tranBtnHowToUse"));
    tranImgURLPrefix->setText(text("Publish/tranImgURLPrefix"));
    tranImgURLPrefixTB->setText(text("Publish/tranImgURLPrefixTB"));
    tbResponsePrefix->setPlaceholderText(text("Publish/tranImgURLPrefixTB"));
    tranImageURLSuffix->setText(text("Publish/tranImageURLSuffix"));
}

// Adding mode is set even before the widgets exist, so a later save goes to the scratch record;
// the fields are still null then, hence the early return.
void QMRNewImagesUploadUPYWindowController::clearServiceData()
{
    enterAddingMode();
    if (!isAwaked())
        return;
    clearKeyedServiceFields(keyedFields());
}

void QMRNewImagesUploadUPYWindowController::setupServiceData()
{
    // False means no record is set; the form is then left as it stands.
    if (!beginEditing())
        return;
    showKeyedServiceFields(keyedFields(), *workingServiceItem());
}

// The values are matched by position to name, bucket, accessKey, secretKey, prefix, saveKey and
// suffix. All are line edits, so a swapped pair would still compile.
UploadServiceDialogFrame::KeyedServiceFields QMRNewImagesUploadUPYWindowController::keyedFields() const
{
    return {tbName, tbBucketName, tbAccessKey, tbSecretKey, tbResponsePrefix, tbSaveKey, tbResponseSuffix};
}

bool QMRNewImagesUploadUPYWindowController::saveServiceItemData()
{
    if (!requireText(tbName->text(), QStringLiteral("Please fill Name!"), tbName)
        || !requireText(tbBucketName->text(), QStringLiteral("Please fill Service Name!"), tbBucketName)
        || !requireText(tbAccessKey->text(), QStringLiteral("Please fill Operator Account!"), tbAccessKey)
        || !requireText(tbSecretKey->text(), QStringLiteral("Please fill Operator Password!"), tbSecretKey))
        return false;
    // The service name becomes part of the API address.
    const QString bucket = tbBucketName->text().trimmed();
    if (!requireDnsLabel(bucket, text("Service Name"), tbBucketName))
        return false;
    // An empty field stores the default template itself, so the record has a save key to show when
    // it is edited.
    const QString saveKey = tbSaveKey->text().isEmpty() ? kDefaultSaveKey : tbSaveKey->text();

    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    item->setName(tbName->text());
    item->setApiURL(apiURL());
    item->setFileDataName(bucket);
    item->setServiceKey(tbAccessKey->text().trimmed());
    item->setServiceValue(tbSecretKey->text().trimmed());
    item->setResponsePrefix(prefixWithSlash(tbResponsePrefix->text()));
    item->setServiceType(Item::UPYun);
    // Changes a copy of the map and sets it back, which keeps the record's other entries.
    QVariantMap ext = item->extData();
    ext.insert(Item::kImgSaveKey, saveKey);
    ext.insert(Item::kImgSuffix, tbResponseSuffix->text());
    item->setExtData(ext);
    return true;
}
