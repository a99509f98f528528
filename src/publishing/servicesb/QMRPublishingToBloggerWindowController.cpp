/*
 * Fills a publish sheet from the document and from the record of an earlier publish, then sends
 * the post to Blogger in a chain of asynchronous steps. okButtonAction renders the HTML and takes
 * an access token from the cache or from fetchAccessToken; doPublishTheDocument then has the
 * images uploaded, and doPublishThePostWithMedias sends the JSON and saves the record. The form is
 * marked busy at the start of the chain, so each step that ends it early has to clear that mark.
 * m_accessToken and m_images.publishHTML carry the state from step to step and must be set before
 * the step that reads them.
 */
#include "publishing/servicesb/QMRPublishingToBloggerWindowController.h"

#include "foundation/helpers/DateHelpers.h"
#include "foundation/platform/QMRCache.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::localizedString;

void QMRPublishingToBloggerWindowController::registerSheet()
{
    // The sheet's name is registered with the notification it posts and a factory that makes a new
    // sheet under the given parent.
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToBloggerWindowController"),
                                   {kQMRPublishingToBloggerWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToBloggerWindowController(parent); }});
}

QMRPublishingToBloggerWindowController::QMRPublishingToBloggerWindowController(QWidget *parent)
    : SignedInPublishSheet(QStringLiteral("QMRPublishingToBloggerWindowController"),
                           kQMRPublishingToBloggerWindowControllerButtonClicked, parent)
{
    tbTokenTags = new QLineEdit(this);
    tbTokenTags->setObjectName(QStringLiteral("tbTokenTags"));
    puStatus = new QComboBox(this);
    puStatus->setObjectName(QStringLiteral("puStatus"));
    // Index 0 is published and index 1 is draft, while the item data are 1 and 0.
    // setupUpdatePublishUI selects by index and doPublishThePostWithMedias reads the data, so a
    // new or moved entry affects both.
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemDraft"), 0);
    puDocumetnsImgUploadTo = new QComboBox(this);
    puDocumetnsImgUploadTo->setObjectName(QStringLiteral("puDocumetnsImgUploadTo"));

    auto *form = new QFormLayout;
    form->addRow(m_form.lbPublishTo, m_form.lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), m_form.tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTokenTags);
    // dateRow creates the date editor and stores it in dpPublishDate, which is null until then.
    form->addRow(localizedString("Publish/tranPublishDate"), publish_sheet::dateRow(this, &dpPublishDate));
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    form->addRow(localizedString("Publish/tranPublishImgUploadTo"), puDocumetnsImgUploadTo);
    layOut(form);

    connect(m_form.okButton, &QPushButton::clicked, this, &QMRPublishingToBloggerWindowController::okButtonAction);
    connect(m_form.cancelButton, &QPushButton::clicked, this, &QMRPublishingToBloggerWindowController::cancelButtonAction);
}

QMRPublishingToBloggerWindowController::~QMRPublishingToBloggerWindowController() = default;

// A cache given through setCache is used in place of the shared one. It is held as a plain pointer
// and not deleted here, so it has to outlive its use by the sheet.
QMRCache &QMRPublishingToBloggerWindowController::cache() const
{
    return m_cache ? *m_cache : QMRCache::sharedInstance();
}

void QMRPublishingToBloggerWindowController::setDoc(QMRZNDocument *document)
{
    // The base class takes the document first, because setupDocumentData reads it back through
    // doc().
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

// The document's own values go in first; setupUpdatePublishUI runs last so that the values of an
// earlier publish replace them.
void QMRPublishingToBloggerWindowController::setupDocumentData()
{
    m_form.checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    if (!doc())
        return;
    const publish_sheet::DocumentFields fields = publish_sheet::documentFields(*this, KindDefault);
    m_images.publishHTML = fields.html;
    tbTokenTags->setText(fields.tags);
    m_form.tbTitle->setText(fields.title);
    dpPublishDate->setDateTime(fields.date);
    if (const auto item = serviceItem()) {
        m_form.lbPublishTo->setText(item->name());
        m_form.lbPublishURL->setText(item->url());
    }
    setupUpdatePublishUI();
}

void QMRPublishingToBloggerWindowController::setupUpdatePublishUI()
{
    // The record has to be loaded before showUpdate and the fields below, which all read
    // m_publishedUpdateData.
    loadRecord();
    m_images.setupUploadPopup(puDocumetnsImgUploadTo);
    m_form.showUpdate(m_publishedUpdateData);
    if (!m_publishedUpdateData)
        return;
    const QVariantMap others = m_publishedUpdateData->others().value_or(QVariantMap());
    // The test is for the key and not for text, so a title that was published empty replaces the
    // document's title too. The tags follow the same rule.
    if (others.contains(QStringLiteral("title")))
        m_form.tbTitle->setText(others.value(QStringLiteral("title")).toString());
    if (others.contains(QStringLiteral("tags")))
        tbTokenTags->setText(others.value(QStringLiteral("tags")).toString());
    // A missing or unreadable date gives no value, and the document's date stays in the editor.
    if (const auto date = qmr::date::dateFormString(others.value(QStringLiteral("publishDate")).toString()))
        dpPublishDate->setDateTime(*date);
    // Only "draft" moves the selection, to index 1; any other status leaves it as it is.
    if (others.value(QStringLiteral("status")).toString() == u"draft")
        puStatus->setCurrentIndex(1);
}

void QMRPublishingToBloggerWindowController::okButtonAction()
{
    const auto item = serviceItem();
    // A click while a publish is running is ignored, so one click cannot start a second post
    // beside the first.
    if (m_form.isBusy() || !item)
        return;
    QMRMarkdownToHTMLInfo info;
    // The HTML is produced again on each click and replaces the text kept when the sheet was
    // filled, which may be older than the document or already changed by an earlier attempt.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    m_form.setBusy(true);
    // The service value is the cache key, so each account finds its own token. A hit skips the
    // token request and goes straight to the images.
    const QString cached = cache().fetchItemWithKey(item->serviceValue()).toString();
    if (!cached.isEmpty()) {
        m_accessToken = cached;
        doPublishTheDocument();
        return;
    }
    fetchAccessToken();
}

// Trades the refresh token for an access token and goes on to doPublishTheDocument. The checks
// before the request come after okButtonAction has marked the form busy, so each of them clears
// the mark before its message; otherwise OK would stay without effect.
void QMRPublishingToBloggerWindowController::fetchAccessToken()
{
    const auto item = serviceItem();
    if (m_servicePassword.isEmpty()) {
        // A token request without a refresh token can only fail.
        m_form.setBusy(false);
        alertWithMessage(localizedString("Please sign in to Blogger again"));
        return;
    }
    if (m_credentials.googleClientId.isEmpty()) {
        m_form.setBusy(false);
        alertWithMessage(SignInCredentials::notConfiguredMessage(QStringLiteral("Google")));
        return;
    }
    QString error;
    const auto url = signin_hosts::url(signin_hosts::kGoogleApis, QStringLiteral("/oauth2/v3/token"), &error);
    if (!url) {
        m_form.setBusy(false);
        alertWithMessage(error);
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    // The form body holds the refresh token and the client secret, hence the mark on the request.
    request.carriesSecret = true;
    // This is the OAuth 2 refresh grant: m_servicePassword holds the long-lived refresh token, and
    // the answer brings a short-lived access token.
    request.body = velto::platform::HttpBody::form({{QStringLiteral("refresh_token"), m_servicePassword},
                                                    {QStringLiteral("client_id"), m_credentials.googleClientId},
                                                    {QStringLiteral("client_secret"), m_credentials.googleClientSecret},
                                                    {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    // The key is copied now, so the token is cached under the account it was requested for even if
    // the sheet gets another service before the answer.
    const QString key = item->serviceValue();
    HttpClient::shared().sendJson(request, this, [this, key](const QJsonDocument &json, const HttpResponse &,
                                                             const std::optional<HttpError> &failure) {
        if (failure) {
            m_form.setBusy(false);
            alertWithMessage(failure->description());
            return;
        }
        const QString token = json.object().value(QStringLiteral("access_token")).toString();
        if (token.isEmpty()) {
            m_form.setBusy(false);
            return;
        }
        // Set before the next step, because doPublishThePostWithMedias reads the token from the
        // member for its Authorization header.
        m_accessToken = token;
        cache().cacheItemWithKey(key, token, kAccessTokenSeconds);
        doPublishTheDocument();
    });
}

void QMRPublishingToBloggerWindowController::doPublishTheDocument()
{
    // The uploads may finish after the sheet is gone. The QPointer is then null and the callback
    // returns without touching it.
    QPointer<QMRPublishingToBloggerWindowController> self(this);
    m_images.doPublishTheDocument(m_form.isUpdate(), m_images.selectedUploadService(puDocumetnsImgUploadTo),
                                  [self](const QString &errorText) {
                                      if (!self)
                                          return;
                                      // An empty text means the image step succeeded; any other
                                      // text ends the publish before a post is sent.
                                      if (!errorText.isEmpty()) {
                                          self->m_form.setBusy(false);
                                          self->alertWithMessage(errorText);
                                          return;
                                      }
                                      // The chosen upload service is remembered only after the
                                      // image step has succeeded, and an empty hash leaves the
                                      // earlier preference in place.
                                      const QString hash = publish_sheet::uploadServiceHash(self->m_images,
                                                                                            self->puDocumetnsImgUploadTo);
                                      if (!hash.isEmpty())
                                          self->prfs().setLastSelectedPublishImageUploadService(hash);
                                      self->doPublishThePostWithMedias();
                                  });
}

// Reads the fields at the time of the call, and the HTML after the image step has worked on it.
// Without tag text the labels are an empty array, and without a service item the blog id is 0.
QJsonObject QMRPublishingToBloggerWindowController::postObject() const
{
    const auto item = serviceItem();
    const QString tagText = tbTokenTags->text();
    return {
        {QStringLiteral("title"), m_form.tbTitle->text()},
        {QStringLiteral("content"), m_images.publishHTML},
        {QStringLiteral("kind"), QStringLiteral("blogger#post")},
        {QStringLiteral("labels"), QJsonArray::fromStringList(tagText.isEmpty() ? QStringList() : publish_sheet::tags(tagText))},
        {QStringLiteral("published"), publish_sheet::dateWithOffset(dpPublishDate->dateTime())},
        {QStringLiteral("blog"), QJsonObject{{QStringLiteral("id"), item ? item->blogId() : 0}}},
    };
}

void QMRPublishingToBloggerWindowController::doPublishThePostWithMedias()
{
    const auto item = serviceItem();
    const bool published = puStatus->currentData().toInt() == 1;
    // An update needs the form's update mode, a record and a post id in it; if one of them is
    // missing, a new post is made.
    const bool isUpdate = m_form.isUpdate() && m_publishedUpdateData && m_publishedUpdateData->publishedUUID();
    // The post id is percent-encoded as a path segment and filled in last. Filled in earlier, an
    // encoded "%2F" would offer its "%2" to the next arg() as a place marker.
    const QString path = isUpdate ? QStringLiteral("/blogger/v3/blogs/%1/posts/%2")
                                        .arg(item->blogId())
                                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(*m_publishedUpdateData->publishedUUID())))
                                  : QStringLiteral("/blogger/v3/blogs/%1/posts/").arg(item->blogId());
    QString error;
    auto url = signin_hosts::url(signin_hosts::kGoogleApis, path, &error);
    if (!url) {
        m_form.setBusy(false);
        alertWithMessage(error);
        return;
    }
    // The two calls state the status differently. A draft is publish=false&revert=true on an
    // update, which takes a live post back to draft, and isDraft=true on a new post.
    if (isUpdate)
        url->setQuery(published ? QStringLiteral("fetchImages=true&publish=true&revert=false")
                                : QStringLiteral("fetchImages=true&publish=false&revert=true"));
    else
        url->setQuery(QStringLiteral("fetchImages=true&isDraft=%1").arg(published ? u"false" : u"true"));
    HttpRequest request;
    request.method = isUpdate ? "PUT" : "POST";
    request.url = *url;
    request.setHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = velto::platform::HttpBody::raw(QJsonDocument(postObject()).toJson(QJsonDocument::Compact), "application/json");
    // Collected before sending, so the record describes the post as it was sent even if a field is
    // edited before the answer. setupUpdatePublishUI reads the title, tags, date and status back
    // under these keys.
    const QVariantMap others{
        {QStringLiteral("title"), m_form.tbTitle->text()},
        {QStringLiteral("status"), published ? QStringLiteral("published") : QStringLiteral("draft")},
        {QStringLiteral("publishDate"), qmr::date::stringFormDate(dpPublishDate->dateTime())},
        {QStringLiteral("tags"), tbTokenTags->text()},
        {QStringLiteral("imgUploadService"), publish_sheet::uploadServiceHash(m_images, puDocumetnsImgUploadTo)},
    };
    HttpClient::shared().sendJson(request, this, [this, others](const QJsonDocument &json, const HttpResponse &,
                                                                const std::optional<HttpError> &failure) {
        m_form.setBusy(false);
        if (failure) {
            alertWithMessage(failure->description());
            return;
        }
        const QString postId = publish_sheet::idText(json.object().value(QStringLiteral("id")));
        if (!postId.isEmpty()) {
            // An existing record is updated in place and a first publish makes a new one. Keeping
            // it in m_publishedUpdateData lets a later publish from this sheet address the same
            // post.
            auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
            record->setMedias(m_images.documentAllPublishedMedia);
            record->setPublishedUUID(postId);
            record->setOthers(others);
            savePublishUpdateData(record);
            m_publishedUpdateData = record;
        }
        postResult(12);
        openBlogIfWanted();
    });
}

// Leaves the publish record as it was, since only the answer to a sent post writes it.
void QMRPublishingToBloggerWindowController::cancelButtonAction()
{
    postResult(11);
}

