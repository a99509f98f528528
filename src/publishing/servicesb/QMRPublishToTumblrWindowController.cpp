/*
 * Publishes the document as a Tumblr text post, new or edited. Setting the document fills the form
 * and, when a publish record with a post id exists, asks Tumblr for that post and lets its values
 * replace the document's. OK renders the HTML, hands it to m_images for the image step, posts the
 * result and finally updates the record. The steps are asynchronous and share
 * m_images.publishHTML, the token pair and the record, so their order matters. The service item
 * has to be set before the document, because filling the form reads both the item and its tokens.
 */
#include "publishing/servicesb/QMRPublishToTumblrWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/TumblrApiClient.h"
#include "publishing/commands/PublishCommands.h"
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

using velto::platform::localizedString;

// Ties the sheet's name to its result notification and a factory, so PublishCommands can create it
// without knowing the class.
void QMRPublishToTumblrWindowController::registerSheet()
{
    PublishCommands::registerSheet(QStringLiteral("QMRPublishToTumblrWindowController"),
                                   {kQMRPublishingToTumblrWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishToTumblrWindowController(parent); }});
}

// The tags are the item data of puStatus. A popup without a selection yields 0 and so falls to
// "published", just as tag 1 does.
QString QMRPublishToTumblrWindowController::stateForTag(int tag)
{
    switch (tag) {
    case 2:
        return QStringLiteral("draft");
    case 3:
        return QStringLiteral("queue");
    case 4:
        return QStringLiteral("private");
    default:
        return QStringLiteral("published");
    }
}

QMRPublishToTumblrWindowController::QMRPublishToTumblrWindowController(QWidget *parent)
    : SignedInPublishSheet(QStringLiteral("QMRPublishToTumblrWindowController"), kQMRPublishingToTumblrWindowControllerButtonClicked,
                           parent)
{
    tbCustomURL = new QLineEdit(this);
    tbCustomURL->setObjectName(QStringLiteral("tbCustomURL"));
    tbTokenTags = new QLineEdit(this);
    tbTokenTags->setObjectName(QStringLiteral("tbTokenTags"));
    puStatus = new QComboBox(this);
    puStatus->setObjectName(QStringLiteral("puStatus"));
    // The numbers 1 to 4 must stay in step with stateForTag() and with the order of the state list
    // in setupUpdatePublishUI(), which computes them from a position.
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemDraft"), 2);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemQueue"), 3);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPrivate"), 4);
    puDocumetnsImgUploadTo = new QComboBox(this);
    puDocumetnsImgUploadTo->setObjectName(QStringLiteral("puDocumetnsImgUploadTo"));

    auto *form = new QFormLayout;
    form->addRow(m_form.lbPublishTo, m_form.lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), m_form.tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTokenTags);
    form->addRow(localizedString("Publish/tranPublishCustomURL"), tbCustomURL);
    form->addRow(localizedString("Publish/tranPublishDate"), publish_sheet::dateRow(this, &dpPublishDate));
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    form->addRow(localizedString("Publish/tranPublishImgUploadTo"), puDocumetnsImgUploadTo);
    layOut(form);

    connect(m_form.okButton, &QPushButton::clicked, this, &QMRPublishToTumblrWindowController::okButtonAction);
    connect(m_form.cancelButton, &QPushButton::clicked, this, &QMRPublishToTumblrWindowController::cancelButtonAction);
}

QMRPublishToTumblrWindowController::~QMRPublishToTumblrWindowController() = default;

// A client of the sheet's own takes precedence over the shared one.
TumblrApiClient &QMRPublishToTumblrWindowController::client() const
{
    return m_client ? *m_client : TumblrApiClient::shared();
}

void QMRPublishToTumblrWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    SignedInPublishSheet::setServiceItem(item);
    // Cleared before the new password is looked at, so a missing or malformed one cannot leave the
    // previous blog's tokens in use.
    m_token.clear();
    m_tokenSecret.clear();
    if (item && !m_servicePassword.isEmpty()) {
        // The sign-in stores "<token>-<account>-<token secret>".
        const QStringList parts = m_servicePassword.split(QLatin1Char('-') + item->serviceValue() + QLatin1Char('-'));
        // Splitting at the account with both its dashes lets the tokens contain dashes themselves:
        // with account "77", "a-b-77-xyz" gives "a-b" and "xyz". Other than two parts means the
        // text does not have this form, and the pair stays empty.
        if (parts.size() == 2 && !parts.at(0).isEmpty()) {
            m_token = parts.at(0);
            m_tokenSecret = parts.at(1);
        }
    }
}

// The base class has to store the document first, because setupDocumentData() reads it back
// through doc().
void QMRPublishToTumblrWindowController::setDoc(QMRZNDocument *document)
{
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

void QMRPublishToTumblrWindowController::setupDocumentData()
{
    // Set before the test for a document, so the box follows the preference even on an empty
    // sheet.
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
    // The suggested slug comes from the title, with 50 passed as its maximum length; the user can
    // edit it before publishing.
    tbCustomURL->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(fields.title, 50));
    // Comes last because the fetched post may overwrite title, tags and slug; filling them
    // afterwards would lose its values.
    setupUpdatePublishUI();
}

void QMRPublishToTumblrWindowController::setupUpdatePublishUI()
{
    // The record must be loaded before the update box is shown, since the box depends on it.
    loadRecord();
    m_images.setupUploadPopup(puDocumetnsImgUploadTo);
    m_form.showUpdate(m_publishedUpdateData);
    if (!m_publishedUpdateData)
        return;
    const auto item = serviceItem();
    // The request needs a blog name, a post id and tokens to sign with. Lacking one of them, the
    // form keeps the document's values.
    if (!item || !m_publishedUpdateData->publishedUUID() || !hasTokenPair())
        return;
    // The sheet may be destroyed before the reply arrives; the guarded pointer is then null and
    // the handler returns.
    QPointer<QMRPublishToTumblrWindowController> self(this);
    client().blogRequest("GET", TumblrApiClient::blogIdentifier(item->name()), QStringLiteral("posts/text"),
                         {{QStringLiteral("id"), *m_publishedUpdateData->publishedUUID()}}, m_token, m_tokenSecret,
                         [self](const QJsonObject &response, const std::optional<QString> &error) {
                             const QJsonArray posts = response.value(QStringLiteral("posts")).toArray();
                             // A failed or empty reply is passed over without a message, as the
                             // form is already usable with the document's values.
                             if (!self || error || posts.isEmpty())
                                 return;
                             const QJsonObject post = posts.first().toObject();
                             // An empty array clears the tag field, whereas a missing one leaves
                             // the document's tags there.
                             if (post.value(QStringLiteral("tags")).isArray()) {
                                 QStringList names;
                                 for (const QJsonValue &tag : post.value(QStringLiteral("tags")).toArray())
                                     names.append(tag.toString());
                                 self->tbTokenTags->setText(names.join(QLatin1Char(',')));
                             }
                             if (post.contains(QStringLiteral("slug")))
                                 self->tbCustomURL->setText(post.value(QStringLiteral("slug")).toString());
                             if (post.contains(QStringLiteral("title")))
                                 self->m_form.tbTitle->setText(post.value(QStringLiteral("title")).toString());
                             static const QStringList states{QStringLiteral("published"), QStringLiteral("draft"),
                                                             QStringLiteral("queue"), QStringLiteral("private")};
                             // The position plus one is the popup's item data: "queue" is at
                             // position 2 and selects the item with 3. An unknown state gives -1
                             // and leaves the selection alone.
                             const qsizetype state = states.indexOf(post.value(QStringLiteral("state")).toString());
                             if (state >= 0)
                                 self->puStatus->setCurrentIndex(self->puStatus->findData(int(state) + 1));
                         });
}

// Serves new posts and edits alike; the id is added just for an edit. The body is whatever
// m_images.publishHTML holds at the moment of the call, so this must run after the image step has
// finished.
velto::platform::OAuth1Parameters QMRPublishToTumblrWindowController::postParameters(const QString &postId) const
{
    velto::platform::OAuth1Parameters parameters{
        {QStringLiteral("native_inline_images"), QStringLiteral("true")},
        {QStringLiteral("title"), m_form.tbTitle->text()},
        {QStringLiteral("body"), m_images.publishHTML},
        {QStringLiteral("slug"), tbCustomURL->text()},
        {QStringLiteral("format"), QStringLiteral("html")},
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("tags"), tbTokenTags->text()},
        {QStringLiteral("date"), publish_sheet::dateWithOffset(dpPublishDate->dateTime())},
        {QStringLiteral("state"), stateForTag(puStatus->currentData().toInt())},
    };
    if (!postId.isEmpty())
        parameters.append({QStringLiteral("id"), postId});
    return parameters;
}

void QMRPublishToTumblrWindowController::okButtonAction()
{
    // A second call during a running publish is ignored, which prevents a double post. Later steps
    // also rely on the service item tested here.
    if (m_form.isBusy() || !serviceItem())
        return;
    if (!hasTokenPair()) {
        // Nothing goes out unsigned or signed with another blog's token.
        alertWithMessage(localizedString("Please sign in to Tumblr again"));
        return;
    }
    QMRMarkdownToHTMLInfo info;
    // Rendered again because the document may have changed since the form was filled, and because
    // an earlier attempt may have left altered HTML behind. No title pointer is passed, so the
    // title in the form stands.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    // Set before the image step starts: if its callback ran at once, a later call would leave the
    // form busy after the work had ended.
    m_form.setBusy(true);
    QPointer<QMRPublishToTumblrWindowController> self(this);
    m_images.doPublishTheDocument(m_form.isUpdate(), m_images.selectedUploadService(puDocumetnsImgUploadTo),
                                  [self](const QString &errorText) {
                                      if (!self)
                                          return;
                                      // An image error ends the whole publish before anything is
                                      // posted. Busy is lifted first, so the user can try again
                                      // after the message.
                                      if (!errorText.isEmpty()) {
                                          self->m_form.setBusy(false);
                                          self->alertWithMessage(errorText);
                                          return;
                                      }
                                      self->doPublishTheDocumentToTumblrNow();
                                  });
}

void QMRPublishToTumblrWindowController::doPublishTheDocumentToTumblrNow()
{
    const auto item = serviceItem();
    // An edit needs the ticked box, a record and a post id in it. A record without an id leads to
    // a new post even when the box is ticked.
    const bool isEdit = m_form.isUpdate() && m_publishedUpdateData && m_publishedUpdateData->publishedUUID();
    const QString postId = isEdit ? *m_publishedUpdateData->publishedUUID() : QString();
    QPointer<QMRPublishToTumblrWindowController> self(this);
    // Blog, tokens and form values are read at this point, after the image step, so changes made
    // to the form meanwhile are included.
    client().blogRequest("POST", TumblrApiClient::blogIdentifier(item->name()),
                         isEdit ? QStringLiteral("post/edit") : QStringLiteral("post"), postParameters(postId), m_token,
                         m_tokenSecret, [self](const QJsonObject &response, const std::optional<QString> &error) {
                             if (self)
                                 self->finishPostBlogAction(response, error);
                         });
}

void QMRPublishToTumblrWindowController::finishPostBlogAction(const QJsonObject &response, const std::optional<QString> &error)
{
    // Done ahead of the error test, so the form is usable again after success and failure alike.
    m_form.setBusy(false);
    if (error) {
        alertWithMessage(*error);
        return;
    }
    // An existing record is reused even when the box was unticked and a new post was made; it then
    // refers to the new post instead of the old one.
    auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
    record->setMedias(m_images.documentAllPublishedMedia);
    const QString postId = publish_sheet::idText(response.value(QStringLiteral("id")));
    // Without an id in the reply the stored one is removed, so the next publish makes a new post
    // instead of editing a stale one.
    record->setPublishedUUID(postId.isEmpty() ? std::nullopt : std::optional<QString>(postId));
    const QString hash = publish_sheet::uploadServiceHash(m_images, puDocumetnsImgUploadTo);
    // Replaces the whole map, so other entries kept there would be dropped. An empty hash is
    // stored too, recording that no upload service was chosen.
    record->setOthers(QVariantMap{{QStringLiteral("imgUploadService"), hash}});
    // The preference is left alone without a service, so the last real choice remains.
    if (!hash.isEmpty())
        prfs().setLastSelectedPublishImageUploadService(hash);
    savePublishUpdateData(record);
    m_publishedUpdateData = record;
    // Posted after the record is saved, so a receiver that reads the record finds the new state.
    // The code is 12 for a finished publish and 11 for Cancel.
    postResult(12);
    openBlogIfWanted();
}

// Also reachable during a publish, as setBusy() leaves Cancel enabled. It reports the cancel but
// does not itself stop a request already sent.
void QMRPublishToTumblrWindowController::cancelButtonAction()
{
    postResult(11);
}

