/*
 * Fills a publishing form for one Markdown document and sends it, with its banner and local
 * images, to the SSPAI editor API. Setting the service item loads the password and setting the
 * document fills the form and sends the first request, so the service item has to come first. A
 * saved publish record makes the server's copy of the article replace the local form values.
 * Pressing OK runs a chain of callbacks: upload token, banner, local images, then the article
 * itself. The upload token passes between the steps through a cache shared by the sheets, and the
 * disabled OK button marks the chain as running.
 */
#include "publishing/sheets/QMRPublishingToSSPAIWindowController.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/services/PublishingHosts.h"
#include "publishing/sheets/BannerImageWell.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::localizedString;

namespace {

const QString kErrorDomain = QStringLiteral("sspai");

// A missing key, a number or a null gives the same empty string as an empty text, so callers that
// must tell these apart check contains() first.
QString jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The "data" object of an answer; nothing when the answer is no object or has no object there.
std::optional<QJsonObject> dataOf(const QJsonDocument &json)
{
    // object() on an array or null document returns an empty object, so this lookup gives an
    // undefined value instead of failing, and the test below rejects it.
    const QJsonValue data = json.object().value(QStringLiteral("data"));
    if (!json.isObject() || !data.isObject())
        return std::nullopt;
    return data.toObject();
}

// The first of the texts present in the answer, else `fallback`.
QString messageOf(const QJsonDocument &json, const QStringList &keys, const QString &fallback)
{
    const QJsonObject object = json.object();
    // The order of the keys is their priority: the first one holding a text or a number wins, even
    // when a later one is present too.
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isString())
            return value.toString();
        // Numeric messages are turned into text, so a value of 404 is shown as "404" and not
        // passed over.
        if (value.isDouble())
            return QString::number(value.toDouble());
    }
    return fallback;
}

} // namespace

// Ties the sheet's notification name to a factory for it. cancelButtonAction posts the same name
// when the sheet is done, so the two must stay in step.
void QMRPublishingToSSPAIWindowController::registerSheet()
{
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToSSPAIWindowController"),
                                   {kQMRPublishingToSSPAIWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToSSPAIWindowController(parent); }});
}

// The static inside the function gives one cache per process, keyed by the service value of the
// account, so a second sheet for the same account can reuse a token. It is returned by reference
// because callers insert and remove entries through it.
QHash<QString, QMRPublishingToSSPAIWindowController::UploadToken> &QMRPublishingToSSPAIWindowController::uploadTokens()
{
    static QHash<QString, UploadToken> tokens;
    return tokens;
}

// With the cache empty, the next fetchImageUploadTokenWithCompletion has to ask the server again,
// whatever the age of the token it held.
void QMRPublishingToSSPAIWindowController::forgetUploadTokens()
{
    uploadTokens().clear();
}

// An empty or malformed body becomes a null document and is not reported as an error. Callers
// notice it because dataOf finds no object in it.
QJsonDocument QMRPublishingToSSPAIWindowController::responseDataWithNSData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

// Only bare tags match, in upper or lower case; a tag that already has attributes is left alone.
// Running this twice therefore changes nothing the second time, since the rewritten tags no longer
// match. That matters because doPublishDocumentWithBannerURL stores the result back into the HTML
// it came from.
QString QMRPublishingToSSPAIWindowController::htmlWithFigureClasses(const QString &html)
{
    static const QRegularExpression figure(QStringLiteral("<figure>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression caption(QStringLiteral("<figcaption>"), QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.replace(figure, QStringLiteral("<figure tabindex=\"0\" class=\"ss-img-wrapper\">"));
    out.replace(caption, QStringLiteral("<figcaption class=\"ss-image-caption\">"));
    return out;
}

QMRPublishingToSSPAIWindowController::QMRPublishingToSSPAIWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_images(*this)
{
    setObjectName(QStringLiteral("QMRPublishingToSSPAIWindowController"));
    // Names each widget and returns it with its concrete type, so the result can be assigned to
    // the typed member without a cast.
    auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbPublishTo = make(new QLabel(this), "lbPublishTo");
    lbPublishURL = make(new QLabel(this), "lbPublishURL");
    tbTitle = make(new QLineEdit(this), "tbTitle");
    tbTokenTags = make(new QLineEdit(this), "tbTokenTags");
    puStatus = make(new QComboBox(this), "puStatus");
    checkboxIsUpdate = make(new QCheckBox(this), "checkboxIsUpdate");
    // Stays hidden until setupUpdatePublishUI finds a publish record. Later steps treat a hidden
    // box as "not an update", whatever its tick says.
    checkboxIsUpdate->hide();
    checkboxIsOpenBlogURL = make(new QCheckBox(localizedString("Publish/tranPublishedPreview"), this), "checkboxIsOpenBlogURL");
    tranAllowComment = make(new QCheckBox(localizedString("Preferences/Publish/tranAllowComment"), this), "tranAllowComment");
    tranShowTOC = make(new QCheckBox(localizedString("Preferences/Publish/tranShowTOC"), this), "tranShowTOC");
    imageViewBanner = make(new BannerImageWell(this), "imageViewBanner");
    chooseBannerButton = make(new QPushButton(localizedString("Preferences/Publish/tranBtnChooseBanner"), this), "tranBtnChooseBanner");
    removeBannerButton = make(new QPushButton(localizedString("Preferences/Publish/tranBtnRemoveBanner"), this), "tranBtnRemoveBanner");
    okButton = make(new QPushButton(localizedString("Publish/tranPublishBtn"), this), "okButton");
    cancelButton = make(new QPushButton(localizedString("Publish/tranCancel"), this), "cancelButton");
    publishProgressIndicator = make(new QProgressBar(this), "publishProgressIndicator");
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar, as the length of the work
    // is not known.
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();

    auto *form = new QFormLayout;
    form->addRow(lbPublishTo, lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTokenTags);
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    auto *bannerButtons = new QVBoxLayout;
    bannerButtons->addWidget(chooseBannerButton);
    bannerButtons->addWidget(removeBannerButton);
    bannerButtons->addStretch();
    auto *bannerRow = new QHBoxLayout;
    bannerRow->addWidget(imageViewBanner, 1);
    bannerRow->addLayout(bannerButtons);
    form->addRow(localizedString("Preferences/Publish/tranPublishBanner"), bannerRow);
    auto *options = new QHBoxLayout;
    options->addWidget(tranShowTOC);
    options->addWidget(tranAllowComment);
    options->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkboxIsOpenBlogURL);
    buttons->addStretch();
    buttons->addWidget(publishProgressIndicator);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(options);
    layout->addWidget(checkboxIsUpdate);
    layout->addLayout(buttons);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QMRPublishingToSSPAIWindowController::okButtonAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRPublishingToSSPAIWindowController::cancelButtonAction);
    connect(chooseBannerButton, &QPushButton::clicked, this, &QMRPublishingToSSPAIWindowController::chooseImageForBanner);
    connect(removeBannerButton, &QPushButton::clicked, this, &QMRPublishingToSSPAIWindowController::removeBannerImage);
    // Also fires when setupDocumentData changes the tick from the stored preference, which then
    // just writes the same value back.
    connect(checkboxIsOpenBlogURL, &QCheckBox::toggled, this, [this](bool on) { prfs().setIsOpenBlogWhenPublished(on); });
    // Has to follow the creation of puStatus, which it fills.
    setupStatusMenu();
}

QMRPublishingToSSPAIWindowController::~QMRPublishingToSSPAIWindowController() = default;

// There is no separate busy flag: the state of the OK button is the flag. Enabling or disabling
// that button anywhere else would change what this reports.
bool QMRPublishingToSSPAIWindowController::isBusy() const
{
    return !okButton->isEnabled();
}

void QMRPublishingToSSPAIWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    // Cleared before the keychain is read, so that a failed read or a null item does not leave the
    // previous account's password in use.
    m_servicePassword.clear();
    if (item) {
        const auto secret = item->secret();
        if (secret.error == velto::platform::KeychainResult::Error::None)
            m_servicePassword = secret.secret;
    }
    enableCancelAndOKButton();
}

// Filling the form sends a request with the current password and shows the current item's name and
// URL, so setServiceItem must have run before.
void QMRPublishingToSSPAIWindowController::setDoc(QMRZNDocument *document)
{
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

// Sends one request to the editor API and hands back either a parsed document or a failure. When
// the URL cannot be built, done runs at once, before this method returns; callers must have their
// state ready before calling.
void QMRPublishingToSSPAIWindowController::editorCall(const QByteArray &method, const QString &path,
                                                      const std::optional<QJsonObject> &params, ApiDone done)
{
    QString error;
    const auto url = publishing_hosts::url(publishing_hosts::kSSPAI, path, &error);
    if (!url) {
        HttpError failure;
        failure.code = HttpError::BadURL;
        failure.message = error;
        done({}, failure);
        return;
    }
    HttpRequest request;
    request.method = method;
    request.url = *url;
    // Without a password the header is left out altogether and not sent empty.
    if (!m_servicePassword.isEmpty())
        request.setHeader("Authorization", m_servicePassword.toUtf8());
    // No params means no body, as for the GET. An empty object is still a body and is sent as {},
    // which is how the upload token is requested.
    if (params)
        request.body = velto::platform::HttpBody::raw(QJsonDocument(*params).toJson(QJsonDocument::Compact),
                                                      "application/json; charset=utf-8");
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    HttpClient::shared().send(request, this,
                              [done = std::move(done)](const HttpResponse &response, const std::optional<HttpError> &failure) {
                                  // A failure comes with a null document. The reverse does not
                                  // hold: a body that is not JSON arrives as a null document with
                                  // no failure, so callers need to check the document as well.
                                  if (failure)
                                      done({}, failure);
                                  else
                                      done(responseDataWithNSData(response.body), std::nullopt);
                              });
}

// Fills the form from local data. The title comes from the front matter, else from the HTML
// conversion, else it is "untitled". The tags come from the front matter, else from the library.
// fetchPublishedDocumentInfo may later replace these values with the server's.
void QMRPublishingToSSPAIWindowController::setupDocumentData()
{
    checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    QMRZNDocument *document = doc();
    if (!document)
        return;
    QString title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    m_images.publishHTML = getThePublishHTMLString(KindSSPAI, &title, &info);
    // The conversion is given the title to write to and may leave it empty, so the default is put
    // back before the front matter gets its say.
    if (title.isEmpty())
        title = QStringLiteral("untitled");
    QString tags;
    if (const auto &matter = yamlFrontMatter()) {
        if (!matter->title.isEmpty())
            title = matter->title;
        if (matter->tags && !matter->tags->isEmpty())
            tags = matter->tags->join(QLatin1Char(','));
    }
    // A remote key left from an earlier document would make uploadBannerWithCompletion send that
    // key again for this one.
    imageViewBanner->setRemoteValue(QString());
    tranShowTOC->setChecked(false);
    tranAllowComment->setChecked(true);
    tbTokenTags->clear();
    if (!tags.isEmpty()) {
        tbTokenTags->setText(tags);
    } else if (document->isLibraryDocument()) {
        // Categories come before tags: categories a and tags b, c give "a,b,c". article() splits
        // the text at the same commas.
        const QStringList names = document->libraryDocumentCats() + document->libraryDocumentTags();
        if (!names.isEmpty())
            tbTokenTags->setText(names.join(QLatin1Char(',')));
    }
    tbTitle->setText(title);
    imageViewBanner->setImage(QImage());
    if (const auto item = serviceItem()) {
        lbPublishTo->setText(item->name());
        lbPublishURL->setText(item->url());
    }
    // The answer may arrive after the sheet is gone. A QPointer becomes null when its object is
    // destroyed, so the completion can tell and stop.
    QPointer<QMRPublishingToSSPAIWindowController> self = this;
    checkIsSignedWriterWithCompletion([self](bool) {
        if (!self)
            return;
        // The menu has to be rebuilt first. The published article may call for option 99, which is
        // in the menu only once the signed writer flag is known, and selecting a missing option
        // does nothing.
        self->setupStatusMenu();
        self->setupUpdatePublishUI();
    });
}

// The completion is told only whether the signed_writer field was present; whether it is true goes
// into m_isSignedWriter. A failed request also ends in the completion, with false, so the rest of
// the form setup still goes on.
void QMRPublishingToSSPAIWindowController::checkIsSignedWriterWithCompletion(std::function<void(bool)> completion)
{
    editorCall("GET", QStringLiteral("/api/v1/editor/user/info/get"), std::nullopt,
               [this, completion = std::move(completion)](const QJsonDocument &json, const std::optional<HttpError> &failure) {
                   const auto data = failure ? std::nullopt : dataOf(json);
                   // A missing writer_flags, or one that is not an array, becomes an empty array
                   // and so counts as "not found". Only the first entry is looked at.
                   const QJsonArray flags = data ? data->value(QStringLiteral("writer_flags")).toArray() : QJsonArray();
                   const QJsonObject first = flags.isEmpty() ? QJsonObject() : flags.first().toObject();
                   const bool found = first.contains(QStringLiteral("signed_writer"));
                   if (found && first.value(QStringLiteral("signed_writer")).toBool())
                       m_isSignedWriter = true;
                   completion(found);
               });
}

void QMRPublishingToSSPAIWindowController::setupStatusMenu()
{
    // Remembers the choice by its data and not its position, because clear() drops it and the
    // number of entries can change. With an empty menu there is no valid data and the draft, 1, is
    // taken.
    const int selected = puStatus->currentData().isValid() ? puStatus->currentData().toInt() : 1;
    puStatus->clear();
    puStatus->addItem(localizedString("SSPAI_Draft"), 1);
    puStatus->addItem(localizedString("SSPAI_Published"), 3);
    puStatus->addItem(localizedString("SSPAI_To_SSPAI"), 4);
    // 99 exists only inside this sheet. article() translates it into status 1 with auditing_status
    // 1 before anything is sent.
    if (m_isSignedWriter)
        puStatus->addItem(localizedString("SSPAI_SignedWriter_To_Audit"), 99);
    // findData gives -1 when the remembered option is no longer offered, and the first entry, the
    // draft, is chosen instead. If 4 was selected before, it is found at index 2 and kept.
    const int index = puStatus->findData(selected);
    puStatus->setCurrentIndex(index < 0 ? 0 : index);
}

// Decides whether the document can be published as an update. Without a saved record the media
// list stays empty and the box hidden, which makes the later steps create a new article.
void QMRPublishingToSSPAIWindowController::setupUpdatePublishUI()
{
    m_images.documentAllPublishedMedia.clear();
    checkboxIsUpdate->hide();
    m_publishedUpdateData = publishUpdateData();
    if (!m_publishedUpdateData)
        return;
    checkboxIsUpdate->show();
    checkboxIsUpdate->setChecked(true);
    checkboxIsUpdate->setText(displayUpdateTitleStringByDate(m_publishedUpdateData->lastPublishDate().value_or(QDateTime())));
    // Restores the media of the last publish before an upload can start. okButtonAction empties
    // the list again when the user chooses to publish as new.
    if (const auto medias = m_publishedUpdateData->medias()) {
        for (auto it = medias->cbegin(); it != medias->cend(); ++it)
            m_images.documentAllPublishedMedia.insert(it.key(), it.value());
    }
    fetchPublishedDocumentInfo();
}

// Replaces the form's local values with those of the published article, found by the path stored
// in the record. OK is disabled meanwhile, as publishing now would send the form before the
// server's values are in it.
void QMRPublishingToSSPAIWindowController::fetchPublishedDocumentInfo()
{
    if (!m_publishedUpdateData || !m_publishedUpdateData->publishedUUID())
        return;
    disableCancelAndOKButton();
    editorCall("POST", QStringLiteral("/api/v1/editor/article/get"),
               QJsonObject{{QStringLiteral("path"), *m_publishedUpdateData->publishedUUID()}},
               [this](const QJsonDocument &json, const std::optional<HttpError> &failure) {
                   // Comes before the checks so that each early return below leaves the sheet
                   // usable.
                   enableCancelAndOKButton();
                   if (failure) {
                       alertWithMessage(failure->description());
                       return;
                   }
                   const auto data = dataOf(json);
                   // Without a data object the form keeps the values taken from the document.
                   if (!data)
                       return;
                   tbTitle->setText(jsonText(*data, QStringLiteral("title")));
                   tbTokenTags->clear();
                   if (data->value(QStringLiteral("custom_tags")).isArray()) {
                       QStringList tags;
                       for (const QJsonValue &tag : data->value(QStringLiteral("custom_tags")).toArray())
                           tags.append(tag.toString());
                       tbTokenTags->setText(tags.join(QLatin1Char(',')));
                   }
                   // An article without the field leaves the banner as it is. A banner that is
                   // present but null gives an empty key, for which bannerPreviewURL returns an
                   // empty URL.
                   if (data->contains(QStringLiteral("banner"))) {
                       const QString banner = jsonText(*data, QStringLiteral("banner"));
                       imageViewBanner->showRemote(banner, bannerPreviewURL(banner));
                   }
                   // Read as numbers: 1 ticks the box, while 0 or a missing field clears it.
                   tranShowTOC->setChecked(data->value(QStringLiteral("show_content_table")).toInt() == 1);
                   tranAllowComment->setChecked(data->value(QStringLiteral("comment_allowed")).toInt() == 1);
                   // An option that is not in the menu leaves the selection unchanged, as happens
                   // with 99 for a user without the signed writer flag.
                   auto select = [this](int option) {
                       const int index = puStatus->findData(option);
                       if (index >= 0)
                           puStatus->setCurrentIndex(index);
                   };
                   // Starts from the draft so that a status other than 3 or 4 does not keep an
                   // earlier selection.
                   select(1);
                   const int status = data->value(QStringLiteral("status")).toInt();
                   if (status == 3 || status == 4)
                       select(status);
                   // A positive auditing state overrides the status just selected: 1 selects 99, 3
                   // selects 3, and other values select the draft. An article with status 4 and
                   // auditing_status 2 therefore ends up as 1.
                   const int auditing = data->value(QStringLiteral("auditing_status")).toInt();
                   if (auditing > 0)
                       select(auditing == 1 ? 99 : auditing == 3 ? 3 : 1);
               });
}

QString QMRPublishingToSSPAIWindowController::uploadKey(const QString &folder, const QString &extension) const
{
    // Two uploads within one tenth of a millisecond would otherwise share a key and overwrite each other.
    static qint64 last = 0;
    // Counts in tenths of a millisecond although the clock gives whole ones, which leaves ten
    // numbers per millisecond. At 1000 ms the first key gets 10000 and a second one in the same
    // millisecond 10001.
    qint64 n = qint64(std::ceil(double(m_clock->now().toMSecsSinceEpoch()) * 10.0));
    // Also covers a clock that was set back: the numbers keep rising for as long as the program
    // runs.
    if (n <= last)
        n = last + 1;
    last = n;
    return QStringLiteral("%1/%2.%3").arg(folder).arg(n).arg(extension);
}

// Gives an empty token when there is no service item or nothing is cached for it, and callers take
// that as "do not upload". The age is not checked here, so fetchImageUploadTokenWithCompletion has
// to run first.
QMRPublishingToSSPAIWindowController::UploadToken QMRPublishingToSSPAIWindowController::currentUploadToken() const
{
    const auto item = serviceItem();
    return item ? uploadTokens().value(item->serviceValue()) : UploadToken();
}

// Makes sure a token is in the cache. The completion receives an error text, or nothing on
// success; the token itself is then read with currentUploadToken. With a usable cached token the
// completion runs before this method returns.
void QMRPublishingToSSPAIWindowController::fetchImageUploadTokenWithCompletion(std::function<void(const std::optional<QString> &)> completion)
{
    const auto item = serviceItem();
    // Taken now and captured by value, so the answer is stored under the account that asked for it
    // even if the service item changes in the meantime.
    const QString account = item ? item->serviceValue() : QString();
    const UploadToken cached = uploadTokens().value(account);
    // A token whose age is exactly kUploadTokenLifetimeSeconds still counts as usable.
    if (!cached.token.isEmpty() && cached.date.isValid() &&
        cached.date >= m_clock->now().addSecs(-kUploadTokenLifetimeSeconds)) {
        completion(std::nullopt);
        return;
    }
    // Removed before asking, so that a failed request does not leave the expired token for
    // currentUploadToken to hand out.
    uploadTokens().remove(account);
    const QString slug = item ? item->serviceKey() : QString();
    editorCall("POST", QStringLiteral("/api/v1/editor/file/upload"), QJsonObject(),
               [this, account, slug, completion = std::move(completion)](const QJsonDocument &json,
                                                                         const std::optional<HttpError> &failure) {
                   if (failure) {
                       completion(failure->description());
                       return;
                   }
                   const auto data = dataOf(json);
                   if (!data) {
                       completion(messageOf(json, {QStringLiteral("message"), QStringLiteral("msg")}, localizedString("unkown error!")));
                       return;
                   }
                   UploadToken token;
                   token.token = jsonText(*data, QStringLiteral("token"));
                   token.urlPrefix = jsonText(*data, QStringLiteral("key"));
                   token.date = m_clock->now();
                   // The folder used when the answer has no key; otherwise the path of that key
                   // replaces it below.
                   token.filePath = QStringLiteral("editor/u_%1").arg(slug);
                   // Splits the key into the folder for uploads and the start of the public
                   // address. A key with path /a/b gives the folder a/b, and urlPrefix shrinks to
                   // scheme, host and a closing slash. The leading slash is dropped because the
                   // prefix already ends in one, and joining the two would double it.
                   if (!token.urlPrefix.isEmpty()) {
                       const QUrl prefix(token.urlPrefix);
                       QString folder = prefix.path();
                       if (folder.startsWith(QLatin1Char('/')))
                           folder.remove(0, 1);
                       token.filePath = folder;
                       token.urlPrefix = QStringLiteral("%1://%2/").arg(prefix.scheme(), prefix.authority());
                   }
                   uploadTokens().insert(account, token);
                   completion(std::nullopt);
               });
}

// Posts one file to the upload host and calls done with the stored key or an error text. If the
// answer holds no key text, both are empty, so an empty error alone does not prove that there is a
// key.
void QMRPublishingToSSPAIWindowController::qiniuUpload(const QString &key, const HttpFormPart &file,
                                                       std::function<void(const QString &, const QString &)> done)
{
    QString error;
    const auto url = publishing_hosts::url(publishing_hosts::kQiniuUpload, QString(), &error);
    if (!url) {
        done({}, error);
        return;
    }
    const UploadToken token = currentUploadToken();
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    // The body contains the upload token, and following a redirect could carry it to another host.
    request.followRedirects = false;
    request.carriesSecret = true;
    request.body = velto::platform::HttpBody::multipart(
        {HttpFormPart{QStringLiteral("key"), key.toUtf8(), {}, {}}, HttpFormPart{QStringLiteral("token"), token.token.toUtf8(), {}, {}},
         file});
    HttpClient::shared().sendJson(request, this,
                                  [done = std::move(done)](const QJsonDocument &json, const HttpResponse &,
                                                           const std::optional<HttpError> &failure) {
                                      if (failure)
                                          done({}, failure->description());
                                      else
                                          done(jsonText(json.object(), QStringLiteral("key")), {});
                                  });
}

// Ends with the banner's key, with an empty key when there is no banner to send, or with an error.
// It relies on the token already being in the cache.
void QMRPublishingToSSPAIWindowController::uploadBannerWithCompletion(
    std::function<void(const std::optional<QString> &, const QString &)> completion)
{
    // A banner that already has a key is not sent again. This covers one from the published
    // article as well as one uploaded in an earlier attempt that failed at a later step.
    if (!imageViewBanner->remoteValue().isEmpty()) {
        completion(std::nullopt, imageViewBanner->remoteValue());
        return;
    }
    const UploadToken token = currentUploadToken();
    if (!imageViewBanner->hasImage() || token.token.isEmpty()) {
        completion(std::nullopt, QString());
        return;
    }
    QByteArray bytes;
    QString extension = QStringLiteral("jpg");
    const QString fileExtension = QFileInfo(imageViewBanner->filePath()).suffix().toLower();
    // PNG and GIF files go out byte for byte, since JPEG would lose transparency and animation.
    // Other images are re-encoded as JPEG, hence the default extension.
    if (!imageViewBanner->filePath().isEmpty() && (fileExtension == u"png" || fileExtension == u"gif")) {
        extension = fileExtension;
        QFile file(imageViewBanner->filePath());
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty())
        bytes = BannerImageWell::jpegForUpload(imageViewBanner->image());
    // The banner travels as a plain "file" field, without file name or type.
    qiniuUpload(uploadKey(token.filePath, extension), HttpFormPart{QStringLiteral("file"), bytes, {}, {}},
                [this, completion](const QString &key, const QString &error) {
                    if (!error.isEmpty()) {
                        completion(error, QString());
                        return;
                    }
                    // Remembers the key, so pressing OK again reuses this upload.
                    imageViewBanner->setRemoteValue(key);
                    completion(std::nullopt, key);
                });
}

QUrl QMRPublishingToSSPAIWindowController::bannerPreviewURL(const QString &key)
{
    // A 700 x 233 crop made by the CDN, not the whole picture.
    auto url = publishing_hosts::url(publishing_hosts::kSSPAICdn,
                                     QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key, "/")));
    if (!url || key.isEmpty())
        return {};
    url->setQuery(QStringLiteral("imageMogr2/quality/95/thumbnail/!700x233r/gravity/Center/crop/700x233"));
    return *url;
}

QString QMRPublishingToSSPAIWindowController::bannerStringVal() const
{
    return imageViewBanner->remoteValue();
}

QString QMRPublishingToSSPAIWindowController::chooseBannerFile()
{
    return BannerImageWell::chooseImageFile(this);
}

void QMRPublishingToSSPAIWindowController::chooseImageForBanner()
{
    const QString path = chooseBannerFile();
    // An empty path, as when no file is chosen, leaves the present banner alone.
    if (!path.isEmpty())
        loadBannerFile(path);
}

bool QMRPublishingToSSPAIWindowController::loadBannerFile(const QString &path)
{
    return imageViewBanner->loadFile(path);
}

void QMRPublishingToSSPAIWindowController::removeBannerImage()
{
    imageViewBanner->removeImage();
}

// Starts the publishing chain. Each step begins in the callback of the one before it, and each way
// out has to re-enable OK, or the sheet would stay busy.
void QMRPublishingToSSPAIWindowController::okButtonAction()
{
    // A disabled button emits no clicks, but the slot can also be called directly, and a second
    // chain would work on the same m_images.
    if (!okButton->isEnabled())
        return;
    QMRMarkdownToHTMLInfo info;
    // Built afresh for each attempt, because the end of an earlier one rewrote the stored HTML. No
    // title is requested: the text field holds the one to send.
    m_images.publishHTML = getThePublishHTMLString(KindSSPAI, nullptr, &info);
    disableCancelAndOKButton();
    // isHidden() tells whether the box itself was hidden. isVisible() would also be false while
    // the sheet as a whole is not on screen. The tick alone is not enough, as a hidden box can
    // keep an old one.
    const bool isUpdate = checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden();
    // The user unticked the update box for a document published before. The new article must not
    // start out with the media list of the old one, since that list is saved in its record.
    if (!isUpdate && m_publishedUpdateData && m_publishedUpdateData->publishedUUID())
        m_images.documentAllPublishedMedia.clear();
    fetchImageUploadTokenWithCompletion([this](const std::optional<QString> &error) {
        if (error) {
            enableCancelAndOKButton();
            alertWithMessage(*error);
            return;
        }
        uploadBannerWithCompletion([this](const std::optional<QString> &bannerError, const QString &bannerKey) {
            if (bannerError) {
                enableCancelAndOKButton();
                alertWithMessage(*bannerError);
                return;
            }
            doPublishTheDocumentMedia(bannerKey);
        });
    });
}

// Gives m_images one callback that uploads a single file and one for the end of the run. The
// banner key is only carried through to the article request.
void QMRPublishingToSSPAIWindowController::doPublishTheDocumentMedia(const QString &bannerKey)
{
    const bool isUpdate = checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden();
    m_images.uploadWithService(
        isUpdate,
        [this](const QString &path, const QString &reference, PublishLocalImages::UploadDone done) {
            const UploadToken token = currentUploadToken();
            // No token means no upload: neither an address nor an error is reported for this
            // image.
            if (token.token.isEmpty()) {
                done({}, {});
                return;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                done({}, localizedString("The image %1 could not be read: %2").arg(reference, file.errorString()));
                return;
            }
            // Unlike the banner, a document image is sent with its file name and a type derived
            // from its extension, falling back to a generic binary type when the extension is
            // unknown.
            const QFileInfo info(path);
            const HttpFormPart part{QStringLiteral("file"), file.readAll(), info.fileName(),
                                    qmr::string::theMIMETypeByPathExtension(info.suffix())
                                        .value_or(QStringLiteral("application/octet-stream"))
                                        .toUtf8()};
            // The token is captured by value, so the finished address uses the prefix that belongs
            // to the folder in this key, even if the cache changes during the upload.
            qiniuUpload(uploadKey(token.filePath, info.suffix()), part,
                        [token, done = std::move(done)](const QString &key, const QString &error) {
                            // An empty key must stay empty; putting the prefix in front would make
                            // a failed upload look like an address.
                            done(key.isEmpty() ? QString() : token.urlPrefix + key, error);
                        });
        },
        [this, bannerKey](const QStringList &failed, const QString &) {
            // Failed images do not end the publish by themselves. The user is asked, and only a
            // refusal stops here and frees the sheet.
            if (!failed.isEmpty() && !confirmPublishAnyway(failed)) {
                enableCancelAndOKButton();
                return;
            }
            doPublishDocumentWithBannerURL(bannerKey);
        });
}

// Collects the form into the request body. The HTML is read from m_images, so the uploads and the
// figure classes must be finished before this is called.
QJsonObject QMRPublishingToSSPAIWindowController::article(const QString &bannerKey, const QString &path) const
{
    QJsonArray tags;
    // Splitting an empty text yields one empty string, which would be sent as an empty tag without
    // this check.
    if (!tbTokenTags->text().isEmpty()) {
        for (const QString &tag : tbTokenTags->text().split(QLatin1Char(',')))
            tags.append(tag);
    }
    // Option 3 is sent as status 3 with auditing_status 0, while 99 is sent as status 1 with
    // auditing_status 1.
    const int option = puStatus->currentData().toInt();
    return {
        {QStringLiteral("title"), tbTitle->text().isEmpty() ? localizedString("untitled") : tbTitle->text()},
        {QStringLiteral("body"), m_images.publishHTML},
        {QStringLiteral("banner"), bannerKey},
        {QStringLiteral("show_content_table"), tranShowTOC->isChecked()},
        {QStringLiteral("allow_comment"), tranAllowComment->isChecked()},
        {QStringLiteral("custom_tags"), tags},
        {QStringLiteral("status"), option == 99 ? 1 : option},
        {QStringLiteral("path"), path},
        {QStringLiteral("auditing_status"), option == 99 ? 1 : 0},
    };
}

// Creates or updates the article; both use the same request and differ only in the path. An update
// needs the box ticked and visible and a record that has a stored path.
void QMRPublishingToSSPAIWindowController::doPublishDocumentWithBannerURL(const QString &bannerKey)
{
    const bool isNew = !(checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden() && m_publishedUpdateData &&
                         m_publishedUpdateData->publishedUUID());
    // The path identifies the article on the server. For a new one it is made up here and saved on
    // success, so that later updates and lookups can name the same article.
    const QString path = isNew ? (velto::platform::Uuid::randomString() + QStringLiteral(".md")).toLower()
                               : *m_publishedUpdateData->publishedUUID();
    // Done before article() is called, as that copies the HTML into the request.
    m_images.publishHTML = htmlWithFigureClasses(m_images.publishHTML);
    editorCall("POST", QStringLiteral("/api/v1/editor/article/update"), article(bannerKey, path),
               [this, isNew, path](const QJsonDocument &json, const std::optional<HttpError> &failure) {
                   enableCancelAndOKButton();
                   if (failure) {
                       alertWithMessage(failure->description());
                       return;
                   }
                   // This is the service's own result, apart from the transport failure handled
                   // above. For a value other than 0 its message is shown and the sheet stays open
                   // for another try.
                   const int code = json.isObject() ? json.object().value(QStringLiteral("code")).toInt() : 0;
                   if (code != 0) {
                       alertWithMessage(messageOf(json, {QStringLiteral("msg"), QStringLiteral("message")}, localizedString("unkown error")));
                       return;
                   }
                   if (isNew) {
                       // An existing record is reused, and its path is overwritten. Once a
                       // document has been published again as new, later updates go to the newer
                       // article.
                       auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
                       record->setMedias(m_images.documentAllPublishedMedia);
                       record->setPublishedUUID(path);
                       savePublishUpdateData(record);
                       // Needed before publishDocumentSuccess, which reads the path from this
                       // member.
                       m_publishedUpdateData = record;
                   } else if (m_publishedUpdateData) {
                       m_publishedUpdateData->setMedias(m_images.documentAllPublishedMedia);
                       savePublishUpdateData(m_publishedUpdateData);
                   }
                   publishDocumentSuccess();
                   // Posts the same notification as the Cancel button, so a successful publish and
                   // a cancelled one end the sheet in the same way.
                   cancelButtonAction();
               });
}

// Opens the published page if the preference asks for it. The page address needs the article's id,
// while the record holds only the path, so the article is fetched once more. Failures are silent,
// as the publishing itself has already succeeded.
void QMRPublishingToSSPAIWindowController::publishDocumentSuccess()
{
    const auto item = serviceItem();
    if (!item || item->url().isEmpty() || !prfs().isOpenBlogWhenPublished() || !m_publishedUpdateData ||
        !m_publishedUpdateData->publishedUUID())
        return;
    editorCall("POST", QStringLiteral("/api/v1/editor/article/get"),
               QJsonObject{{QStringLiteral("path"), *m_publishedUpdateData->publishedUUID()}},
               [this](const QJsonDocument &json, const std::optional<HttpError> &failure) {
                   const auto data = failure ? std::nullopt : dataOf(json);
                   if (!data || !data->contains(QStringLiteral("id")))
                       return;
                   const QJsonValue id = data->value(QStringLiteral("id"));
                   // The id may come as a number or as text. toInteger() keeps all digits:
                   // formatted as a double, 123456789 would become "1.23457e+08".
                   const QString text = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
                   if (const auto page = publishing_hosts::url(
                           publishing_hosts::kSSPAI, QStringLiteral("/post/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(text)))))
                       openBlogURL(*page);
               });
}

// Does not close the sheet itself; it only posts the notification named in registerSheet and
// leaves the rest to whoever listens for it. A request that is running is not cancelled here.
void QMRPublishingToSSPAIWindowController::cancelButtonAction()
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRPublishingToSSPAIWindowControllerButtonClicked, this,
                                                              {{QStringLiteral("tag"), 11}});
}

// Turns off OK, which also makes isBusy true. Cancel is not touched, so the user can still leave
// while a request runs.
void QMRPublishingToSSPAIWindowController::disableCancelAndOKButton()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

// Ends the busy state. Calling it when nothing is running does no harm, and setServiceItem uses
// that to put the buttons into their starting state.
void QMRPublishingToSSPAIWindowController::enableCancelAndOKButton()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void QMRPublishingToSSPAIWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRPublishingToSSPAIWindowController::confirmPublishAnyway(const QStringList &references)
{
    return PublishLocalImages::confirmPublishAnyway(this, references);
}

void QMRPublishingToSSPAIWindowController::openBlogURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
