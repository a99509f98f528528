/*
 * Fills a form from the current document and sends it to Medium as a new post. Setting the service
 * item loads the account's token, and setting the document fills the fields. The OK action then
 * rebuilds the HTML, hands each local image to an upload callback and, once that pass reports
 * back, posts the form as JSON. The image helper's HTML is the state shared by these steps: the OK
 * action writes it and the post body reads it. The steps run asynchronously, so the OK button's
 * enabled state doubles as the "not publishing" flag. The outcome goes to listeners as a
 * notification with a numeric tag.
 */
#include "publishing/sheets/QMRPublishingToMediumWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/services/PublishingHosts.h"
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
#include <QVBoxLayout>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::localizedString;

namespace {

// Percent-encodes a value so that it stays one segment of a URL path: "a/b" becomes "a%2Fb" and
// cannot add a path level.
QString encodedSegment(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

// Registers the notification name together with a factory, so the command code can create the
// sheet and knows which notification it answers with.
void QMRPublishingToMediumWindowController::registerSheet()
{
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToMediumWindowController"),
                                   {kQMRPublishingToMediumWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToMediumWindowController(parent); }});
}

QStringList QMRPublishingToMediumWindowController::licenses()
{
    // The order here is the order in the combo box, and the first entry is the one selected
    // initially. The texts are not localized because postObject() sends the selected text itself.
    return {QStringLiteral("all-rights-reserved"), QStringLiteral("cc-40-by"),       QStringLiteral("cc-40-by-sa"),
            QStringLiteral("cc-40-by-nd"),         QStringLiteral("cc-40-by-nc"),    QStringLiteral("cc-40-by-nc-nd"),
            QStringLiteral("cc-40-by-nc-sa"),      QStringLiteral("cc-40-zero"),     QStringLiteral("public-domain")};
}

QMRPublishingToMediumWindowController::QMRPublishingToMediumWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_images(*this)
{
    setObjectName(QStringLiteral("QMRPublishingToMediumWindowController"));
    // Names the widget and returns it with its own pointer type, so creation, naming and
    // assignment fit in one statement.
    auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbPublishTo = make(new QLabel(this), "lbPublishTo");
    lbPublishURL = make(new QLabel(this), "lbPublishURL");
    tbTitle = make(new QLineEdit(this), "tbTitle");
    tbCanonicalUrl = make(new QLineEdit(this), "tbCanonicalUrl");
    tbTokenTags = make(new QLineEdit(this), "tbTokenTags");
    puStatus = make(new QComboBox(this), "puStatus");
    // The number attached to each entry is what postObject() reads, so the labels can be
    // translated or reordered without changing the status sent.
    puStatus->addItem(localizedString("Public"), 1);
    puStatus->addItem(localizedString("Draft"), 2);
    puStatus->addItem(localizedString("Unlisted"), 3);
    puLicense = make(new QComboBox(this), "puLicense");
    puLicense->addItems(licenses());
    checkboxIsOpenBlogURL = make(new QCheckBox(localizedString("Publish/tranPublishedPreview"), this), "checkboxIsOpenBlogURL");
    checkboxIsUpdate = make(new QCheckBox(this), "checkboxIsUpdate");
    checkboxIsUpdate->hide();
    okButton = make(new QPushButton(localizedString("Publish/tranPublishBtn"), this), "okButton");
    cancelButton = make(new QPushButton(localizedString("Publish/tranCancel"), this), "cancelButton");
    publishProgressIndicator = make(new QProgressBar(this), "publishProgressIndicator");
    // A range of 0 to 0 makes Qt show a busy indicator, as no percentage is reported during
    // publishing.
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();

    auto *form = new QFormLayout;
    form->addRow(lbPublishTo, lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), tbTitle);
    form->addRow(localizedString("Publish/tranPublishTagsMedium"), tbTokenTags);
    form->addRow(localizedString("Publish/tranCanonicalURL"), tbCanonicalUrl);
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    form->addRow(localizedString("Publish/tranPublishLicense"), puLicense);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkboxIsOpenBlogURL);
    buttons->addStretch();
    buttons->addWidget(publishProgressIndicator);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(checkboxIsUpdate);
    layout->addLayout(buttons);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QMRPublishingToMediumWindowController::okButtonAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRPublishingToMediumWindowController::cancelButtonAction);
    // The choice is saved as soon as it is toggled. The reply handler in doPublishTheDocument()
    // reads the preference, not the checkbox, so this connection is what makes the box take
    // effect.
    connect(checkboxIsOpenBlogURL, &QCheckBox::toggled, this, [this](bool on) { prfs().setIsOpenBlogWhenPublished(on); });
}

QMRPublishingToMediumWindowController::~QMRPublishingToMediumWindowController() = default;

void QMRPublishingToMediumWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    // Cleared before the keychain is read, so a null item or a failed read leaves an empty token
    // and not the one of the previous account.
    m_token.clear();
    if (item) {
        const auto secret = item->secret();
        if (secret.error == velto::platform::KeychainResult::Error::None)
            m_token = secret.secret;
        lbPublishTo->setText(item->name());
        lbPublishURL->setText(item->url());
    }
    enableButtons(true);
}

void QMRPublishingToMediumWindowController::setDoc(QMRZNDocument *document)
{
    // The base class must take the document first, because setupDocumentData() gets it back
    // through doc().
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

// Resets the form for the current document. Without a document only the two checkboxes are set,
// and the other fields keep their contents.
void QMRPublishingToMediumWindowController::setupDocumentData()
{
    checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    checkboxIsUpdate->hide();
    checkboxIsUpdate->setChecked(false);
    QMRZNDocument *document = doc();
    if (!document)
        return;
    // The title is settled in steps: this fallback, then whatever getThePublishHTMLString() writes
    // through the pointer, then a non-empty front matter title, which wins.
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
    // Front matter tags take precedence. Only when there are none does a library document supply
    // its categories followed by its tags, so categories "a" and tag "b" give "a,b".
    tbTokenTags->clear();
    if (!tags.isEmpty()) {
        tbTokenTags->setText(tags);
    } else if (document->isLibraryDocument()) {
        const QStringList names = document->libraryDocumentCats() + document->libraryDocumentTags();
        if (!names.isEmpty())
            tbTokenTags->setText(names.join(QLatin1Char(',')));
    }
    tbTitle->setText(title);
    tbCanonicalUrl->clear();
    if (const auto item = serviceItem()) {
        lbPublishTo->setText(item->name());
        lbPublishURL->setText(item->url());
    }
    m_images.documentAllPublishedMedia.clear();
}

// Builds the body from the form as it stands now, so it must be called after the image pass has
// finished with publishHTML. Tags are split at commas, trimmed, and dropped when blank: " a, ,b"
// gives "a" and "b". Duplicates are kept.
QJsonObject QMRPublishingToMediumWindowController::postObject() const
{
    QJsonArray tags;
    for (const QString &tag : tbTokenTags->text().split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            tags.append(tag.trimmed());
    }
    // With nothing selected the data converts to 0, which falls through to "public" below, as 1
    // does.
    const int status = puStatus->currentData().toInt();
    const QString license = puLicense->currentIndex() >= 0 ? puLicense->currentText() : QStringLiteral("all-rights-reserved");
    return {
        {QStringLiteral("title"), tbTitle->text()},
        {QStringLiteral("contentFormat"), QStringLiteral("html")},
        {QStringLiteral("content"), m_images.publishHTML},
        {QStringLiteral("canonicalUrl"), tbCanonicalUrl->text()},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("publishStatus"), status == 2   ? QStringLiteral("draft")
                                          : status == 3 ? QStringLiteral("unlisted")
                                                        : QStringLiteral("public")},
        {QStringLiteral("license"), license.isEmpty() ? QStringLiteral("all-rights-reserved") : license},
    };
}

void QMRPublishingToMediumWindowController::okButtonAction()
{
    // This method can also be called directly, not just by a click, so the disabled button is
    // checked here to keep a second publication from starting while one is running.
    if (!okButton->isEnabled())
        return;
    QMRMarkdownToHTMLInfo info;
    // The HTML is generated again so that this run starts from the document and not from
    // references rewritten by an earlier attempt. The null title pointer leaves the title typed by
    // the user alone.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    m_images.documentAllPublishedMedia.clear();
    enableButtons(false);
    // The requests use this copy, so a later setServiceItem() does not change the token in the
    // middle of a publication.
    m_accessToken = m_token;
    m_images.uploadWithService(
        false,
        [this](const QString &path, const QString &reference, PublishLocalImages::UploadDone done) {
            uploadImage(path, reference, std::move(done));
        },
        [this](const QStringList &, const QString &errorText) { doPublishTheDocument(errorText); });
}

// Uploads one image and reports through done on each path: with an error text when the file, the
// address or the request fails, otherwise with the URL from the reply. Failures before sending
// call done immediately, before this method returns.
void QMRPublishingToMediumWindowController::uploadImage(const QString &path, const QString &reference,
                                                        PublishLocalImages::UploadDone done)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        done({}, localizedString("The image %1 could not be read: %2").arg(reference, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() cannot report a failure itself and may return partial data, so the file's error
    // state is checked before the bytes are sent.
    if (file.error() != QFileDevice::NoError) {
        done({}, localizedString("The image %1 could not be read: %2").arg(reference, file.errorString()));
        return;
    }
    QString error;
    const auto url = publishing_hosts::url(publishing_hosts::kMedium, QStringLiteral("/v1/images"), &error);
    if (!url) {
        done({}, error);
        return;
    }
    const QFileInfo info(path);
    // The type comes from the file extension, not the content. An unknown extension is sent as
    // application/octet-stream.
    const QString type = qmr::string::theMIMETypeByPathExtension(info.suffix()).value_or(QString());
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    // The token and image go to the address built above and are not sent on to a redirect target.
    request.followRedirects = false;
    request.setHeader("Authorization", QStringLiteral("Bearer %1").arg(m_accessToken).toUtf8());
    request.body = velto::platform::HttpBody::multipart(
        {{QStringLiteral("image"), bytes, info.fileName(),
          type.isEmpty() ? QByteArray("application/octet-stream") : type.toUtf8()}});
    HttpClient::shared().sendJson(request, this,
                                  [done](const QJsonDocument &json, const HttpResponse &, const std::optional<HttpError> &failure) {
                                      if (failure) {
                                          done({}, failure->description());
                                          return;
                                      }
                                      const QJsonObject data = json.object().value(QStringLiteral("data")).toObject();
                                      done(data.value(QStringLiteral("url")).toString(), {});
                                  });
}

// Creates the post after the image pass. errorText holds the upload errors and is carried into the
// reply handler, to be shown after the post's own result.
void QMRPublishingToMediumWindowController::doPublishTheDocument(const QString &errorText)
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    QString error;
    const auto url = item ? publishing_hosts::url(publishing_hosts::kMedium,
                                                  QStringLiteral("/v1/users/%1/posts").arg(encodedSegment(item->serviceKey())), &error)
                          : std::nullopt;
    if (!url) {
        enableButtons(true);
        // Without a service item no address was attempted and error is empty, hence the general
        // message.
        alertWithMessage(item ? error : localizedString("Please try again!"));
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Authorization", QStringLiteral("Bearer %1").arg(m_accessToken).toUtf8());
    request.body = velto::platform::HttpBody::raw(QJsonDocument(postObject()).toJson(QJsonDocument::Compact), "application/json");
    request.setHeader("Content-Type", "application/json");
    HttpClient::shared().sendJson(
        request, this, [this, item, errorText](const QJsonDocument &json, const HttpResponse &, const std::optional<HttpError> &failure) {
            // Runs for success and failure alike, before any alert, so the user can try again
            // after an error.
            enableButtons(true);
            if (failure) {
                alertWithMessage(failure->description());
            } else {
                postResult(12);
                if (!item->url().isEmpty() && prfs().isOpenBlogWhenPublished()) {
                    const QString postURL = json.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("url")).toString();
                    // Prefers the new post's address from the reply and falls back to the
                    // account's address when the reply has none. The captured item keeps that
                    // fallback tied to the account that was posted to.
                    openBlogURL(QUrl(postURL.isEmpty() ? item->url() : postURL));
                }
            }
            // Independent of the post's outcome: if both images and post failed, two alerts appear
            // one after the other.
            if (!errorText.isEmpty())
                alertWithMessage(errorText);
        });
}

void QMRPublishingToMediumWindowController::cancelButtonAction()
{
    postResult(11);
}

// Passes this sheet as the sender, so a listener can tell which sheet the tag came from.
void QMRPublishingToMediumWindowController::postResult(int tag)
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRPublishingToMediumWindowControllerButtonClicked, this,
                                                              {{QStringLiteral("tag"), tag}});
}

// Switches between idle and publishing. Cancel stays enabled in both states, and the progress
// indicator shows exactly while OK is disabled.
void QMRPublishingToMediumWindowController::enableButtons(bool enabled)
{
    okButton->setEnabled(enabled);
    cancelButton->setEnabled(true);
    publishProgressIndicator->setVisible(!enabled);
}

void QMRPublishingToMediumWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

void QMRPublishingToMediumWindowController::openBlogURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
