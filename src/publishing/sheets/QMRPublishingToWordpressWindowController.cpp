/*
 * Drives a publishing form over XML-RPC: fills it from the document and the blog, uploads local
 * images, then sends the post. Setting the service loads the category tree; setting the document
 * fills the fields and, if it was published before, fetches that post to refresh them. The two
 * replies may arrive in either order and meet through m_postCategoriesInfo and
 * m_isPostCategoriesReady. OK runs the uploads first, because the text must carry remote addresses
 * before postStruct collects it. On success the post id and image addresses are saved as the
 * record the next update starts from.
 */
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"

#include "foundation/helpers/DateHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/DispatchGroup.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

const QString kTagKey = QStringLiteral("tag");

QString tr_(const char *key)
{
    return localizedString(key);
}

} // namespace

// Pairs the sheet's name with the notification it posts and with a factory that builds it for a
// given parent.
void QMRPublishingToWordpressWindowController::registerSheet()
{
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToWordpressWindowController"),
                                   {kQMRPublishingToWordpressWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToWordpressWindowController(parent); }});
}

// Builds the widgets and connections only. The form stays empty until setServiceItem and setDoc
// run, and the service should come first: fetchPublishedDocumentInfo gives up without one, and
// setServiceItem does not fetch the post again.
QMRPublishingToWordpressWindowController::QMRPublishingToWordpressWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_images(*this)
{
    setObjectName(QStringLiteral("QMRPublishingToWordpressWindowController"));
    auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbPublishTo = make(new QLabel(this), "lbPublishTo");
    lbPublishURL = make(new QLabel(this), "lbPublishURL");
    tbTitle = make(new QLineEdit(this), "tbTitle");
    tbTokenTags = make(new QLineEdit(this), "tbTokenTags");
    tbCustomURL = make(new QLineEdit(this), "tbCustomURL");
    tbSummary = make(new QLineEdit(this), "tbSummary");
    tbSummary->setPlaceholderText(tr_("Optional"));
    dpPublishDate = make(new QDateTimeEdit(this), "dpPublishDate");
    dpPublishDate->setCalendarPopup(true);
    puStatus = make(new QComboBox(this), "puStatus");
    // The item data, 1 for published and 2 for draft, is what postStruct reads. The order matters
    // as well: fetchPublishedDocumentInfo selects a draft by index 1.
    puStatus->addItem(tr_("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(tr_("Publish/tranPublishStatusMenuItemDraft"), 2);
    outlineView = make(new QTreeView(this), "outlineView");
    outlineView->setHeaderHidden(true);
    outlineView->setModel(&m_categories);
    checkboxIsOpenBlogURL = make(new QCheckBox(tr_("Publish/tranPublishedPreview"), this), "checkboxIsOpenBlogURL");
    checkboxIsUpdate = make(new QCheckBox(this), "checkboxIsUpdate");
    // Hidden means there is no earlier publication. The publishing steps test isHidden() and not
    // isVisible(), since isVisible() is also false while the window itself is not shown.
    checkboxIsUpdate->hide();
    checkboxIsPublishMarkdown = make(new QCheckBox(tr_("Publish/tranPublishAsMarkdown"), this), "checkboxIsPublishMarkdown");
    okButton = make(new QPushButton(tr_("Publish/tranPublishBtn"), this), "okButton");
    cancelButton = make(new QPushButton(tr_("Publish/tranCancel"), this), "cancelButton");
    auto *today = make(new QPushButton(tr_("Publish/tranPublishDateToday"), this), "tranPublishDateToday");
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes Qt draw a busy indicator without a percentage, as no step here
    // reports how far it has come.
    m_progress->setRange(0, 0);
    m_progress->hide();

    auto *form = new QFormLayout;
    form->addRow(lbPublishTo, lbPublishURL);
    form->addRow(tr_("Publish/tranPublishTitle"), tbTitle);
    form->addRow(tr_("Publish/tranPublishTags"), tbTokenTags);
    form->addRow(tr_("Publish/tranPublishCat"), outlineView);
    form->addRow(tr_("Publish/tranPublishCustomURL"), tbCustomURL);
    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(dpPublishDate);
    dateRow->addWidget(today);
    form->addRow(tr_("Publish/tranPublishDate"), dateRow);
    form->addRow(tr_("Publish/tranPublishStatus"), puStatus);
    form->addRow(tr_("Publish/tranPublishSummary"), tbSummary);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkboxIsOpenBlogURL);
    buttons->addStretch();
    buttons->addWidget(m_progress);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(checkboxIsUpdate);
    layout->addWidget(checkboxIsPublishMarkdown);
    layout->addLayout(buttons);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QMRPublishingToWordpressWindowController::okButtonAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRPublishingToWordpressWindowController::cancelButtonAction);
    connect(today, &QPushButton::clicked, this, [this] { dpPublishDate->setDateTime(QDateTime::currentDateTime()); });
    // The choice is written to the preferences as soon as it is toggled, so it stays changed even
    // if the user then cancels. doPublishTheDocument reads the preference, not the checkbox.
    connect(checkboxIsOpenBlogURL, &QCheckBox::toggled, this, [this](bool on) { prfs().setIsOpenBlogWhenPublished(on); });
    checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
}

QMRPublishingToWordpressWindowController::~QMRPublishingToWordpressWindowController() = default;

// Clears the old password before asking for the new one, so a failed keychain read leaves it empty
// and never pairs one service's password with another. The password must be in place before
// setupCategoriesData, whose request carries it.
void QMRPublishingToWordpressWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    m_password.clear();
    if (item) {
        const auto secret = item->secret();
        if (secret.error == velto::platform::KeychainResult::Error::None)
            m_password = secret.secret;
    }
    setupCategoriesData();
    enableButtons(true);
}

// Setting the same document again refreshes only the update section and does not refill the form
// from the document, though the fetched post may still overwrite fields. A null document reaches
// the base class and leaves the form as it is.
void QMRPublishingToWordpressWindowController::setDoc(QMRZNDocument *document)
{
    if (document && document == doc()) {
        setupUpdatePublishUI();
        return;
    }
    QMRBasePublishingWindowController::setDoc(document);
    if (document)
        setupDocumentData();
}

// The completion gets either a transport error with an empty response, or a decoded response with
// no error. A fault reported by the server counts as a response, so callers must check isFault
// too, as reportFailure does. Without a service the endpoint address is empty.
void QMRPublishingToWordpressWindowController::call(const QString &method, const QVariantList &params, CallCompletion completion)
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    const velto::platform::HttpRequest request = XmlRpcCodec::httpRequest(
        QUrl(item ? item->xmlrpc() : QString()), item ? item->url() : QString(), method, params);
    velto::platform::HttpClient::shared().send(
        request, this, [completion = std::move(completion)](const velto::platform::HttpResponse &response,
                                                            const std::optional<velto::platform::HttpError> &error) {
            if (error) {
                completion({}, error);
                return;
            }
            completion(XmlRpcCodec::decodeResponse(response.body), std::nullopt);
        });
}

void QMRPublishingToWordpressWindowController::setupCategoriesData()
{
    // Lowered before the request, so a post that arrives while the tree is empty only stores its
    // category names. The reply below then ticks them once the tree is built.
    m_isPostCategoriesReady = false;
    m_categories.clear();
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (!item)
        return;
    lbPublishTo->setText(item->name());
    lbPublishURL->setText(item->url());
    call(QStringLiteral("metaWeblog.getCategories"), {QString::number(item->blogId()), item->serviceKey(), m_password},
         [this](const XmlRpcCodec::Response &response, const std::optional<velto::platform::HttpError> &error) {
             if (reportFailure(response, error))
                 return;
             const QVariantList entries = response.value ? response.value->toList() : QVariantList();
             // Each category is placed once, under the first parent met; loops end there.
             QSet<qint64> placed;
             // Builds the tree from the flat list, one recursion per parent id. With entries 3
             // (parent 0) and 7 (parent 3), fill(root, 0) adds 3, and fill(node 3, 3) then adds 7
             // beneath it before the outer loop goes on.
             std::function<void(QStandardItem *, qint64)> fill = [&](QStandardItem *parent, qint64 parentId) {
                 for (const QVariant &entryValue : entries) {
                     const QVariantMap entry = entryValue.toMap();
                     if (entry.value(QStringLiteral("parentId")).toLongLong() != parentId)
                         continue;
                     const qint64 id = entry.value(QStringLiteral("categoryId")).toLongLong();
                     if (id > 0 && placed.contains(id))
                         continue;
                     QString name = entry.value(QStringLiteral("categoryName")).toString();
                     // The node's text is more than a label: it is compared with the post's
                     // categories and sent back as the category name. That is also why the node
                     // must not be editable.
                     if (name.isEmpty())
                         name = entry.value(QStringLiteral("description")).toString();
                     auto *node = new QStandardItem(name);
                     node->setCheckable(true);
                     node->setEditable(false);
                     parent->appendRow(node);
                     // A missing or unreadable id becomes 0. Such a node is shown but not
                     // descended into, because 0 is also the parent id of the top level and the
                     // recursion would start over from there.
                     if (id > 0) {
                         placed.insert(id);
                         fill(node, id);
                     }
                 }
             };
             fill(m_categories.invisibleRootItem(), 0);
             outlineView->expandAll();
             // Raised only after the tree is complete. If the post came first, its names are
             // waiting and are ticked now; otherwise fetchPublishedDocumentInfo does it when the
             // post arrives.
             m_isPostCategoriesReady = true;
             if (!m_postCategoriesInfo.isEmpty())
                 setupOutlineViewSelectedItems();
         });
}

// Matches by name, so two categories with the same name under different parents are both ticked.
// It only adds ticks and never clears one, so choices the user has already made remain.
void QMRPublishingToWordpressWindowController::setupOutlineViewSelectedItems()
{
    std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
        for (int row = 0; row < node->rowCount(); ++row) {
            QStandardItem *child = node->child(row);
            if (m_postCategoriesInfo.contains(child->text()))
                child->setCheckState(Qt::Checked);
            walk(child);
        }
    };
    walk(m_categories.invisibleRootItem());
}

// Walks depth first, a parent before its children. Only names are sent, so a name ticked in two
// places is listed once; a ticked child does not bring in its unticked parent.
QStringList QMRPublishingToWordpressWindowController::checkedCategories() const
{
    QStringList names;
    std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
        for (int row = 0; row < node->rowCount(); ++row) {
            QStandardItem *child = node->child(row);
            if (child->checkState() == Qt::Checked && !names.contains(child->text()))
                names.append(child->text());
            walk(child);
        }
    };
    walk(m_categories.invisibleRootItem());
    return names;
}

// Fills the form by precedence: a front matter title, date or tags win over what the document
// gives. The title starts as "untitled", which stays if neither getThePublishHTMLString nor the
// front matter replaces it.
void QMRPublishingToWordpressWindowController::setupDocumentData()
{
    QMRZNDocument *document = doc();
    if (!document)
        return;
    QString title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    m_images.publishHTML = getThePublishHTMLString(KindDefault, &title, &info);
    QDateTime date = document->documentCreateDate();
    QString tags;
    if (const auto &matter = yamlFrontMatter()) {
        if (!matter->title.isEmpty())
            title = matter->title;
        if (matter->date)
            date = *matter->date;
        if (matter->tags && !matter->tags->isEmpty())
            tags = matter->tags->join(QLatin1Char(','));
    }
    tbTitle->setText(title);
    dpPublishDate->setDateTime(date.isValid() ? date : QDateTime::currentDateTime());
    tbTokenTags->clear();
    tbSummary->clear();
    // Library categories and tags are used only if the front matter has no tags. Categories "work"
    // and tags "qt", "c" would give "work,qt,c", the comma-separated form postStruct splits again.
    if (!tags.isEmpty()) {
        tbTokenTags->setText(tags);
    } else if (document->isLibraryDocument()) {
        const QStringList names = document->libraryDocumentCats() + document->libraryDocumentTags();
        if (!names.isEmpty())
            tbTokenTags->setText(names.join(QLatin1Char(',')));
    }
    // Suggests an address made from the title, limited to 50 characters. For a post published
    // earlier, the slug the server returns replaces it.
    tbCustomURL->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(title, 50));
    // Must come before setupUpdatePublishUI, which ticks the box again when the last publication
    // was sent as Markdown.
    checkboxIsPublishMarkdown->setChecked(false);
    setupUpdatePublishUI();
}

// Derives the update section from the saved publication record. Without a record the checkbox
// stays hidden and a new post will be made; with one, updating is preselected and the published
// post is fetched.
void QMRPublishingToWordpressWindowController::setupUpdatePublishUI()
{
    // Dropped first so that addresses remembered for another document or service cannot be taken
    // for this one's images.
    m_images.documentAllPublishedMedia.clear();
    checkboxIsUpdate->hide();
    m_publishedUpdateData = publishUpdateData();
    if (!m_publishedUpdateData)
        return;
    checkboxIsUpdate->show();
    checkboxIsUpdate->setChecked(true);
    const auto when = m_publishedUpdateData->lastPublishDate();
    checkboxIsUpdate->setText(displayUpdateTitleStringByDate(when.value_or(QDateTime())));
    // The remembered pairs of local reference and remote address let an update reuse images
    // instead of uploading them again.
    if (const auto medias = m_publishedUpdateData->medias()) {
        for (auto it = medias->cbegin(); it != medias->cend(); ++it)
            m_images.documentAllPublishedMedia.insert(it.key(), it.value());
    }
    // Only the presence of the key counts, its value is not read. doPublishTheDocument therefore
    // removes the key when an update goes out as HTML.
    if (m_publishedUpdateData->others() && m_publishedUpdateData->others()->contains(QStringLiteral("isMarkdown")))
        checkboxIsPublishMarkdown->setChecked(true);
    fetchPublishedDocumentInfo();
}

// Asks the server for the post the record points to and overwrites form fields with the values it
// returned. A field the reply does not contain keeps its present value.
void QMRPublishingToWordpressWindowController::fetchPublishedDocumentInfo()
{
    // Emptied before the request, so a category list that arrives in the meantime cannot tick the
    // names of the previous post.
    m_postCategoriesInfo.clear();
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (!item || !m_publishedUpdateData || !m_publishedUpdateData->publishedUUID())
        return;
    call(QStringLiteral("metaWeblog.getPost"), {*m_publishedUpdateData->publishedUUID(), item->serviceKey(), m_password},
         [this](const XmlRpcCodec::Response &response, const std::optional<velto::platform::HttpError> &error) {
             if (reportFailure(response, error))
                 return;
             if (!response.value)
                 return;
             const QVariantMap post = response.value->toMap();
             m_postCategoriesInfo.clear();
             for (const QVariant &name : post.value(QStringLiteral("categories")).toList())
                 m_postCategoriesInfo.append(name.toString());
             if (m_isPostCategoriesReady)
                 setupOutlineViewSelectedItems();
             if (post.contains(QStringLiteral("date_created_gmt")))
                 dpPublishDate->setDateTime(post.value(QStringLiteral("date_created_gmt")).toDateTime().toLocalTime());
             // The slug may arrive percent-encoded; "caf%C3%A9" is shown as "café" so it can be
             // read and edited.
             if (post.contains(QStringLiteral("wp_slug")))
                 tbCustomURL->setText(QUrl::fromPercentEncoding(post.value(QStringLiteral("wp_slug")).toString().toUtf8()));
             // A library document keeps the title and tags setupDocumentData took from it. For
             // other documents the published values win.
             QMRZNDocument *document = doc();
             if (document && !document->isLibraryDocument()) {
                 if (post.contains(QStringLiteral("title")))
                     tbTitle->setText(post.value(QStringLiteral("title")).toString());
                 if (post.contains(QStringLiteral("mt_keywords")))
                     tbTokenTags->setText(post.value(QStringLiteral("mt_keywords")).toString());
             }
             if (post.contains(QStringLiteral("mt_excerpt")))
                 tbSummary->setText(post.value(QStringLiteral("mt_excerpt")).toString());
             // Only a draft changes the selection; with another status the combo box keeps what it
             // shows.
             if (post.value(QStringLiteral("post_status")).toString() == u"draft")
                 puStatus->setCurrentIndex(1);
         });
}

// Replaces a reference only where it is a destination, so the same text in prose stays. For local
// "a.png", "![x](a.png)" and "[r]: a.png" change, while "see a.png" and "](a.png2)" do not. The
// part before the reference is captured and put back; the part after it is only looked at, so a
// closing bracket or title survives.
QString QMRPublishingToWordpressWindowController::replaceMarkdownReference(const QString &markdown, const QString &local,
                                                                           const QString &remote)
{
    if (local.isEmpty())
        return markdown;
    // File names can hold characters with a meaning in patterns, such as the dot and brackets in
    // "a(1).png"; escaped, they match literally.
    const QString escaped = QRegularExpression::escape(local);
    QString out = markdown;
    // An image or link destination: ](L), ](<L>), ](L "title"); a reference definition; an
    // HTML src or href value.
    const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(\\]\\(\\s*<?)") + escaped + QStringLiteral("(?=>?(?:\\s|\\)))")),
        QRegularExpression(QStringLiteral("(^[ ]{0,3}\\[[^\\]\\n]+\\]:[ \\t]*<?)") + escaped + QStringLiteral("(?=>?(?:\\s|$))"),
                           QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral("(\\b(?:src|href)\\s*=\\s*[\"'])") + escaped + QStringLiteral("(?=[\"'])"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    // The address comes from the server: characters that would end a Markdown destination or an
    // HTML attribute value are percent-encoded, which names the same resource.
    QString replacement;
    replacement.reserve(remote.size());
    for (const QChar c : remote) {
        // A "(" (0x28) becomes "%28" and a space "%20". Encoding the backslash matters for the
        // replacement below too: there "\1" names a capture, so a backslash followed by a digit in
        // the address would be read as one.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringView(u"()<>\"'`\\").contains(c))
            replacement += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            replacement += c;
    }
    for (const QRegularExpression &pattern : patterns)
        out.replace(pattern, QStringLiteral("\\1") + replacement);
    return out;
}

// Changes the HTML and the Markdown together, because postStruct picks one of them only when the
// post is sent, by the state of the checkbox at that moment.
void QMRPublishingToWordpressWindowController::replaceLocalMediaToRemote(const QString &local, const QString &remote)
{
    m_images.replaceLocalMediaToRemote(local, remote);
    markdownStringForPublish() = replaceMarkdownReference(markdownStringForPublish(), local, remote);
}

void QMRPublishingToWordpressWindowController::okButtonAction()
{
    doPublishTheDocumentMedia();
}

// Only announces the cancellation; requests already sent are not aborted.
void QMRPublishingToWordpressWindowController::cancelButtonAction()
{
    postResult(11);
}

void QMRPublishingToWordpressWindowController::postResult(int tag)
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRPublishingToWordpressWindowControllerButtonClicked, this,
                                                              {{kTagKey, tag}});
}

// While publishing, OK is disabled so that a second run cannot start, and the progress bar shows.
// Cancel stays usable in both states.
void QMRPublishingToWordpressWindowController::enableButtons(bool enabled)
{
    okButton->setEnabled(enabled);
    cancelButton->setEnabled(true);
    m_progress->setVisible(!enabled);
}

// Goes through the document's media, reuses or uploads each image, and calls doPublishTheDocument
// once all replies are in. Any failed upload stops the post; an upload that merely returns no
// address leads to a question.
void QMRPublishingToWordpressWindowController::doPublishTheDocumentMedia()
{
    QMRMarkdownToHTMLInfo info;
    // The HTML is made anew on each attempt, so it does not start from the replacements of an
    // earlier one that failed. No title is asked for: the form's title, perhaps edited by now, is
    // what gets sent.
    m_images.publishHTML = getThePublishHTMLString(KindDefault, nullptr, &info);
    enableButtons(false);
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (!item) {
        enableButtons(true);
        return;
    }

    // Shared by the upload replies, which arrive after this function has returned, hence the
    // shared pointer. A later error overwrites an earlier one, so the user sees a single alert
    // however many uploads fail.
    struct Batch
    {
        std::optional<QString> error;
        QStringList withoutUrl;
    };
    auto batch = std::make_shared<Batch>();
    velto::platform::DispatchGroup group;
    int started = 0;
    QSet<QString> queued;
    const bool isUpdate = !checkboxIsUpdate->isHidden() && checkboxIsUpdate->isChecked();
    const QList<QVariantMap> medias = allMediasWithHtml(m_images.publishHTML, false);
    for (const QVariantMap &media : medias) {
        const QString reference = media.value(QStringLiteral("filenameEncoded")).toString();
        const QString path = media.value(QStringLiteral("path")).toString();
        // An update takes the remembered address and does not open the file. The match is by
        // reference alone; the image's contents are not compared.
        if (isUpdate && m_images.documentAllPublishedMedia.contains(reference)) {
            replaceLocalMediaToRemote(reference, m_images.documentAllPublishedMedia.value(reference).toString());
            continue;
        }
        // Other kinds of files are not uploaded; their references stay as they are and are not
        // listed in the question to the user.
        if (!PublishLocalImages::isImageFile(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // The loop goes on, so remaining images may still be uploaded, but the recorded error
            // keeps the post from being sent.
            batch->error = localizedString("The image %1 could not be read: %2").arg(reference, file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        // The generic type covers both an unknown extension and an empty answer, so the upload
        // always states a type.
        const QString type = qmr::string::theMIMETypeByPathExtension(QFileInfo(path).suffix())
                                 .value_or(QStringLiteral("application/octet-stream"));
        const QVariantMap mediaStruct{
            {QStringLiteral("name"), QFileInfo(path).fileName()},
            {QStringLiteral("type"), type.isEmpty() ? QStringLiteral("application/octet-stream") : type},
            {QStringLiteral("bits"), bytes},
            {QStringLiteral("overwrite"), true},
        };
        Q_UNUSED(queued);
        // Entered before the request is sent and left at the end of its reply whatever the
        // outcome. A branch that skipped leave() would keep the post from ever going out.
        group.enter();
        ++started;
        call(QStringLiteral("metaWeblog.newMediaObject"),
             {QString::number(item->blogId()), item->serviceKey(), m_password, mediaStruct},
             [this, group, batch, reference](const XmlRpcCodec::Response &response,
                                             const std::optional<velto::platform::HttpError> &error) mutable {
                 if (error) {
                     batch->error = error->description();
                 } else if (response.isFault) {
                     batch->error = response.faultString;
                 } else {
                     // A reply without an address is no error: the reference is collected and the
                     // user decides below. With an address, both texts are rewritten at once.
                     const QString url = response.value ? response.value->toMap().value(QStringLiteral("url")).toString() : QString();
                     if (url.isEmpty())
                         batch->withoutUrl.append(reference);
                     else
                         replaceLocalMediaToRemote(reference, url);
                 }
                 group.leave();
             });
    }
    // With no uploads to wait for, for instance no images or only reused ones, the post goes out
    // directly. A read error still takes the path below so that it is shown.
    if (started == 0 && !batch->error) {
        doPublishTheDocument();
        return;
    }
    // The sheet may be gone when the last upload ends, since Cancel works meanwhile; the guarded
    // pointer is then null and nothing more happens.
    QPointer<QMRPublishingToWordpressWindowController> self = this;
    group.notifyMain([self, batch] {
        if (!self)
            return;
        if (batch->error) {
            self->alertWithMessage(*batch->error);
            self->enableButtons(true);
            return;
        }
        // The question is asked only when no upload failed. Declining enables the form again and
        // sends no post.
        if (!batch->withoutUrl.isEmpty() && !self->confirmPublishAnyway(batch->withoutUrl)) {
            self->enableButtons(true);
            return;
        }
        self->doPublishTheDocument();
    });
}

QVariantMap QMRPublishingToWordpressWindowController::postStruct() const
{
    const QDateTime date = dpPublishDate->dateTime();
    const bool publish = puStatus->currentData().toInt() == 1;
    // The cast is needed because markdownStringForPublish is not const; the text is only read
    // here. Both candidates already hold the remote addresses when this runs after the uploads.
    QString description = checkboxIsPublishMarkdown->isChecked()
                              ? const_cast<QMRPublishingToWordpressWindowController *>(this)->markdownStringForPublish()
                              : m_images.publishHTML;
    QStringList tags;
    // Trims each tag and drops empty ones: "a, b ,,c" is sent as "a,b,c", and an empty field gives
    // no tags.
    for (const QString &tag : tbTokenTags->text().split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            tags.append(tag.trimmed());
    }
    return {
        {QStringLiteral("title"), tbTitle->text()},
        {QStringLiteral("mt_excerpt"), tbSummary->text()},
        {QStringLiteral("description"), description},
        {QStringLiteral("post_type"), QStringLiteral("post")},
        {QStringLiteral("dateCreated"), date},
        {QStringLiteral("date_created_gmt"), date},
        {QStringLiteral("post_status"), publish ? QStringLiteral("publish") : QStringLiteral("draft")},
        {QStringLiteral("categories"), QVariant(checkedCategories())},
        {QStringLiteral("mt_keywords"), tags.join(QLatin1Char(','))},
        {QStringLiteral("wp_slug"), tbCustomURL->text()},
    };
}

// Needs a service to be set; doPublishTheDocumentMedia returns early without one. Creates a post
// or edits the recorded one, then saves the record.
void QMRPublishingToWordpressWindowController::doPublishTheDocument()
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    const QVariantMap post = postStruct();
    const bool publish = post.value(QStringLiteral("post_status")).toString() == u"publish";
    // Editing needs a visible, ticked checkbox and a recorded post id. If one is missing, a new
    // post is made even though a record may exist.
    const bool isUpdate = !checkboxIsUpdate->isHidden() && checkboxIsUpdate->isChecked() && m_publishedUpdateData &&
                          m_publishedUpdateData->publishedUUID();
    const QString method = isUpdate ? QStringLiteral("metaWeblog.editPost") : QStringLiteral("metaWeblog.newPost");
    // The two methods differ in their first parameter: editPost takes the id of the post, newPost
    // the id of the blog.
    const QString first = isUpdate ? *m_publishedUpdateData->publishedUUID() : QString::number(item->blogId());
    call(method, {first, item->serviceKey(), m_password, post, publish},
         [this, isUpdate](const XmlRpcCodec::Response &response, const std::optional<velto::platform::HttpError> &error) {
             // Done before the checks, so after a failure the form is usable and the user can try
             // again.
             enableButtons(true);
             if (reportFailure(response, error))
                 return;
             if (!response.value)
                 return;
             const bool markdown = checkboxIsPublishMarkdown->isChecked();
             if (!isUpdate) {
                 const QString postId = response.value->toString().trimmed();
                 // An existing record is reused when the user unticked the update: it gets the new
                 // post's id, so later updates go to the new post and no longer to the old one.
                 auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
                 record->setMedias(m_images.documentAllPublishedMedia);
                 record->setPublishedUUID(postId);
                 if (markdown)
                     record->setOthers(QVariantMap{{QStringLiteral("isMarkdown"), true}});
                 savePublishUpdateData(record);
                 m_publishedUpdateData = record;
             } else if (m_publishedUpdateData) {
                 m_publishedUpdateData->setMedias(m_images.documentAllPublishedMedia);
                 // Starts from the stored values so that other keys survive; only the Markdown
                 // mark is added or removed.
                 QVariantMap others = m_publishedUpdateData->others().value_or(QVariantMap());
                 if (markdown)
                     others.insert(QStringLiteral("isMarkdown"), true);
                 else
                     others.remove(QStringLiteral("isMarkdown"));
                 m_publishedUpdateData->setOthers(others);
                 savePublishUpdateData(m_publishedUpdateData);
             }
             postResult(12);
             // Opens the blog's own address, not that of the new post, and only if the preference
             // asks for it.
             const QMRPublishingServiceItemPtr service = serviceItem();
             if (service && !service->url().isEmpty() && prfs().isOpenBlogWhenPublished())
                 openBlogURL(QUrl(service->url()));
         });
}

// The transport error is checked first, because the response is then just an empty default.
// Callers must stop when this returns true; the user has already been told.
bool QMRPublishingToWordpressWindowController::reportFailure(const XmlRpcCodec::Response &response,
                                                             const std::optional<velto::platform::HttpError> &error)
{
    if (error) {
        alertWithMessage(error->description());
        return true;
    }
    if (response.isFault) {
        alertWithMessage(response.faultString);
        return true;
    }
    return false;
}

// This and the two methods below are the sheet's contact with dialogs and the browser. They are
// virtual, so a subclass can answer in their place.
void QMRPublishingToWordpressWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRPublishingToWordpressWindowController::confirmPublishAnyway(const QStringList &references)
{
    return PublishLocalImages::confirmPublishAnyway(this, references);
}

void QMRPublishingToWordpressWindowController::openBlogURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
