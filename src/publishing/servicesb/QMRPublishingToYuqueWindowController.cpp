/*
 * Publishes the document's Markdown to a Yuque repository, as a new doc or as an update of one
 * published earlier. Setting the document fills the form, then asynchronous replies fill the repo
 * popup and, where a record names its repo, load the published doc. OK first moves the local
 * images to remote addresses, either as Yuque attachments or through a chosen upload service, and
 * both ways meet in uploadPhaseFinished, which sends the doc. The form stays busy from OK until an
 * upload error or the reply to the post. The service item holds the added team repos, and the
 * publish record links the document to its doc and repo.
 */
#include "publishing/servicesb/QMRPublishingToYuqueWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/CMarkTree.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Base64.h"
#include "platform/DispatchGroup.h"
#include "platform/Localization.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/signin/ServiceSignInFlows.h"
#include "publishing/signin/SignInSupport.h"
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <utility>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::localizedString;
using signin_support::localizedFormat;

namespace {

// Holds the one callback shared by all sheets, created at first use. It is empty until
// setSaveServices fills it, so callers test it before calling.
std::function<void()> &saveServicesHook()
{
    static std::function<void()> hook;
    return hook;
}

// Encodes a value as a single part of a URL path. A slash is escaped too, so "a/b" becomes "a%2Fb"
// and cannot add a path level. The result is plain ASCII, which makes the Latin-1 conversion
// lossless.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Fills the translated template by plain replacement, number first and message last, so a "%ld"
// inside the server's message stays as it is. Status 404 with message "Not Found" reads "Error
// code:404, message:Not Found" when the template is untranslated. A missing status shows as 0.
QString errorCodeMessage(const QJsonObject &reply)
{
    return localizedString("Error code:%ld, message:%@")
        .replace(QStringLiteral("%ld"), QString::number(reply.value(QStringLiteral("status")).toInteger()))
        .replace(QStringLiteral("%@"), reply.value(QStringLiteral("message")).toString());
}

// A reply without "status" is not an error, since ordinary answers need not carry one. A status
// that is not a JSON number reads as 0 and so counts as bad, even the string "200".
bool hasBadStatus(const QJsonObject &reply)
{
    return reply.contains(QStringLiteral("status")) && reply.value(QStringLiteral("status")).toInteger() != 200;
}

} // namespace

void QMRPublishingToYuqueWindowController::registerSheet()
{
    // The sheet ends itself, so it has no result notification.
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToYuqueWindowController"),
                                   {QString(), [](QWidget *parent) { return new QMRPublishingToYuqueWindowController(parent); }});
}

// A later call replaces the earlier hook for every sheet. With an empty function,
// addReposToCurrentServices still changes the service item but calls no save.
void QMRPublishingToYuqueWindowController::setSaveServices(std::function<void()> save)
{
    saveServicesHook() = std::move(save);
}

// Reads the team repos kept in the service item as Base64 of a JSON array. Text of five characters
// or fewer, bad Base64, bad JSON and JSON that is not an array all give an empty array, so callers
// can loop over the result without a check.
QJsonArray QMRPublishingToYuqueWindowController::teamRepos(const QString &exString1)
{
    if (exString1.size() <= 5)
        return {};
    const auto bytes = velto::platform::Base64::decode(exString1.toLatin1());
    return bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray();
}

// The inverse of teamRepos: both must keep the same form, or the repos already stored in service
// items become unreadable.
QString QMRPublishingToYuqueWindowController::encodedTeamRepos(const QJsonArray &repos)
{
    return QString::fromLatin1(velto::platform::Base64::encode(QJsonDocument(repos).toJson(QJsonDocument::Indented)));
}

// Reduces a repo's web address to its "group/repo" path, or gives nothing if the path has another
// shape. "/group/repo" and "/group/repo/" both give "group/repo"; "/group" has one part and
// "/group/repo/doc" three, so both are refused.
std::optional<QString> QMRPublishingToYuqueWindowController::teamRepoNamespace(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!HttpClient::isWebUrl(url))
        return std::nullopt;
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Splitting with SkipEmptyParts hides doubled slashes: "/group//repo" would also count two
    // parts. The second test refuses it.
    if (parts.size() != 2 || url.path().contains(QStringLiteral("//")))
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

// Replaces a local image reference by its remote address outside code blocks. The text between
// code blocks is gathered and rewritten as one piece, so a reference that runs over a line break
// is still seen whole. Inline code is not a code block here and goes through the rewrite with the
// text around it.
QString QMRPublishingToYuqueWindowController::replaceMarkdownMedia(const QString &markdown, const QString &local,
                                                                   const QString &remote)
{
    // The lines of code blocks (by the engine's tree) show text; they are left as written.
    QSet<int> codeLines;
    auto document = velto::markdown::parseMarkdown(markdown);
    velto::markdown::walkTree(document.get(), [&](cmark_node *node, cmark_event_type event) {
        // A block is recorded on entry from its first to its last line, both included. These line
        // numbers start at 1.
        if (event == CMARK_EVENT_ENTER && node->type == CMARK_NODE_CODE_BLOCK) {
            for (int line = node->start_line; line <= node->end_line; ++line)
                codeLines.insert(line);
        }
    });
    // The HTML writes a name with spaces or non-ASCII letters percent-encoded; the Markdown may not.
    const QString decoded = QUrl::fromPercentEncoding(local.toUtf8());
    // Tries the reference as the HTML has it, then in decoded form if that differs. For
    // "my%20pic.png" the second pass looks for "my pic.png"; for "pic.png" one pass is enough.
    auto rewrite = [&](const QString &text) {
        QString out = QMRPublishingToWordpressWindowController::replaceMarkdownReference(text, local, remote);
        if (decoded != local)
            out = QMRPublishingToWordpressWindowController::replaceMarkdownReference(out, decoded, remote);
        return out;
    };
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QString out;
    QString outside;
    for (int i = 0; i < lines.size(); ++i) {
        // Splitting removed the line breaks, so each line but the last gets its own back. Text
        // without a match thus comes out unchanged, with or without a final line break.
        const QString line = lines.at(i) + (i + 1 < lines.size() ? QStringLiteral("\n") : QString());
        // The loop counts from 0 and the parser from 1, hence i + 1.
        if (codeLines.contains(i + 1)) {
            out += rewrite(std::exchange(outside, QString())) + line;
        } else {
            outside += line;
        }
    }
    return out + rewrite(outside);
}

QMRPublishingToYuqueWindowController::QMRPublishingToYuqueWindowController(QWidget *parent)
    : SignedInPublishSheet(QStringLiteral("QMRPublishingToYuqueWindowController"), QString(), parent)
{
    tbSlug = new QLineEdit(this);
    tbSlug->setObjectName(QStringLiteral("tbSlug"));
    puStatus = new QComboBox(this);
    puStatus->setObjectName(QStringLiteral("puStatus"));
    // The order of the two rows matters: fetchPostInfo selects row 0 for a public doc and row 1
    // for a private one, while docObject sends the row's data, 1 or 0.
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPrivate"), 0);
    puRepo = new QComboBox(this);
    puRepo->setObjectName(QStringLiteral("puRepo"));
    tranPublishToTeamReposBtn = new QPushButton(localizedString("Publish/tranPublishTeamRepos"), this);
    tranPublishToTeamReposBtn->setObjectName(QStringLiteral("tranPublishToTeamReposBtn"));
    puDocumetnsImgUploadTo = new QComboBox(this);
    puDocumetnsImgUploadTo->setObjectName(QStringLiteral("puDocumetnsImgUploadTo"));
    tranPublishImgUploadTo = new QLabel(localizedString("Publish/tranPublishImgUploadTo"), this);
    tranPublishImgUploadTo->setObjectName(QStringLiteral("tranPublishImgUploadTo"));

    auto *repoRow = new QHBoxLayout;
    repoRow->addWidget(puRepo, 1);
    repoRow->addWidget(tranPublishToTeamReposBtn);
    auto *form = new QFormLayout;
    form->addRow(m_form.lbPublishTo, m_form.lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), m_form.tbTitle);
    form->addRow(localizedString("Publish/tranPublishSlug"), tbSlug);
    form->addRow(localizedString("Publish/tranPublishRepo"), repoRow);
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    form->addRow(tranPublishImgUploadTo, puDocumetnsImgUploadTo);
    layOut(form);

    connect(m_form.okButton, &QPushButton::clicked, this, &QMRPublishingToYuqueWindowController::okButtonAction);
    connect(m_form.cancelButton, &QPushButton::clicked, this, &QMRPublishingToYuqueWindowController::cancelButtonAction);
    connect(tranPublishToTeamReposBtn, &QPushButton::clicked, this, &QMRPublishingToYuqueWindowController::checkTeamRepoCanPost);
    connect(m_form.checkboxIsUpdate, &QCheckBox::toggled, this, &QMRPublishingToYuqueWindowController::checkIsUpdateDocument);
    // The doc is sent as Markdown, while the images are found through the HTML. This hook carries
    // each replaced reference over to the Markdown; without it the published body would keep the
    // local paths.
    m_images.referenceReplaced = [this](const QString &local, const QString &remote) {
        markdownStringForPublish() = replaceMarkdownMedia(markdownStringForPublish(), local, remote);
    };
}

QMRPublishingToYuqueWindowController::~QMRPublishingToYuqueWindowController() = default;

QString QMRPublishingToYuqueWindowController::apiAddress(const QString &path) const
{
    const auto item = serviceItem();
    return ServiceSignInFlows::yuqueAPIAddress(item ? item->xmlrpc() : QString(), path);
}

// Builds the request shared by all the API calls here: address, token and JSON content type, with
// no method or body set. Callers add those, and uploadAttachments takes the content type out
// again.
HttpRequest QMRPublishingToYuqueWindowController::apiRequest(const QString &path) const
{
    HttpRequest request;
    request.url = QUrl(apiAddress(path));
    // A private Yuque site the user typed was accepted when the service was added.
    const auto item = serviceItem();
    request.allowInsecureCredentials = item && !item->xmlrpc().isEmpty();
    request.setHeader("Content-Type", "application/json");
    request.setHeader("User-Agent", "Velto");
    request.setHeader("X-Auth-Token", m_servicePassword.toUtf8());
    return request;
}

// The document is handed to the base class first, because setupDocumentData reads it back through
// doc().
void QMRPublishingToYuqueWindowController::setDoc(QMRZNDocument *document)
{
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

// Fills the form from the document and the service item. Without a document only the check box for
// opening the blog is set. Without a service item the title and slug are filled, but no request is
// sent.
void QMRPublishingToYuqueWindowController::setupDocumentData()
{
    m_form.checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    if (!doc())
        return;
    const publish_sheet::DocumentFields fields = publish_sheet::documentFields(*this, KindDefault);
    m_images.publishHTML = fields.html;
    // The first slug is made from the title with a limit of 50; for a published doc, fetchPostInfo
    // later puts the server's slug in its place.
    tbSlug->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(fields.title, 50));
    m_form.tbTitle->setText(fields.title);
    const auto item = serviceItem();
    if (!item)
        return;
    m_form.lbPublishTo->setText(item->name());
    m_form.lbPublishURL->setText(item->url());
    // With exNum1 equal to 1 the images go to Yuque itself as attachments, so there is no upload
    // service to choose and its row is hidden. doPublishTheDocument makes the same test.
    const bool attachments = item->exNum1() == 1;
    puDocumetnsImgUploadTo->setHidden(attachments);
    tranPublishImgUploadTo->setHidden(attachments);
    setupUpdatePublishUI();
}

// Resets the update state, then asks for the account's repos. It needs a service item, which
// setupDocumentData has checked. The published doc is looked up only in the reply, because
// fetchPostInfo selects its repo among the popup's rows and these must exist first. If the request
// fails, the chain ends with the alert.
void QMRPublishingToYuqueWindowController::setupUpdatePublishUI()
{
    m_srcRepoIid.clear();
    loadRecord();
    m_form.showUpdate(nullptr);
    m_images.setupUploadPopup(puDocumetnsImgUploadTo);
    const auto item = serviceItem();
    HttpRequest request = apiRequest(QStringLiteral("api/v2/users/%1/repos").arg(segment(item->serviceKey())));
    request.url.setQuery(QStringLiteral("include_membered=true"));
    // An earlier update may have locked both controls through checkIsUpdateDocument.
    puRepo->setEnabled(true);
    tranPublishToTeamReposBtn->setEnabled(true);
    HttpClient::shared().sendJson(request, this, [this](const QJsonDocument &json, const HttpResponse &,
                                                        const std::optional<HttpError> &failure) {
        if (failure) {
            // An account Yuque no longer serves answers 401 whatever the server's words.
            if (failure->status == 401)
                alertWithMessage(QStringLiteral("%1。 这是由于帐号不活跃等其它原因造成的错误，建议删除当前的发布服务并重新增加试试。")
                                     .arg(failure->description()));
            else
                alertWithMessage(failure->description());
            return;
        }
        const QJsonValue data = json.object().value(QStringLiteral("data"));
        // An answer without an array leaves the popup as it was, and the published doc is still
        // looked up.
        if (data.isArray()) {
            m_privteReposArr = data.toArray();
            setupPublishReposData();
        }
        fetchPostInfo();
    });
}

// Rebuilds the popup from two sources: the account's repos in m_privteReposArr, then the team
// repos saved in the service item. It runs after the repo list arrives and again after a team repo
// is added. Each row's data is the repo's number, by which all later selections find it.
void QMRPublishingToYuqueWindowController::setupPublishReposData()
{
    puRepo->clear();
    for (const QJsonValue &value : std::as_const(m_privteReposArr)) {
        const QJsonObject repo = value.toObject();
        puRepo->addItem(QStringLiteral("%1 (%2)").arg(repo.value(QStringLiteral("name")).toString(),
                                                      repo.value(QStringLiteral("namespace")).toString()),
                        QVariant::fromValue<qlonglong>(repo.value(QStringLiteral("id")).toInteger()));
    }
    // The separator stands between the two groups, so it is left out when the first group is
    // empty.
    if (puRepo->count() > 0)
        puRepo->insertSeparator(puRepo->count());
    const auto item = serviceItem();
    for (const QJsonValue &value : teamRepos(item ? item->exString1() : QString())) {
        // Saved team repos keep the number under "iid", where the server's own list has "id";
        // checkTeamRepoIsValidWithNamespace does the renaming.
        const QJsonObject repo = value.toObject();
        puRepo->addItem(QStringLiteral("%1 (%2)").arg(repo.value(QStringLiteral("name")).toString(),
                                                      repo.value(QStringLiteral("namespace")).toString()),
                        QVariant::fromValue<qlonglong>(repo.value(QStringLiteral("iid")).toInteger()));
    }
    const qint64 last = prfs().publishToYuqueLastSelectedRepo();
    if (last > 0) {
        // The search value has the same type as the row data set above. A remembered repo that is
        // no longer listed gives -1, and the popup keeps its current row.
        const int index = puRepo->findData(QVariant::fromValue<qlonglong>(last));
        if (index >= 0)
            puRepo->setCurrentIndex(index);
    }
}

// Turns the sheet into an update when the document has a publish record with a repo, and then
// loads the doc's current title, slug and visibility. It must run after the popup is filled.
// Without a record, or with one that has no "repo_id", the sheet stays ready for a new doc.
void QMRPublishingToYuqueWindowController::fetchPostInfo()
{
    if (!m_publishedUpdateData)
        return;
    m_form.showUpdate(m_publishedUpdateData);
    // doPublishThePostWithMedias stored this value from the reply's "book_id".
    const QVariant repoId = m_publishedUpdateData->othersValueByKey(QStringLiteral("repo_id"));
    m_srcRepoIid = repoId.isValid() ? repoId.toString() : QString();
    if (m_srcRepoIid.isEmpty())
        return;
    const int index = puRepo->findData(QVariant::fromValue<qlonglong>(m_srcRepoIid.toLongLong()));
    if (index >= 0)
        puRepo->setCurrentIndex(index);
    m_form.checkboxIsUpdate->setChecked(true);
    // The toggled signal comes only when the box changes. If it was already ticked, this direct
    // call is what selects and locks the repo.
    checkIsUpdateDocument();
    const QString docId = m_publishedUpdateData->publishedUUID().value_or(QString());
    // Both values go into one arg call, which fills the two places in a single pass. With chained
    // calls, an escape such as "%2F" in the first value would be taken for the place marked %2.
    HttpClient::shared().sendJson(apiRequest(QStringLiteral("api/v2/repos/%1/docs/%2").arg(segment(m_srcRepoIid), segment(docId))),
                                  this, [this](const QJsonDocument &json, const HttpResponse &,
                                               const std::optional<HttpError> &failure) {
                                      if (failure) {
                                          alertWithMessage(failure->description());
                                          return;
                                      }
                                      const QJsonValue value = json.object().value(QStringLiteral("data"));
                                      if (!value.isObject())
                                          return;
                                      const QJsonObject data = value.toObject();
                                      // The server's values replace those made from the document,
                                      // so an update does not silently undo a title or slug
                                      // changed on the site.
                                      m_form.tbTitle->setText(data.value(QStringLiteral("title")).toString());
                                      tbSlug->setText(data.value(QStringLiteral("slug")).toString());
                                      const bool isPublic = data.value(QStringLiteral("public")).toInteger() != 0;
                                      puStatus->setCurrentIndex(isPublic ? 0 : 1);
                                  });
}

// An update goes to the repo that holds the doc, so while the box is ticked that repo is selected
// and the choice is locked. Clearing the box unlocks the popup but leaves the selection where it
// was.
void QMRPublishingToYuqueWindowController::checkIsUpdateDocument()
{
    const bool on = m_form.checkboxIsUpdate->isChecked();
    if (on) {
        const int index = puRepo->findData(QVariant::fromValue<qlonglong>(m_srcRepoIid.toLongLong()));
        if (index >= 0)
            puRepo->setCurrentIndex(index);
    }
    puRepo->setEnabled(!on);
    tranPublishToTeamReposBtn->setEnabled(!on);
}

// Asks for the address in a modal dialog and waits for the answer. Cancel gives no value, while OK
// on an empty field gives an empty string; checkTeamRepoCanPost ends quietly on the first and
// shows an alert on the second.
std::optional<QString> QMRPublishingToYuqueWindowController::askTeamRepoAddress()
{
    QDialog dialog(this);
    dialog.setWindowTitle(localizedString("Publish/YuqueTeamNoteTitle"));
    auto *note = new QLabel(localizedString("Publish/YuqueTeamNoteDes"), &dialog);
    note->setWordWrap(true);
    auto *field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("teamRepoAddress"));
    field->setFixedSize(300, 24);
    field->setPlaceholderText(QStringLiteral("https://team.yuque.com/group/repo"));
    auto *box = new QDialogButtonBox(&dialog);
    box->addButton(localizedString("OK"), QDialogButtonBox::AcceptRole);
    box->addButton(localizedString("Cancel"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(note);
    layout->addWidget(field);
    layout->addWidget(box);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

// Adds a team repo in steps: ask for the address, reduce it to a namespace, ask the server about
// it, then store it. Each failed step ends with an alert and changes nothing in the service item.
void QMRPublishingToYuqueWindowController::checkTeamRepoCanPost()
{
    const std::optional<QString> address = askTeamRepoAddress();
    if (!address)
        return;
    const std::optional<QString> nameSpace = address->size() > 4 ? teamRepoNamespace(*address) : std::nullopt;
    if (!nameSpace) {
        alertWithMessage(localizedString("Please fill Yuque team repository url!"));
        return;
    }
    checkTeamRepoIsValidWithNamespace(*nameSpace, [this](const QJsonObject &repo, const std::optional<QString> &error) {
        if (error) {
            alertWithMessage(*error);
            return;
        }
        const QString name = repo.value(QStringLiteral("name")).toString();
        // Being able to read a repo is not enough; the account must also be allowed to create docs
        // in it.
        if (repo.value(QStringLiteral("canCreate")).toInteger() <= 0) {
            alertWithMessage(localizedFormat("You do not currently have permission to publish to the \"%@\" repository!", {name}));
            return;
        }
        // The repo is stored first: the rebuild reads the service item and the last selected repo,
        // both set by this call, and so lists the new repo and selects it.
        addReposToCurrentServices(repo);
        setupPublishReposData();
        alertSuccessWithMessage(localizedFormat("Successful! Currently, it is selected to publish to the \"%@\" repository by "
                                                "default! Please select directly from the \"Repo:\" drop-down box for the next "
                                                "time. No need to add again.",
                                                {name}));
    });
}

// Asks the server for a "group/repo" namespace and calls completion with either an error text or a
// repo object in the form that addReposToCurrentServices stores.
void QMRPublishingToYuqueWindowController::checkTeamRepoIsValidWithNamespace(
    const QString &nameSpace, std::function<void(const QJsonObject &, const std::optional<QString> &)> completion)
{
    const QStringList parts = nameSpace.split(QLatin1Char('/'));
    // The two parts are encoded separately, since encoding the whole namespace would escape the
    // slash between them. A missing second part reads as an empty string.
    HttpClient::shared().sendJson(apiRequest(QStringLiteral("api/v2/repos/%1/%2").arg(segment(parts.value(0)), segment(parts.value(1)))),
                                  this, [nameSpace, completion](const QJsonDocument &json, const HttpResponse &,
                                                                const std::optional<HttpError> &failure) {
                                      if (failure) {
                                          completion({}, failure->description());
                                          return;
                                      }
                                      const QJsonObject reply = json.object();
                                      const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
                                      // The permission is at abilities.doc.create beside "data",
                                      // not inside it. Going through a variant accepts a number or
                                      // a boolean, so true becomes 1; toInteger would read true as
                                      // 0. A missing level gives 0, which means no permission.
                                      const qint64 canCreate = reply.value(QStringLiteral("abilities"))
                                                                   .toObject()
                                                                   .value(QStringLiteral("doc"))
                                                                   .toObject()
                                                                   .value(QStringLiteral("create"))
                                                                   .toVariant()
                                                                   .toLongLong();
                                      completion({{QStringLiteral("name"), data.value(QStringLiteral("name")).toString()},
                                                  {QStringLiteral("namespace"), nameSpace},
                                                  {QStringLiteral("iid"), data.value(QStringLiteral("id")).toInteger()},
                                                  {QStringLiteral("canCreate"), canCreate}},
                                                 std::nullopt);
                                  });
}

// Stores a team repo in the service item and makes it the last selected one. A repo without a
// positive number is ignored, since the popup could not find it again.
void QMRPublishingToYuqueWindowController::addReposToCurrentServices(const QJsonObject &repo)
{
    const qint64 iid = repo.value(QStringLiteral("iid")).toInteger();
    const auto item = serviceItem();
    if (iid <= 0 || !item)
        return;
    QJsonArray repos = teamRepos(item->exString1());
    for (qsizetype i = 0; i < repos.size(); ++i) {
        // A repo added again replaces its old entry and moves to the end, so its name is renewed
        // and it is not listed twice.
        if (repos.at(i).toObject().value(QStringLiteral("iid")).toInteger() == iid) {
            repos.removeAt(i);
            break;
        }
    }
    repos.append(repo);
    item->setExString1(encodedTeamRepos(repos));
    if (saveServicesHook())
        saveServicesHook()();
    prfs().setPublishToYuqueLastSelectedRepo(iid);
}

// Builds the doc from the form as it stands at the call. It must be called after the upload phase,
// because the body is the Markdown in which the image addresses have been replaced by then.
QJsonObject QMRPublishingToYuqueWindowController::docObject()
{
    const QString title = m_form.tbTitle->text();
    return {
        {QStringLiteral("title"), title.isEmpty() ? QStringLiteral("untitled") : title},
        {QStringLiteral("body"), markdownStringForPublish()},
        {QStringLiteral("slug"), tbSlug->text()},
        {QStringLiteral("public"), puStatus->currentData().toInt() != 0 ? 1 : 0},
        {QStringLiteral("format"), QStringLiteral("markdown")},
    };
}

// Starts a publish. The busy test stops a second click from starting another one while replies are
// still awaited.
void QMRPublishingToYuqueWindowController::okButtonAction()
{
    if (m_form.isBusy() || !serviceItem())
        return;
    // With a known source repo an empty popup is no obstacle, because an update takes its repo
    // from m_srcRepoIid. Otherwise there is nowhere to publish, and the sheet closes after the
    // alert.
    if (m_srcRepoIid.isEmpty() && puRepo->count() == 0) {
        alertWithMessage(localizedString("Your Yuque account is not contain any repo, please create the repo in Yuque first!"));
        done(0);
        return;
    }
    QMRMarkdownToHTMLInfo info;
    // The HTML is set before doPublishTheDocument, which reads the list of local media from it.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    m_form.setBusy(true);
    doPublishTheDocument();
}

// Brings the images to remote addresses in one of two ways, chosen by exNum1, and posts nothing
// itself. Both ways end in uploadPhaseFinished.
void QMRPublishingToYuqueWindowController::doPublishTheDocument()
{
    const bool isUpdate = m_form.isUpdate();
    if (serviceItem()->exNum1() != 1) {
        // The upload can outlast the sheet, so the callback holds a guarded pointer and does
        // nothing once the sheet is gone.
        QPointer<QMRPublishingToYuqueWindowController> self(this);
        m_images.doPublishTheDocument(isUpdate, m_images.selectedUploadService(puDocumetnsImgUploadTo),
                                      [self](const QString &errorText) {
                                          if (self)
                                              self->uploadPhaseFinished(errorText);
                                      });
        return;
    }
    QList<QVariantMap> toUpload;
    for (const QVariantMap &media : allMediasWithHtml(m_images.publishHTML, false)) {
        const QString reference = media.value(QStringLiteral("filenameEncoded")).toString();
        // An update reuses the address of an image sent earlier. If a.png is in the published
        // media and b.png is not, a.png is only replaced in the text and b.png is uploaded. A new
        // doc uploads both.
        if (isUpdate && m_images.documentAllPublishedMedia.contains(reference))
            m_images.replaceLocalMediaToRemote(reference, m_images.documentAllPublishedMedia.value(reference).toString());
        else
            toUpload.append(media);
    }
    // Called with an empty list too, because the notification at its end is what leads on to the
    // post.
    uploadAttachments(toUpload);
}

// Sends one request per file without waiting between them, and goes on when the group has seen all
// the replies. The error text is shared by the replies, which arrive after this method has
// returned; each failure adds to it, and one is enough to stop the post.
void QMRPublishingToYuqueWindowController::uploadAttachments(const QList<QVariantMap> &medias)
{
    velto::platform::DispatchGroup group;
    auto errorText = std::make_shared<QString>();
    for (const QVariantMap &media : medias) {
        const QString reference = media.value(QStringLiteral("filenameEncoded")).toString();
        QFile file(media.value(QStringLiteral("path")).toString());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        HttpRequest request = apiRequest(QStringLiteral("api/v2/upload/attach"));
        request.method = "POST";
        request.followRedirects = false;
        // apiRequest set the JSON type, but a multipart body needs a type that names its own
        // boundary.
        request.headers.removeIf([](const auto &header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        // Two fallbacks are needed: one for an extension with no known type, one for a type that
        // comes back empty.
        const QString type = qmr::string::theMIMETypeByPathExtension(QFileInfo(reference).suffix())
                                 .value_or(QStringLiteral("application/octet-stream"));
        request.body = velto::platform::HttpBody::multipart(
            {HttpFormPart{QStringLiteral("file"), file.readAll(), reference,
                          type.isEmpty() ? QByteArray("application/octet-stream") : type.toUtf8()}});
        // Each enter is matched by the leave at the end of the reply, on failure as well. Without
        // that leave the group would not finish and the form would stay busy.
        group.enter();
        HttpClient::shared().sendJson(request, this, [this, group, errorText, reference](const QJsonDocument &json, const HttpResponse &,
                                                                                        const std::optional<HttpError> &failure) mutable {
            if (failure) {
                *errorText += failure->description();
            } else {
                const QJsonObject reply = json.object();
                if (hasBadStatus(reply))
                    *errorText += errorCodeMessage(reply);
                const QJsonValue data = reply.value(QStringLiteral("data"));
                if (data.isObject())
                    m_images.replaceLocalMediaToRemote(reference, data.toObject().value(QStringLiteral("url")).toString());
            }
            group.leave();
        });
    }
    QPointer<QMRPublishingToYuqueWindowController> self(this);
    group.notifyMain([self, errorText] {
        if (!self)
            return;
        // The media addresses are saved before the post, so they are kept even if the post fails.
        // After an upload error nothing is saved here. A document published for the first time
        // gets a new record, which has no doc id yet.
        if (errorText->isEmpty() && !self->m_images.documentAllPublishedMedia.isEmpty()) {
            auto record = self->publishUpdateData();
            if (!record)
                record = std::make_shared<QMRPublishUpdateData>();
            record->setMedias(self->m_images.documentAllPublishedMedia);
            self->savePublishUpdateData(record);
        }
        self->uploadPhaseFinished(*errorText);
    });
}

// Both upload ways arrive here. An error text frees the form for another try and nothing is
// posted; an empty text means the images are done.
void QMRPublishingToYuqueWindowController::uploadPhaseFinished(const QString &errorText)
{
    if (!errorText.isEmpty()) {
        m_form.setBusy(false);
        alertWithMessage(errorText);
        return;
    }
    const QString hash = publish_sheet::uploadServiceHash(m_images, puDocumetnsImgUploadTo);
    // The upload service is remembered only where the user could choose one, which is not so for
    // Yuque attachments.
    if (serviceItem()->exNum1() != 1 && !hash.isEmpty())
        prfs().setLastSelectedPublishImageUploadService(hash);
    doPublishThePostWithMedias();
}

// Sends the doc and, on success, records where it went and closes the sheet.
void QMRPublishingToYuqueWindowController::doPublishThePostWithMedias()
{
    const qint64 repo = puRepo->currentData().toLongLong();
    prfs().setPublishToYuqueLastSelectedRepo(repo);
    // An update needs the ticked box, a record and a doc id in it; the address below reads that id
    // without a further test. If one is missing, the doc is created in the selected repo.
    const bool isUpdate = m_form.isUpdate() && m_publishedUpdateData && m_publishedUpdateData->publishedUUID();
    HttpRequest request = isUpdate ? apiRequest(QStringLiteral("api/v2/repos/%1/docs/%2")
                                                    .arg(segment(m_srcRepoIid), segment(*m_publishedUpdateData->publishedUUID())))
                                   : apiRequest(QStringLiteral("api/v2/repos/%1/docs").arg(repo));
    request.method = isUpdate ? "PUT" : "POST";
    request.body = velto::platform::HttpBody::raw(QJsonDocument(docObject()).toJson(QJsonDocument::Compact), "application/json");
    // Read now and captured, so the record names the service in use when the doc was sent.
    const QString hash = serviceItem()->exNum1() == 1 ? QString() : publish_sheet::uploadServiceHash(m_images, puDocumetnsImgUploadTo);
    HttpClient::shared().send(request, this, [this, hash](const HttpResponse &response, const std::optional<HttpError> &failure) {
        // Done before the checks, so each error return below leaves a form that can be used again.
        m_form.setBusy(false);
        if (failure) {
            alertWithMessage(failure->description());
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(response.body, &parseError);
        const QJsonObject reply = json.object();
        // Tested before the HTTP status because the reply's own code and message say more. It also
        // catches an error sent with HTTP 200, such as a body whose status is 404.
        if (json.isObject() && hasBadStatus(reply)) {
            alertWithMessage(errorCodeMessage(reply));
            return;
        }
        // Only a 2xx answer holding a JSON object is a published doc; an error page is not.
        if (!response.isSuccess()) {
            alertWithMessage(HttpClient::serverMessage(response));
            return;
        }
        if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
            alertWithMessage(localizedString("The server's answer could not be read (HTTP %1).").arg(response.status));
            return;
        }
        const QJsonValue dataValue = reply.value(QStringLiteral("data"));
        const QJsonObject data = dataValue.toObject();
        // An answer without an id still ends as a finished publish, but it leaves no new record
        // for a later update.
        if (dataValue.isObject() && data.contains(QStringLiteral("id"))) {
            // An existing record is changed in place, so the document keeps one record through
            // repeated publishes.
            auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
            record->setPublishedUUID(publish_sheet::idText(data.value(QStringLiteral("id"))));
            record->setMedias(m_images.documentAllPublishedMedia);
            // "repo_id" is what fetchPostInfo reads next time to find the doc's repo; without it
            // the sheet would not offer the update.
            record->setOthers(QVariantMap{{QStringLiteral("repo_id"), publish_sheet::idText(data.value(QStringLiteral("book_id")))},
                                          {QStringLiteral("imgUploadService"), hash}});
            savePublishUpdateData(record);
            m_publishedUpdateData = record;
        }
        openBlogIfWanted();
        done(1);
    });
}

// Closes with 0, the same result as when there is no repo to publish to; a finished publish gives
// 1.
void QMRPublishingToYuqueWindowController::cancelButtonAction()
{
    done(0);
}

void QMRPublishingToYuqueWindowController::alertSuccessWithMessage(const QString &message)
{
    alertWithTitle(localizedString("Success!"), message);
}
