/*
 * Lets the user enter the settings of a Qiniu upload service, keeps them in the dialog's working
 * service item, and sends a test image with them. The region box shows a label with each host,
 * while the item stores only the bare URL. So fetchAPIRealVal() strips the label on the way out,
 * and setupServiceData() finds the entry again on the way in. Saving runs its checks before it
 * writes anything to the item. The test upload works on a copy of the item and reports its outcome
 * through reportTestUpload(), either at once or from the HTTP reply.
 */
#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"
#include "image_upload/engine/UploadRequestHelpers.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using upload_dialog_texts::text;
using Item = QMRImagesUploadServiceItem;
using namespace velto::platform;

namespace {

const QString kHttps = QStringLiteral("https://");

// One entry of the region list. The provider is held by reference, so it must refer to a string
// that lives as long as the static table in apiURLArray(), never to a temporary.
struct Region
{
    const char16_t *label;
    const QString &provider;
};

// Domain, code, HTTP status and the server's message; never the request's token or keys.
QString qiniuFailure(int code, int status, const QString &message)
{
    // The message is filled in last, so a "%1" inside the server's text is not taken for a
    // placeholder.
    return QStringLiteral("Error Domain=Qiniu Code=%1 Status=%2 \"%3\"").arg(code).arg(status).arg(message);
}

} // namespace

QMRNewImagesUploadQiniuWindowController::QMRNewImagesUploadQiniuWindowController(QWidget *parent)
    : UploadServiceDialogFrame(kButtonClicked, parent)
{
}

// The order matters to the callers: clearServiceData() takes the first entry as the default, and
// setupServiceData() uses a position in this list as an index into the combo box.
QStringList QMRNewImagesUploadQiniuWindowController::apiURLArray() const
{
    // The table is built once, but the host templates are looked up on each call.
    static const Region regions[] = {{u"华东", upload_hosts::kQiniuEastChina},
                                     {u"华北", upload_hosts::kQiniuNorthChina},
                                     {u"华南", upload_hosts::kQiniuSouthChina},
                                     {u"北美", upload_hosts::kQiniuNorthAmerica},
                                     {u"东南亚", upload_hosts::kQiniuSoutheastAsia}};
    QStringList entries;
    for (const Region &region : regions)
        entries << QString::fromUtf16(region.label) + QStringLiteral(" - ") + serviceHosts().hostTemplate(region.provider);
    return entries;
}

QString QMRNewImagesUploadQiniuWindowController::fetchAPIRealVal() const
{
    const QString value = tbApiURL->currentText();
    const int start = value.indexOf(kHttps);
    return start >= 0 ? value.mid(start) : value;
}

void QMRNewImagesUploadQiniuWindowController::buildInterface()
{
    auto *form = new QFormLayout(formArea());
    tbName = addFormRow(form, tranName);
    tranAPIURL = new QLabel(formArea());
    tbApiURL = new QComboBox(formArea());
    tbApiURL->setEditable(true);
    // Without NoInsert, pressing Enter would append the typed text to the list, and the box would
    // no longer match apiURLArray() index for index.
    tbApiURL->setInsertPolicy(QComboBox::NoInsert);
    tranAPIURL->setBuddy(tbApiURL);
    form->addRow(tranAPIURL, tbApiURL);
    tranAPIURLNote = new QLabel(formArea());
    btnQiniuAPIURL = addHelpButton(formArea(), QStringLiteral("qiniu_upload_hosts_url"));
    form->addRow(tranAPIURLNote, btnQiniuAPIURL);
    tbBucketName = addFormRow(form, tranBucketName);
    tbAccessKey = addFormRow(form, tranAccessKey);
    tbSecretKey = addFormRow(form, tranSecretKey, true);
    tbSaveKey = addFormRow(form, tranSaveKey);
    tranSaveKeyTB = new QLabel(formArea());
    form->addRow(QString(), tranSaveKeyTB);
    tbResponsePrefix = addFormRow(form, tranImgURLPrefix);
    tranImgURLPrefixTB = new QLabel(formArea());
    form->addRow(QString(), tranImgURLPrefixTB);
    tbResponseSuffix = addFormRow(form, tranImageURLSuffix);

    tbApiURL->clear();
    tbApiURL->addItems(apiURLArray());
}

void QMRNewImagesUploadQiniuWindowController::translateUI()
{
    tbName->setPlaceholderText(text("Please give a name."));
    tbResponseSuffix->setPlaceholderText(text("Optional"));
    btnOK->setText(text("Publish/tranOK"));
    btnCancel->setText(text("Publish/tranClose"));
    btnValidate->setText(text("Publish/tranValidate"));
    tranName->setText(text("Publish/tranName"));
    tranAPIURL->setText(text("Publish/tranAPIURL"));
    tranAPIURLNote->setText(text("Publish/tranAPIURLNote"));
    btnQiniuAPIURL->setText(text("Preferences/Extension/tranBtnHowToUse"));
    tranBucketName->setText(text("Publish/tranBucketName"));
    tranAccessKey->setText(text("Publish/tranAccessKey"));
    tranSecretKey->setText(text("Publish/tranSecretKey"));
    tranImgURLPrefix->setText(text("Publish/tranImgURLPrefix"));
    tranImgURLPrefixTB->setText(text("Publish/tranImgURLPrefixTB"));
    tbResponsePrefix->setPlaceholderText(text("Publish/tranImgURLPrefixTB"));
    tranImageURLSuffix->setText(text("Publish/tranImageURLSuffix"));
    tranSaveKey->setText(text("Publish/tranSaveKey"));
    tranSaveKeyTB->setText(text("Publish/tranSaveKeyQiniuTB"));
}

void QMRNewImagesUploadQiniuWindowController::clearServiceData()
{
    enterAddingMode();
    if (!isAwaked())
        return;
    clearKeyedServiceFields(keyedFields());
    const QString first = apiURLArray().constFirst();
    // Dropping the selection also empties the edit text, so the text has to be set after it, not
    // before.
    tbApiURL->setCurrentIndex(-1);
    // The separator is three characters long, hence the + 3. The box then shows the bare URL
    // without its region label.
    tbApiURL->setEditText(first.mid(first.indexOf(QStringLiteral(" - ")) + 3));
}

void QMRNewImagesUploadQiniuWindowController::setupServiceData()
{
    if (!beginEditing())
        return;
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    const QString url = item->apiURL();
    int entry = -1;
    const QStringList entries = apiURLArray();
    // Takes the first entry that contains the stored URL. An empty URL must skip the loop, because
    // every string contains the empty one and the first region would be chosen.
    for (int i = 0; !url.isEmpty() && entry < 0 && i < entries.size(); ++i) {
        if (entries.at(i).contains(url))
            entry = i;
    }
    if (entry >= 0) {
        tbApiURL->setCurrentIndex(entry);
    } else {
        // A host typed by hand stands as typed; no value of an earlier use may take its place.
        tbApiURL->setCurrentIndex(-1);
        tbApiURL->setEditText(url);
    }
    QVariantMap ext = item->extData();
    // The mere presence of the old flag counts, not its value. It is replaced by the equivalent
    // key template, which overwrites any template in the map, before the item is passed on to fill
    // the fields.
    if (ext.contains(Item::kNoDatePrefix)) {
        ext.remove(Item::kNoDatePrefix);
        ext.insert(Item::kImgSaveKey, kNoDatePrefixSaveKey);
        item->setExtData(ext);
    }
    showKeyedServiceFields(keyedFields(), *item);
}

// The pointers are matched by position and share one type, so two swapped entries would still
// compile and put values in the wrong fields.
UploadServiceDialogFrame::KeyedServiceFields QMRNewImagesUploadQiniuWindowController::keyedFields() const
{
    return {tbName, tbBucketName, tbAccessKey, tbSecretKey, tbResponsePrefix, tbSaveKey, tbResponseSuffix};
}

bool QMRNewImagesUploadQiniuWindowController::saveServiceItemData()
{
    // The chain stops at the first check that fails. Nothing has been written to the working item
    // by then, so a refused save leaves it as it was.
    if (!requireText(tbName->text(), QStringLiteral("Please fill Name!"), tbName)
        || !requireText(fetchAPIRealVal(), QStringLiteral("Please fill API URL!"), tbApiURL)
        || !requireText(tbBucketName->text(), QStringLiteral("Please fill Bucket Name!"), tbBucketName)
        || !requireText(tbAccessKey->text(), QStringLiteral("Please fill Access Key!"), tbAccessKey)
        || !requireText(tbSecretKey->text(), QStringLiteral("Please fill Secret Key!"), tbSecretKey))
        return false;
    // The engine builds no image address without the bucket's domain.
    const QString prefix = prefixWithSlash(tbResponsePrefix->text());
    if (!requireText(prefix, QStringLiteral("Please fill Image URL Prefix!"), tbResponsePrefix))
        return false;
    // Only a completely empty field gets the default template; other text is kept as typed.
    const QString saveKey = tbSaveKey->text().isEmpty() ? kDefaultSaveKey : tbSaveKey->text();

    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    item->setName(tbName->text());
    // Stores the URL without the region label, which is the form setupServiceData() searches the
    // list for.
    item->setApiURL(fetchAPIRealVal().trimmed());
    item->setFileDataName(tbBucketName->text().trimmed());
    item->setServiceKey(tbAccessKey->text().trimmed());
    item->setServiceValue(tbSecretKey->text().trimmed());
    item->setResponsePrefix(prefix);
    item->setServiceType(Item::Qiniu);
    QVariantMap ext = item->extData();
    // If the old flag stayed, the next setupServiceData() would replace the template saved here
    // with the dated one.
    ext.remove(Item::kNoDatePrefix);
    ext.insert(Item::kImgSaveKey, saveKey);
    ext.insert(Item::kImgSuffix, tbResponseSuffix->text());
    item->setExtData(ext);
    return true;
}

// Every path ends the validation with one reportTestUpload() call, unless the window is gone when
// the reply comes.
void QMRNewImagesUploadQiniuWindowController::uploadImageWithImageURL(const QUrl &url)
{
    const QMRImagesUploadServiceItemPtr item = workingServiceItem()->copy();
    startValidationIndicator();
    QFile file(url.toLocalFile());
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        // Status 0 stands for a failure before any HTTP exchange.
        reportTestUpload(std::nullopt, qiniuFailure(HttpError::Unknown, 0, file.errorString()));
        return;
    }
    const Clock &clock = uploadEnvironment().clock ? *uploadEnvironment().clock : Clock::system();
    QString key;
    // This call also fills in key, so it must run before the form is built: the key field and the
    // token have to belong to the same object.
    const QString token = QMRImagesUploadManager::generateQiniuTokenWithServiceItem(*item, fileName, &key, clock);

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(item->apiURL());
    request.carriesSecret = true;
    // The form carries the token, so it is meant for the host in the item's URL and not for one
    // named by a redirect.
    request.followRedirects = false;
    request.body = HttpBody::multipart({HttpFormPart{QStringLiteral("key"), key.toUtf8(), {}, {}},
                                        HttpFormPart{QStringLiteral("token"), token.toUtf8(), {}, {}},
                                        HttpFormPart{QStringLiteral("file"), file.readAll(), fileName,
                                                     upload_request::mimeTypeOrOctetStream(fileName)}});
    HttpClient &http = uploadEnvironment().http ? *uploadEnvironment().http : HttpClient::shared();
    const QString prefix = item->responsePrefix();
    // The reply comes after this function has returned, so the callback keeps its own copy of the
    // prefix and a guarded pointer that turns null once the window is destroyed.
    QPointer<QMRNewImagesUploadQiniuWindowController> self(this);
    http.sendJson(request, this,
                  [self, prefix](const QJsonDocument &json, const HttpResponse &response, const std::optional<HttpError> &error) {
                      if (!self)
                          return;
                      if (error) {
                          self->reportTestUpload(std::nullopt, qiniuFailure(error->code, error->status, error->description()));
                          return;
                      }
                      // Parameters are cut off and case is ignored: "Application/JSON;
                      // charset=utf-8" becomes "application/json". A missing header leaves an
                      // empty type, which is refused below.
                      const QByteArray type = response.header("Content-Type").split(';').constFirst().trimmed().toLower();
                      if ((type != "application/json" && type != "text/json" && type != "text/javascript") || json.isNull()) {
                          self->reportTestUpload(
                              std::nullopt,
                              qiniuFailure(HttpError::CannotParseResponse, response.status,
                                           QStringLiteral("The reply is no JSON (%1).").arg(QString::fromLatin1(type))));
                          return;
                      }
                      // The address uses the key named in the reply: prefix "P/" and key
                      // "velto/a.png" give "P/velto/a.png".
                      self->reportTestUpload(prefix + json.object().value(QStringLiteral("key")).toString(), std::nullopt);
                  });
}
