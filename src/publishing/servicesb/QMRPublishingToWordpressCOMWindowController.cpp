/*
 * Publishes the document to a WordPress.com site through its REST API and keeps a tree of the
 * site's categories to tick. Two requests fill the sheet: setServiceItem starts the one for the
 * category list, and setDoc the one for the earlier post when there is a record. They may be
 * answered in either order, so m_isPostCategoriesReady and m_postCategoriesInfo let whichever
 * comes second tick the post's categories. On OK the HTML is rendered, local images are uploaded
 * in one request and their addresses put into the HTML, and then sendPost sends the fields. The
 * category nodes are shared by m_categoriesArray and m_rows, so a tick in the tree is what
 * postFields reads.
 */
#include "publishing/servicesb/QMRPublishingToWordpressCOMWindowController.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/signin/SignInHosts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::localizedString;

void QMRPublishingToWordpressCOMWindowController::registerSheet()
{
    // The category class is registered along with the sheet, so archives that hold category nodes
    // can be read back.
    QMRPublishWodpressCategoryItem::registerArchiveClass();
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToWordpressCOMWindowController"),
                                   {kQMRPublishingToWordpressCOMWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToWordpressCOMWindowController(parent); }});
}

QMRPublishingToWordpressCOMWindowController::QMRPublishingToWordpressCOMWindowController(QWidget *parent)
    : SignedInPublishSheet(QStringLiteral("QMRPublishingToWordpressCOMWindowController"),
                           kQMRPublishingToWordpressCOMWindowControllerButtonClicked, parent)
{
    outlineView = new QTreeWidget(this);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setHeaderHidden(true);
    tbTokenTags = new QLineEdit(this);
    tbTokenTags->setObjectName(QStringLiteral("tbTokenTags"));
    tbCustomURL = new QLineEdit(this);
    tbCustomURL->setObjectName(QStringLiteral("tbCustomURL"));
    puStatus = new QComboBox(this);
    puStatus->setObjectName(QStringLiteral("puStatus"));
    // Index 0 is published and index 1 is draft, with data 1 and 0. fetchPublishedDocumentInfo
    // selects by index and postFields reads the data, so the order and the data have to be changed
    // together.
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemPublished"), 1);
    puStatus->addItem(localizedString("Publish/tranPublishStatusMenuItemDraft"), 0);

    auto *form = new QFormLayout;
    form->addRow(m_form.lbPublishTo, m_form.lbPublishURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), m_form.tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTokenTags);
    form->addRow(localizedString("Publish/tranPublishCat"), outlineView);
    form->addRow(localizedString("Publish/tranPublishCustomURL"), tbCustomURL);
    // dateRow creates the date editor and stores it in dpPublishDate.
    form->addRow(localizedString("Publish/tranPublishDate"), publish_sheet::dateRow(this, &dpPublishDate));
    form->addRow(localizedString("Publish/tranPublishStatus"), puStatus);
    layOut(form);

    connect(m_form.okButton, &QPushButton::clicked, this, &QMRPublishingToWordpressCOMWindowController::okButtonAction);
    connect(m_form.cancelButton, &QPushButton::clicked, this, &QMRPublishingToWordpressCOMWindowController::cancelButtonAction);
    // Carries a tick from the row to its category node, where postFields looks for it. A row that
    // is not in m_rows yields a null item and is passed over.
    connect(outlineView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int) {
        if (const auto item = m_rows.value(row))
            item->isChecked = row->checkState(0) == Qt::Checked;
    });
}

QMRPublishingToWordpressCOMWindowController::~QMRPublishingToWordpressCOMWindowController() = default;

// Builds what the calls to the site share: the address under the blog's id and the bearer token.
// For blog 42 and "posts/new" the path is "/rest/v1.1/sites/42/posts/new". The method is left to
// the caller, and those that send data set POST themselves.
HttpRequest QMRPublishingToWordpressCOMWindowController::apiRequest(const QString &path, const QString &query) const
{
    const auto item = serviceItem();
    HttpRequest request;
    // The path goes in last because it may hold a percent-encoded post id, whose "%2" an arg()
    // after it would take for a place marker.
    std::optional<QUrl> url = signin_hosts::url(signin_hosts::kWordpressCom,
                                                QStringLiteral("/rest/v1.1/sites/%1/%2").arg(item ? item->blogId() : 0).arg(path));
    if (url && !query.isEmpty())
        url->setQuery(query);
    request.url = url.value_or(QUrl());
    request.setHeader("Authorization", "BEARER " + m_servicePassword.toUtf8());
    return request;
}

void QMRPublishingToWordpressCOMWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    // The base class goes first, because the categories request is built from the service item it
    // stores.
    SignedInPublishSheet::setServiceItem(item);
    setupCategoriesData();
}

void QMRPublishingToWordpressCOMWindowController::setDoc(QMRZNDocument *document)
{
    // The same document given again does not refill the sheet from the document; only the record
    // is loaded again, and the earlier post is fetched if there is one.
    if (document && document == doc()) {
        setupUpdatePublishUI();
        return;
    }
    QMRBasePublishingWindowController::setDoc(document);
    setupDocumentData();
}

void QMRPublishingToWordpressCOMWindowController::setupCategoriesData()
{
    // The old tree is emptied before anything else, so the categories of the previous blog are not
    // on show while the new list is on its way or after it fails.
    m_categoriesArray.clear();
    showCategoryTree();
    const auto item = serviceItem();
    if (!item)
        return;
    m_form.lbPublishTo->setText(item->name());
    m_form.lbPublishURL->setText(item->url());
    // This request has a context object of its own, so setting another service can drop it without
    // touching the requests that use the sheet as their context. Deleting a null pointer does
    // nothing, so the first call needs no test.
    delete m_categoriesRequest.data();
    auto *context = new QObject(this);
    m_categoriesRequest = context;
    HttpClient::shared().sendJson(apiRequest(QStringLiteral("categories/"), QStringLiteral("number=900")), context,
                                  [this, context](const QJsonDocument &json, const HttpResponse &,
                                                  const std::optional<HttpError> &failure) {
                                      // deleteLater and not delete, because this code is running
                                      // in the callback tied to that very object.
                                      context->deleteLater();
                                      if (failure) {
                                          alertWithTitle(localizedString("Fetch Categories Error:"), failure->description());
                                          return;
                                      }
                                      // An answer without a category list leaves the tree empty
                                      // and the ready flag as it was.
                                      if (!json.isObject() || !json.object().contains(QStringLiteral("categories")))
                                          return;
                                      m_categoriesArray = QMRPublishWodpressCategoryItem::treeFromCategories(
                                          json.object().value(QStringLiteral("categories")).toArray());
                                      // The post's categories may have arrived before this list.
                                      // They were then only stored, and are ticked now that there
                                      // are nodes to tick.
                                      m_isPostCategoriesReady = true;
                                      if (m_postCategoriesInfo)
                                          setupOutlineViewSelectedItems();
                                      showCategoryTree();
                                  });
}

// Rebuilds the rows from m_categoriesArray, taking the check marks from the nodes; ticks therefore
// survive a rebuild as long as the nodes do.
void QMRPublishingToWordpressCOMWindowController::showCategoryTree()
{
    // Filling a row would emit itemChanged for each text and check mark. The signals are held back
    // until the function returns.
    const QSignalBlocker blocker(outlineView);
    outlineView->clear();
    // clear() has deleted the rows, so the map has to be emptied with them or its keys would point
    // to freed objects.
    m_rows.clear();
    // Adds one level and calls itself for the children; a null parent makes top-level rows.
    std::function<void(QTreeWidgetItem *, const QList<QMRPublishWodpressCategoryItemPtr> &)> add =
        [&](QTreeWidgetItem *parent, const QList<QMRPublishWodpressCategoryItemPtr> &items) {
            for (const auto &item : items) {
                auto *row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(outlineView);
                row->setText(0, item->name);
                row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
                row->setCheckState(0, item->isChecked ? Qt::Checked : Qt::Unchecked);
                m_rows.insert(row, item);
                add(row, item->children);
            }
        };
    add(nullptr, m_categoriesArray);
    outlineView->expandAll();
}

// Changes the row and leaves the node to the itemChanged handler, so a tick set by code takes the
// same way as a click. A node without a row changes nothing.
void QMRPublishingToWordpressCOMWindowController::setCategoryChecked(const QMRPublishWodpressCategoryItemPtr &item, bool checked)
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.value() == item)
            it.key()->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Ticks the nodes whose name is among the post's categories, then redraws the tree. It only adds
// ticks: a category the user ticked before the answer stays ticked.
void QMRPublishingToWordpressCOMWindowController::setupOutlineViewSelectedItems()
{
    for (const auto &item : QMRPublishWodpressCategoryItem::allNodes(m_categoriesArray)) {
        if (m_postCategoriesInfo && m_postCategoriesInfo->contains(item->name))
            item->isChecked = true;
    }
    showCategoryTree();
}

// Fills the fields from the document, then hands over to setupUpdatePublishUI. If there is an
// earlier post, its values arrive later and replace these.
void QMRPublishingToWordpressCOMWindowController::setupDocumentData()
{
    m_form.checkboxIsOpenBlogURL->setChecked(prfs().isOpenBlogWhenPublished());
    if (!doc())
        return;
    const publish_sheet::DocumentFields fields = publish_sheet::documentFields(*this, KindWordpressCom);
    m_images.publishHTML = fields.html;
    m_form.tbTitle->setText(fields.title);
    dpPublishDate->setDateTime(fields.date);
    tbTokenTags->setText(fields.tags);
    // The suggested address part comes from the title, cut to at most 50 characters; the slug of
    // an earlier post replaces it.
    tbCustomURL->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(fields.title, 50));
    setupUpdatePublishUI();
}

void QMRPublishingToWordpressCOMWindowController::setupUpdatePublishUI()
{
    m_form.showUpdate(loadRecord());
    if (m_publishedUpdateData)
        fetchPublishedDocumentInfo();
}

// Reads the earlier post from the blog, so the sheet starts from its present state there,
// including changes made on the blog since the last publish.
void QMRPublishingToWordpressCOMWindowController::fetchPublishedDocumentInfo()
{
    // Forgotten before the request, so a category list that arrives in the meantime is not ticked
    // with the names of a post fetched earlier.
    m_postCategoriesInfo.reset();
    if (!serviceItem() || !m_publishedUpdateData || !m_publishedUpdateData->publishedUUID())
        return;
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(*m_publishedUpdateData->publishedUUID()));
    HttpClient::shared().sendJson(
        apiRequest(QStringLiteral("posts/%1").arg(id)), this,
        [this](const QJsonDocument &json, const HttpResponse &, const std::optional<HttpError> &failure) {
            if (failure) {
                alertWithTitle(QStringLiteral("Fetch Post Error:"), failure->description());
                return;
            }
            if (!json.isObject())
                return;
            const QJsonObject post = json.object();
            if (post.value(QStringLiteral("categories")).isObject()) {
                // The answer's categories are an object keyed by category name, so its keys are
                // the names that setupOutlineViewSelectedItems compares with the nodes.
                m_postCategoriesInfo = post.value(QStringLiteral("categories")).toObject().keys();
                // If the category list is not there yet, the names wait in m_postCategoriesInfo
                // and the list's own callback ticks them.
                if (m_isPostCategoriesReady)
                    setupOutlineViewSelectedItems();
            }
            QMRZNDocument *document = doc();
            // For a library document the title and tags stay those of the document; for others the
            // blog's values replace them. A post without tags leaves the tag field alone.
            if (document && !document->isLibraryDocument()) {
                const QStringList tagNames = post.value(QStringLiteral("tags")).toObject().keys();
                if (!tagNames.isEmpty())
                    tbTokenTags->setText(tagNames.join(QLatin1Char(',')));
                if (post.contains(QStringLiteral("title")))
                    m_form.tbTitle->setText(post.value(QStringLiteral("title")).toString());
            }
            // The date is turned into local time for the editor: 10:00 at offset +00:00 shows as
            // 12:00 on a machine two hours ahead. A date that cannot be parsed leaves the field
            // unchanged.
            const QDateTime date = QDateTime::fromString(post.value(QStringLiteral("date")).toString(), Qt::ISODate);
            if (date.isValid())
                dpPublishDate->setDateTime(date.toLocalTime());
            // The slug arrives percent-encoded and is shown readable: "caf%C3%A9" becomes "café".
            if (post.contains(QStringLiteral("slug")))
                tbCustomURL->setText(QUrl::fromPercentEncoding(post.value(QStringLiteral("slug")).toString().toUtf8()));
            // The sheet knows two states, so any status other than "publish", such as "pending",
            // selects draft.
            if (post.contains(QStringLiteral("status")) && post.value(QStringLiteral("status")).toString() != u"publish")
                puStatus->setCurrentIndex(1);
        });
}

// Gathers the form fields of the post from the sheet as it stands at the call. Ticked categories
// go as ids joined by commas, "12,7" for two of them, in tree order and with each id once.
QList<QPair<QString, QString>> QMRPublishingToWordpressCOMWindowController::postFields() const
{
    QStringList categories;
    for (const auto &item : QMRPublishWodpressCategoryItem::allNodes(m_categoriesArray)) {
        if (item->isChecked && !categories.contains(item->categoryId))
            categories.append(item->categoryId);
    }
    return {
        {QStringLiteral("title"), m_form.tbTitle->text()},
        {QStringLiteral("content"), m_images.publishHTML},
        {QStringLiteral("type"), QStringLiteral("post")},
        {QStringLiteral("date"), publish_sheet::dateWithOffset(dpPublishDate->dateTime())},
        {QStringLiteral("status"), puStatus->currentData().toInt() == 1 ? QStringLiteral("publish") : QStringLiteral("draft")},
        {QStringLiteral("categories"), categories.join(QLatin1Char(','))},
        {QStringLiteral("tags"), tbTokenTags->text()},
        {QStringLiteral("slug"), tbCustomURL->text()},
    };
}

void QMRPublishingToWordpressCOMWindowController::okButtonAction()
{
    if (m_form.isBusy() || !serviceItem())
        return;
    QMRMarkdownToHTMLInfo info;
    // Rendered anew on each click, so doPublishTheDocument begins with local image references
    // again and not with HTML in which an earlier attempt has already replaced some.
    m_images.publishHTML = getThePublishHTMLString(KindWordpressCom, nullptr, &info);
    doPublishTheDocument();
}

// Sorts the local images into those already on the blog and those to upload, sends the latter in
// one request, and calls sendPost when the HTML has its remote addresses. With nothing to upload,
// the post is sent at once.
void QMRPublishingToWordpressCOMWindowController::doPublishTheDocument()
{
    // What is needed to match an uploaded file with its place in the HTML. Entry i belongs to
    // entry i of parts, so both lists have to grow together.
    struct Queued
    {
        QString reference;
        QString fileName;
    };
    QList<Queued> queued;
    QList<HttpFormPart> parts;
    const bool isUpdate = m_form.isUpdate();
    for (const QVariantMap &media : allMediasWithHtml(m_images.publishHTML, false)) {
        const QString reference = media.value(QStringLiteral("filenameEncoded")).toString();
        // On an update, an image that the earlier publish uploaded keeps its known address and is
        // not sent again.
        if (isUpdate && m_images.documentAllPublishedMedia.contains(reference)) {
            m_images.replaceLocalMediaToRemote(reference, m_images.documentAllPublishedMedia.value(reference).toString());
            continue;
        }
        const QString path = media.value(QStringLiteral("path")).toString();
        QFile file(path);
        // A file that cannot be opened enters neither list, which keeps their positions in step.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QFileInfo info(path);
        // The brackets in "media[]" let one request carry several files under the same name. An
        // unknown suffix falls back to the general binary type.
        parts.append({QStringLiteral("media[]"), file.readAll(), info.fileName(),
                      qmr::string::theMIMETypeByPathExtension(info.suffix())
                          .value_or(QStringLiteral("application/octet-stream"))
                          .toUtf8()});
        queued.append({reference, info.fileName()});
    }
    // Set before both ways out of this function; the failure branch below and the answer in
    // sendPost clear it.
    m_form.setBusy(true);
    if (queued.isEmpty()) {
        sendPost();
        return;
    }
    HttpRequest request = apiRequest(QStringLiteral("media/new"));
    request.method = "POST";
    request.followRedirects = false;
    request.body = velto::platform::HttpBody::multipart(parts);
    // The list is captured by value, because the local one is gone when the answer comes.
    HttpClient::shared().sendJson(request, this, [this, queued](const QJsonDocument &json, const HttpResponse &,
                                                                const std::optional<HttpError> &failure) {
        QStringList names;
        for (const Queued &item : queued)
            names.append(item.fileName);
        const QJsonArray media = json.object().value(QStringLiteral("media")).toArray();
        QString error;
        if (failure)
            error = failure->description();
        else if (json.object().contains(QStringLiteral("errors")) || media.size() < queued.size())
            // Pairing a shorter answer by position would give images each other's addresses.
            error = localizedString("Not every image was uploaded: %1").arg(names.join(QStringLiteral(", ")));
        // The publish stops here, before a post exists. With 3 files queued and 2 media in the
        // answer, the message names all 3 and sendPost is not called.
        if (!error.isEmpty()) {
            m_form.setBusy(false);
            alertWithTitle(localizedString("Error:"), error);
            return;
        }
        // The answer lists the media in the order they were sent, so media 0 belongs to queued
        // entry 0. An entry without an address or a reference is passed over.
        for (qsizetype i = 0; i < queued.size(); ++i) {
            const QString url = media.at(i).toObject().value(QStringLiteral("URL")).toString();
            if (!url.isEmpty() && !queued.at(i).reference.isEmpty())
                m_images.replaceLocalMediaToRemote(queued.at(i).reference, url);
        }
        sendPost();
    });
}

// Sends the post itself, and has to run after the image addresses are in the HTML, because
// postFields takes the text from m_images.publishHTML.
void QMRPublishingToWordpressCOMWindowController::sendPost()
{
    const bool isUpdate = m_form.isUpdate() && m_publishedUpdateData && m_publishedUpdateData->publishedUUID();
    // A new post and an update both use POST; the path alone tells them apart, "posts/new" or
    // "posts/" with the encoded id.
    HttpRequest request = apiRequest(
        isUpdate ? QStringLiteral("posts/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(*m_publishedUpdateData->publishedUUID())))
                 : QStringLiteral("posts/new"));
    request.method = "POST";
    request.body = velto::platform::HttpBody::form(postFields());
    HttpClient::shared().sendJson(request, this, [this](const QJsonDocument &json, const HttpResponse &,
                                                        const std::optional<HttpError> &failure) {
        m_form.setBusy(false);
        if (failure) {
            alertWithTitle(localizedString("Error:"), failure->description());
            return;
        }
        const QString postId = publish_sheet::idText(json.object().value(QStringLiteral("ID")));
        if (!postId.isEmpty()) {
            // An existing record is updated in place. Title, tags and status are not stored here,
            // since fetchPublishedDocumentInfo reads them from the blog the next time.
            auto record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
            record->setMedias(m_images.documentAllPublishedMedia);
            record->setPublishedUUID(postId);
            savePublishUpdateData(record);
            m_publishedUpdateData = record;
        }
        // Reached without an id in the answer too; in that case no record is saved, but the
        // publish still counts as done.
        postResult(12);
        openBlogIfWanted();
    });
}

// The publish record stays as it was, because only the answer in sendPost writes it.
void QMRPublishingToWordpressCOMWindowController::cancelButtonAction()
{
    postResult(11);
}

