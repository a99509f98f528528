/*
 * Publishes a document as a post on a Ghost blog, creating it or updating the one a record names.
 * Setting the document fills the fields and, when a post id is recorded, reads that post back and
 * overwrites some of them. OK starts a chain of steps: banner upload, image uploads, a read of the
 * post if its "updated_at" is unknown, then the post itself. The OK button's enabled state marks
 * whether a step is running, so the ways out of the chain enable it again. Set the service before
 * the document, because labels, record and requests depend on it.
 */
#include "publishing/sheets/QMRPublishingToGhostWindowController.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Localization.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/services/QMRGhostPublishingHelper.h"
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

// Encodes "/" as well, so an id stays one path segment: "a/b" becomes "a%2Fb". The id can be a
// slug typed in the sheet, see the handling of the answer in sendPost().
QString encodedSegment(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// A missing key, a JSON null or a number all give an empty string, so callers test only for
// emptiness. Ghost sends null for fields such as an unset "feature_image".
QString jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The first object of the answer's list under `key`; empty when there is none.
QJsonObject firstOf(const QJsonDocument &json, const QString &key)
{
    const QJsonArray list = json.object().value(key).toArray();
    return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

bool hasNonEmptyList(const QJsonDocument &json, const QString &key)
{
    return json.isObject() && json.object().value(key).isArray() && !json.object().value(key).toArray().isEmpty();
}

} // namespace

void QMRPublishingToGhostWindowController::registerSheet()
{
    // The sheet ends itself, so it has no result notification.
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToGhostWindowController"),
                                   {QString(), [](QWidget *parent) { return new QMRPublishingToGhostWindowController(parent); }});
}

QMRPublishingToGhostWindowController::QMRPublishingToGhostWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_images(*this)
{
    setObjectName(QStringLiteral("QMRPublishingToGhostWindowController"));
    auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbPublishTo = make(new QLabel(this), "lbPublishTo");
    lbPublishURL = make(new QLabel(this), "lbPublishURL");
    tbTitle = make(new QLineEdit(this), "tbTitle");
    tbTokenTags = make(new QLineEdit(this), "tbTokenTags");
    tbExcerpt = make(new QLineEdit(this), "tbExcerpt");
    tbSlug = make(new QLineEdit(this), "tbSlug");
    puStatus = make(new QComboBox(this), "puStatus");
    // The item data, 1 for published and 0 for draft, is what applyPublishedPost() and postBody()
    // use, so the texts can be translated and the order changed. The first item added becomes the
    // selected one, so a new post starts as published.
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemDraft"), 0);
    checkboxIsOpenBlogURL = make(new QCheckBox(localizedString("Publish/tranPublishedPreview"), this), "checkboxIsOpenBlogURL");
    checkboxIsUpdate = make(new QCheckBox(this), "checkboxIsUpdate");
    checkboxIsUpdate->hide();
    imageViewBanner = make(new BannerImageWell(this), "imageViewBanner");
    tranCanUpdateNote = make(new QLabel(localizedString("Publish/tranUpdatePostGhostAPIError"), this), "tranCanUpdateNote");
    tranCanUpdateNote->setWordWrap(true);
    tranCanUpdateNote->hide();
    chooseBannerButton =
        make(new QPushButton(localizedString("Preferences/Publish/tranBtnChooseGhostPostImage"), this), "tranBtnChooseBanner");
    removeBannerButton =
        make(new QPushButton(localizedString("Preferences/Publish/tranBtnRemoveGhostPostImage"), this), "tranBtnRemoveBanner");
    okButton = make(new QPushButton(localizedString("Publish/tranPublishBtn"), this), "okButton");
    cancelButton = make(new QPushButton(localizedString("Publish/tranCancel"), this), "cancelButton");
    publishProgressIndicator = make(new QProgressBar(this), "publishProgressIndicator");
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();

    auto *form = new QFormLayout;
    form->addRow(lbPublishTo, lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTokenTags);
    form->addRow(localizedString("Publish/tranPublishExcerpt"), tbExcerpt);
    form->addRow(localizedString("Publish/tranPublishSlug"), tbSlug);
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    auto *bannerButtons = new QVBoxLayout;
    bannerButtons->addWidget(chooseBannerButton);
    bannerButtons->addWidget(removeBannerButton);
    bannerButtons->addStretch();
    auto *bannerRow = new QHBoxLayout;
    bannerRow->addWidget(imageViewBanner, 1);
    bannerRow->addLayout(bannerButtons);
    form->addRow(localizedString("Preferences/Publish/tranPublishGhostPostImage"), bannerRow);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkboxIsOpenBlogURL);
    buttons->addStretch();
    buttons->addWidget(publishProgressIndicator);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(tranCanUpdateNote);
    layout->addWidget(checkboxIsUpdate);
    layout->addLayout(buttons);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QMRPublishingToGhostWindowController::okButtonAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRPublishingToGhostWindowController::cancelButtonAction);
    connect(chooseBannerButton, &QPushButton::clicked, this, &QMRPublishingToGhostWindowController::chooseImageForBanner);
    connect(removeBannerButton, &QPushButton::clicked, this, &QMRPublishingToGhostWindowController::removeBannerImage);
    connect(checkboxIsOpenBlogURL, &QCheckBox::toggled, this, [this](bool on) { prfs().setIsOpenBlogWhenPublished(on); });
}

QMRPublishingToGhostWindowController::~QMRPublishingToGhostWindowController() = default;

// The OK button's state is the busy flag, so code that enables it while a request is running would
// let a second publish start.
bool QMRPublishingToGhostWindowController::isBusy() const
{
    return !okButton->isEnabled();
}

// Drops the former service's key before asking for the new one, so a failed keychain lookup leaves
// an empty key instead of one that belongs to another blog. It does not refresh the fields;
// setDoc() does that, also when given the same document again.
void QMRPublishingToGhostWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    m_servicePassword.clear();
    if (item) {
        const auto secret = item->secret();
        if (secret.error == velto::platform::KeychainResult::Error::None)
            m_servicePassword = secret.secret;
    }
    enableCancelAndOKButton();
}

void QMRPublishingToGhostWindowController::setDoc(QMRZNDocument *document)
{
    if (document != doc())
        QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData(true);
}

HttpRequest QMRPublishingToGhostWindowController::apiRequest(const QString &path) const
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    HttpRequest request;
    request.url = QUrl(QMRGhostPublishingHelper::ghostApiURL(item ? item->xmlrpc() : QString(), path));
    // The address was accepted by the user when the service was added.
    request.allowInsecureCredentials = true;
    // Ghost admin tokens expire after minutes, so one is built from the clock for each request
    // instead of being kept.
    request.setHeader("Authorization", QMRGhostPublishingHelper::buildGhostTokenWithAdminKey(m_servicePassword, *m_clock).toUtf8());
    return request;
}

// Fills the sheet from the document. With `reset` the fields and the memory of an earlier post are
// cleared first; without it the typed title, tags and excerpt stay, while the slug, the remote
// banner value and the record are still renewed.
void QMRPublishingToGhostWindowController::setupDocumentData(bool reset)
{
    checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    QMRZNDocument *document = doc();
    if (!document)
        return;
    // Stays in place for an unsaved file document, for which no title is set; a title in the front
    // matter beats both.
    QString title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    m_images.publishHTML = getThePublishHTMLString(KindDefault, &title, &info);
    QString tags;
    if (const auto &matter = yamlFrontMatter()) {
        if (!matter->title.isEmpty())
            title = matter->title;
        if (matter->tags && !matter->tags->isEmpty())
            tags = matter->tags->join(QLatin1Char(','));
    }
    static const QRegularExpression more(QStringLiteral("<!-- more -->"), QRegularExpression::CaseInsensitiveOption);
    m_images.publishHTML.replace(more, QStringLiteral("<!--more-->"));
    imageViewBanner->setRemoteValue(QString());
    if (reset) {
        m_postUUID.reset();
        m_oldPostDic = {};
        tbTokenTags->clear();
        tbSlug->clear();
        tbExcerpt->clear();
        // Tags from the front matter replace the library's categories and tags rather than add to
        // them.
        if (!tags.isEmpty()) {
            tbTokenTags->setText(tags);
        } else if (document->isLibraryDocument()) {
            const QStringList names = document->libraryDocumentCats() + document->libraryDocumentTags();
            if (!names.isEmpty())
                tbTokenTags->setText(names.join(QLatin1Char(',')));
        }
        tbTitle->setText(title);
        imageViewBanner->setImage(QImage());
    }
    tranCanUpdateNote->hide();
    tbSlug->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(title, 40));
    if (const auto item = serviceItem()) {
        lbPublishTo->setText(item->name());
        lbPublishURL->setText(item->url());
    }
    // Comes last, since it may start a request whose answer overwrites the title, tags and slug
    // set above.
    setupUpdatePublishUI();
}

void QMRPublishingToGhostWindowController::setupUpdatePublishUI()
{
    // Emptied before the early return: a map left from another document would let its URLs be used
    // for this one's references.
    m_images.documentAllPublishedMedia.clear();
    checkboxIsUpdate->hide();
    m_publishedUpdateData = publishUpdateData();
    if (!m_publishedUpdateData)
        return;
    tranCanUpdateNote->show();
    checkboxIsUpdate->show();
    checkboxIsUpdate->setChecked(true);
    checkboxIsUpdate->setText(displayUpdateTitleStringByDate(m_publishedUpdateData->lastPublishDate().value_or(QDateTime())));
    if (const auto medias = m_publishedUpdateData->medias()) {
        for (auto it = medias->cbegin(); it != medias->cend(); ++it)
            m_images.documentAllPublishedMedia.insert(it.key(), it.value());
    }
    if (m_publishedUpdateData->publishedUUID())
        fetchPublishedDocumentInfo();
}

void QMRPublishingToGhostWindowController::readPublishedPost(JsonDone done)
{
    const QString id = m_publishedUpdateData && m_publishedUpdateData->publishedUUID() ? *m_publishedUpdateData->publishedUUID() : QString();
    HttpClient::shared().sendJson(apiRequest(QStringLiteral("posts/%1/").arg(encodedSegment(id))), this,
                                  [done = std::move(done)](const QJsonDocument &json, const HttpResponse &,
                                                           const std::optional<HttpError> &failure) { done(json, failure); });
}

// OK stays disabled while the post is read, so nothing is sent from fields that the answer is
// about to replace. A failed read shows no message: the fields stay as they are, and
// doPublishDocumentWithBannerURL() reads the post again if "updated_at" is still unknown.
void QMRPublishingToGhostWindowController::fetchPublishedDocumentInfo()
{
    disableCancelAndOKButton();
    readPublishedPost([this](const QJsonDocument &json, const std::optional<HttpError> &failure) {
        enableCancelAndOKButton();
        if (!failure)
            applyPublishedPost(json);
    });
}

void QMRPublishingToGhostWindowController::applyPublishedPost(const QJsonDocument &json)
{
    if (!hasNonEmptyList(json, QStringLiteral("posts")))
        return;
    const QJsonObject post = firstOf(json, QStringLiteral("posts"));
    m_oldPostDic = post;
    QMRZNDocument *document = doc();
    // A library document keeps its own title and tags; for a file the blog's values replace those
    // derived from the file name and the front matter.
    if (document && !document->isLibraryDocument()) {
        tbTitle->setText(jsonText(post, QStringLiteral("title")));
        QStringList names;
        for (const QJsonValue &tag : post.value(QStringLiteral("tags")).toArray())
            names.append(tag.toObject().value(QStringLiteral("name")).toString());
        tbTokenTags->setText(names.join(QLatin1Char(',')));
    }
    // Only web addresses are fetched; any other value is kept and sent again, and nothing is shown.
    const QString feature = jsonText(post, QStringLiteral("feature_image"));
    imageViewBanner->showRemote(feature, QUrl(feature));
    if (post.contains(QStringLiteral("uuid")))
        m_postUUID = post.value(QStringLiteral("uuid")).toString();
    tbSlug->setText(jsonText(post, QStringLiteral("slug")));
    tbExcerpt->setText(jsonText(post, QStringLiteral("custom_excerpt")));
    // Any status other than "published" selects the draft item, since the sheet offers just these
    // two.
    puStatus->setCurrentIndex(puStatus->findData(post.value(QStringLiteral("status")).toString() == u"published" ? 1 : 0));
}

// Hands `done` a URL and no error on success, an error text and no URL on failure, and two empty
// strings when the answer holds no image URL. Callers must therefore treat an empty URL as not
// uploaded even without an error text.
void QMRPublishingToGhostWindowController::uploadFile(const HttpFormPart &part, std::function<void(const QString &, const QString &)> done)
{
    HttpRequest request = apiRequest(QStringLiteral("images/upload/"));
    request.method = "POST";
    // Without redirects the token and the file go to the address of the service alone.
    request.followRedirects = false;
    request.body = velto::platform::HttpBody::multipart({part});
    HttpClient::shared().sendJson(request, this,
                                  [done = std::move(done)](const QJsonDocument &json, const HttpResponse &,
                                                           const std::optional<HttpError> &failure) {
                                      if (failure) {
                                          done({}, failure->description());
                                          return;
                                      }
                                      done(jsonText(firstOf(json, QStringLiteral("images")), QStringLiteral("url")), {});
                                  });
}

// The completion gets no error and a URL to go on, with an empty URL for a post without a banner,
// or an error text that stops the publish. It runs at once when no upload is needed and otherwise
// after the answer, so callers must work with both.
void QMRPublishingToGhostWindowController::uploadBannerWithCompletion(
    std::function<void(const std::optional<QString> &, const QString &)> completion)
{
    // A remote value means the banner is already on the web, either read from the post or uploaded
    // in an earlier try, so it is sent again as it is.
    if (!imageViewBanner->remoteValue().isEmpty()) {
        completion(std::nullopt, imageViewBanner->remoteValue());
        return;
    }
    if (!imageViewBanner->hasImage()) {
        completion(std::nullopt, QString());
        return;
    }
    HttpFormPart part;
    part.name = QStringLiteral("file");
    if (!imageViewBanner->filePath().isEmpty()) {
        QFile file(imageViewBanner->filePath());
        if (file.open(QIODevice::ReadOnly)) {
            part.data = file.readAll();
            part.fileName = QFileInfo(imageViewBanner->filePath()).fileName();
            part.contentType = qmr::string::theMIMETypeByPathExtension(QFileInfo(imageViewBanner->filePath()).suffix())
                                   .value_or(QStringLiteral("application/octet-stream"))
                                   .toUtf8();
        }
    }
    // Reached for an image without a file, and also when the file could not be opened or was
    // empty. The image held by the well is then encoded as JPEG.
    if (part.data.isEmpty()) {
        part.data = BannerImageWell::jpegForUpload(imageViewBanner->image());
        // Milliseconds times ten: 1700000000000 gives "bannder-17000000000000.jpg". The time in
        // the name keeps images that have no file name of their own apart.
        const qint64 stamp = qint64(std::ceil(double(m_clock->now().toMSecsSinceEpoch()) * 10.0));
        part.fileName = QStringLiteral("bannder-%1.jpg").arg(stamp);
        part.contentType = "image/jpeg";
    }
    const QString failedMessage = localizedString("Publish/tranUploadGhostPostImageError");
    if (part.data.isEmpty()) {
        completion(failedMessage, QString());
        return;
    }
    uploadFile(part, [this, completion, failedMessage](const QString &url, const QString &error) {
        if (url.isEmpty()) {
            completion(error.isEmpty() ? failedMessage : error, QString());
            return;
        }
        // Remembered so that pressing OK again after a later failure does not upload the banner
        // twice.
        imageViewBanner->setRemoteValue(url);
        completion(std::nullopt, url);
    });
}

QString QMRPublishingToGhostWindowController::bannerStringVal() const
{
    return imageViewBanner->remoteValue();
}

QString QMRPublishingToGhostWindowController::chooseBannerFile()
{
    return BannerImageWell::chooseImageFile(this);
}

void QMRPublishingToGhostWindowController::chooseImageForBanner()
{
    const QString path = chooseBannerFile();
    if (!path.isEmpty())
        loadBannerFile(path);
}

bool QMRPublishingToGhostWindowController::loadBannerFile(const QString &path)
{
    return imageViewBanner->loadFile(path);
}

void QMRPublishingToGhostWindowController::removeBannerImage()
{
    imageViewBanner->removeImage();
}

void QMRPublishingToGhostWindowController::okButtonAction()
{
    if (!okButton->isEnabled())
        return;
    QMRMarkdownToHTMLInfo info;
    // Rendered again on each press, because the uploads rewrite publishHTML in place and a retry
    // has to start from the local references. The title is passed as null so that what the user
    // typed stays.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    static const QRegularExpression more(QStringLiteral("<!-- more -->"), QRegularExpression::CaseInsensitiveOption);
    m_images.publishHTML.replace(more, QStringLiteral("<!--more-->"));
    disableCancelAndOKButton();
    // isHidden() tells whether the box itself was hidden, as it is without a record; isVisible()
    // would also be false whenever the dialog is not on screen.
    const bool isUpdate = checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden();
    // Publishing as a new post although one is recorded: the old post's uploads are forgotten, so
    // the record written for the new post lists only its own.
    if (!isUpdate && m_publishedUpdateData && m_publishedUpdateData->publishedUUID())
        m_images.documentAllPublishedMedia.clear();
    uploadBannerWithCompletion([this](const std::optional<QString> &error, const QString &bannerURL) {
        if (error) {
            enableCancelAndOKButton();
            alertWithMessage(*error);
            return;
        }
        doPublishTheDocumentMedia(bannerURL);
    });
}

void QMRPublishingToGhostWindowController::doPublishTheDocumentMedia(const QString &bannerURL)
{
    const bool isUpdate = checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden();
    // Each upload must report through `done`, also when the file cannot be read, because the
    // closing step waits for the last of them.
    m_images.uploadWithService(
        isUpdate,
        [this](const QString &path, const QString &reference, PublishLocalImages::UploadDone done) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                done({}, localizedString("The image %1 could not be read: %2").arg(reference, file.errorString()));
                return;
            }
            const QFileInfo info(path);
            const HttpFormPart part{QStringLiteral("file"), file.readAll(), info.fileName(),
                                    qmr::string::theMIMETypeByPathExtension(info.suffix())
                                        .value_or(QStringLiteral("application/octet-stream"))
                                        .toUtf8()};
            uploadFile(part, std::move(done));
        },
        [this, bannerURL](const QStringList &failed, const QString &) {
            // The collected error texts are not used; the question gets the failed references
            // instead. On a refusal no post is sent and the sheet can be used again.
            if (!failed.isEmpty() && !confirmPublishAnyway(failed)) {
                enableCancelAndOKButton();
                return;
            }
            doPublishDocumentWithBannerURL(bannerURL);
        });
}

void QMRPublishingToGhostWindowController::doPublishDocumentWithBannerURL(const QString &bannerURL)
{
    // Stricter than the test that guided the uploads: a ticked box without a recorded post id
    // still creates a post, which is what lets sendPost() read the id unchecked.
    const bool isUpdate = checkboxIsUpdate->isChecked() && !checkboxIsUpdate->isHidden() && m_publishedUpdateData &&
                          m_publishedUpdateData->publishedUUID();
    if (!isUpdate || !jsonText(m_oldPostDic, QStringLiteral("updated_at")).isEmpty()) {
        sendPost(bannerURL, isUpdate);
        return;
    }
    // Ghost takes an update only with the post's own "updated_at": read the post first.
    readPublishedPost([this, bannerURL](const QJsonDocument &json, const std::optional<HttpError> &failure) {
        // A failed read leaves m_oldPostDic alone. It has no "updated_at" at this point, so the
        // test below ends the publish instead of sending an update that Ghost would refuse.
        if (!failure && hasNonEmptyList(json, QStringLiteral("posts")))
            m_oldPostDic = firstOf(json, QStringLiteral("posts"));
        if (jsonText(m_oldPostDic, QStringLiteral("updated_at")).isEmpty()) {
            enableCancelAndOKButton();
            alertWithMessage(failure ? failure->description()
                                     : localizedString("The post could not be read from the blog, so it cannot be updated."));
            return;
        }
        sendPost(bannerURL, true);
    });
}

QJsonObject QMRPublishingToGhostWindowController::postBody(const QString &bannerURL, bool isUpdate) const
{
    QJsonArray tags;
    // "a, ,b " gives the tags "a" and "b": blanks are trimmed and empty parts skipped, so an empty
    // field sends an empty list.
    for (const QString &tag : tbTokenTags->text().split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            tags.append(tag.trimmed());
    }
    QJsonObject post{
        {QStringLiteral("title"), tbTitle->text().isEmpty() ? localizedString("untitled") : tbTitle->text()},
        {QStringLiteral("html"), m_images.publishHTML},
        {QStringLiteral("feature_image"), bannerURL},
        {QStringLiteral("slug"), tbSlug->text()},
        {QStringLiteral("custom_excerpt"), tbExcerpt->text()},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("status"), puStatus->currentData().toInt() == 1 ? QStringLiteral("published") : QStringLiteral("draft")},
    };
    // Ghost compares this value with the stored post and refuses the update if the post was
    // changed in between. A new post has no such value.
    if (isUpdate)
        post.insert(QStringLiteral("updated_at"), jsonText(m_oldPostDic, QStringLiteral("updated_at")));
    return {{QStringLiteral("posts"), QJsonArray{post}}};
}

// With `isUpdate` the record must hold a post id, as it is dereferenced without a test;
// doPublishDocumentWithBannerURL() ensures that.
void QMRPublishingToGhostWindowController::sendPost(const QString &bannerURL, bool isUpdate)
{
    const QString id = isUpdate ? *m_publishedUpdateData->publishedUUID() : QString();
    // "source=html" makes Ghost build the post from the "html" field, which it would otherwise
    // ignore.
    HttpRequest request =
        apiRequest(isUpdate ? QStringLiteral("posts/%1/?source=html").arg(encodedSegment(id)) : QStringLiteral("posts/?source=html"));
    request.method = isUpdate ? "PUT" : "POST";
    const QJsonObject body = postBody(bannerURL, isUpdate);
    request.body = velto::platform::HttpBody::raw(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                  "application/json; charset=utf-8");
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    // Taken now, as the field can still be edited before the answer arrives.
    const QString sentSlug = tbSlug->text();
    HttpClient::shared().send(request, this, [this, isUpdate, sentSlug](const HttpResponse &response, const std::optional<HttpError> &failure) {
        enableCancelAndOKButton();
        if (failure) {
            alertWithMessage(failure->description());
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !json.isObject() ||
            !json.object().value(QStringLiteral("posts")).isArray()) {
            // An answer without a "posts" list is taken as a refusal, with the reason in Ghost's
            // own "errors" list. firstOf() copes with unparsable text too, which then ends in the
            // general message.
            const QString message = jsonText(firstOf(json, QStringLiteral("errors")), QStringLiteral("message"));
            alertWithMessage(message.isEmpty() ? localizedString("unkown error") : message);
            return;
        }
        const QJsonObject post = firstOf(json, QStringLiteral("posts"));
        if (!isUpdate) {
            QString postId = post.value(QStringLiteral("id")).toString();
            // The slug as sent stands in for a missing id, so that a later update has something to
            // address the post by.
            if (postId.isEmpty())
                postId = sentSlug;
            if (!m_postUUID && post.contains(QStringLiteral("uuid")))
                m_postUUID = post.value(QStringLiteral("uuid")).toString();
            // An existing record is reused, so its other values survive; its post id is replaced,
            // and later updates go to the new post.
            auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
            record->setMedias(m_images.documentAllPublishedMedia);
            record->setPublishedUUID(postId);
            // The result is not checked here: a failed save warns the user by itself, and the post
            // already exists on the blog, so the run goes on to its end.
            savePublishUpdateData(record);
            m_publishedUpdateData = record;
        } else if (m_publishedUpdateData) {
            m_publishedUpdateData->setMedias(m_images.documentAllPublishedMedia);
            savePublishUpdateData(m_publishedUpdateData);
        }
        // Runs after the record is set, because opening the blog requires a record with a post id.
        publishDocumentSuccess();
        cancelButtonAction();
    });
}

void QMRPublishingToGhostWindowController::publishDocumentSuccess()
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (!item || item->url().isEmpty() || !prfs().isOpenBlogWhenPublished() || !m_publishedUpdateData ||
        !m_publishedUpdateData->publishedUUID())
        return;
    // The preview path is appended directly, so the service address has to end with "/": address
    // "A/" and uuid "U" give "A/p/U". Ghost serves that path for drafts too. Without a uuid the
    // blog's own address opens.
    openBlogURL(QUrl(m_postUUID ? QStringLiteral("%1p/%2").arg(item->url(), *m_postUUID) : item->url()));
}

void QMRPublishingToGhostWindowController::cancelButtonAction()
{
    // Also closes the sheet after a successful publish, so the result code 0 does not tell success
    // from cancelling.
    done(0);
}

// Disables OK alone; Cancel stays usable, so the user can leave while a request is running.
void QMRPublishingToGhostWindowController::disableCancelAndOKButton()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

void QMRPublishingToGhostWindowController::enableCancelAndOKButton()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void QMRPublishingToGhostWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRPublishingToGhostWindowController::confirmPublishAnyway(const QStringList &references)
{
    return PublishLocalImages::confirmPublishAnyway(this, references);
}

void QMRPublishingToGhostWindowController::openBlogURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
