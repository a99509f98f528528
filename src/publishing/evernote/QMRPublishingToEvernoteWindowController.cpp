/*
 * Drives the sheet that publishes a document as an Evernote note. Showing a document fills the
 * fields, loads the notebook list and, for a document published before, fetches its earlier note.
 * Publishing then runs in stages: btnOKAction renders the HTML and loads it into a web page, a
 * timer polls that page's script for converted HTML, data images are saved as files, and
 * doPublishToEvernote swaps media for resource tags and sends the note. m_publishHTML is rewritten
 * in place along the way, so the order matters. m_conversion and the store comparisons in the
 * reply handlers discard answers that belong to an earlier run.
 */
#include "publishing/evernote/QMRPublishingToEvernoteWindowController.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/ExportPageLoader.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/IcuRegex.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "publishing/EvernoteSession.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/evernote/EnmlBuilder.h"
#include "publishing/evernote/EvernoteNoteStore.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>

using velto::platform::IcuRegex;
using velto::platform::localizedString;

namespace {

std::function<void()> &saveServicesHook()
{
    static std::function<void()> hook;
    return hook;
}

const IcuRegex &imageTagPattern()
{
    // Group 1 is the whole tag and group 2 the text between the quotes of src, in single or double
    // quotes. For an img tag with class="a" src="x.png", group 2 is x.png. Callers use the two
    // ranges to replace either the tag or only its source.
    static const IcuRegex pattern(QStringLiteral("(<img\\s[\\s\\S]*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
                                  IcuRegex::CaseInsensitive);
    return pattern;
}

// The value of the first style attribute of an image tag; empty when it has none.
QString imageStyle(const QString &html)
{
    static const IcuRegex pattern(QStringLiteral("<img\\s[\\s\\S]*?style=\"(.*?)\"[\\s\\S]*?>"), IcuRegex::CaseInsensitive);
    const auto match = pattern.firstMatch(html);
    return match ? match->captured(html, 1) : QString();
}

// The MIME type of a file by its extension; empty when the extension names no known type.
QString mimeTypeForPath(const QString &path)
{
    static const QMimeDatabase database;
    // MatchExtension judges by the file name alone and does not open the file. An unknown
    // extension yields the database's default type, which is turned into an empty string here so
    // that the resource's mime stays unset.
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.name();
}

QString hexHash(const QByteArray &hash)
{
    return QString::fromLatin1(hash.toHex());
}

} // namespace

void QMRPublishingToEvernoteWindowController::registerSheet()
{
    PublishCommands::registerSheet(QStringLiteral("QMRPublishingToEvernoteWindowController"),
                                   {kQMRPublishingToEvernoteWindowControllerButtonClicked,
                                    [](QWidget *parent) { return new QMRPublishingToEvernoteWindowController(parent); }});
}

void QMRPublishingToEvernoteWindowController::setSaveServicesHook(std::function<void()> hook)
{
    saveServicesHook() = std::move(hook);
}

QMRPublishingToEvernoteWindowController::QMRPublishingToEvernoteWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent)
{
    setObjectName(QStringLiteral("QMRPublishingToEvernoteWindowController"));
    auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbBlogName = make(new QLabel(this), "lbBlogName");
    lbBlogURL = make(new QLabel(this), "lbBlogURL");
    tbTitle = make(new QLineEdit(this), "tbTitle");
    tbTags = make(new QLineEdit(this), "tbTags");
    tbTags->setPlaceholderText(localizedString("tag, tag"));
    puNotebook = make(new QComboBox(this), "puNotebook");
    refreshNotebookButton = make(new QPushButton(localizedString("Refresh"), this), "refreshNotebookButton");
    progressIndicator = make(new QProgressBar(this), "progressIndicator");
    progressIndicatorGetNotebook = make(new QProgressBar(this), "progressIndicatorGetNotebook");
    for (QProgressBar *bar : {progressIndicator, progressIndicatorGetNotebook}) {
        bar->setRange(0, 0); // indeterminate
        bar->setMaximumWidth(60);
        bar->hide();
    }
    checkboxIsUpdate = make(new QCheckBox(this), "checkboxIsUpdate");
    checkboxIsUpdate->hide();
    checkboxIsPublishWithAttachments =
        make(new QCheckBox(localizedString("Publish/tranWithAttachment"), this), "checkboxIsPublishWithAttachments");
    tranEvernoteErrorNote = make(new QLabel(localizedString("Publish/tranEvernoteErrorNote"), this), "tranEvernoteErrorNote");
    tranEvernoteErrorNote->setWordWrap(true);
    okButton = make(new QPushButton(localizedString("Publish/tranPublishBtn"), this), "okButton");
    cancelButton = make(new QPushButton(localizedString("Publish/tranCancel"), this), "cancelButton");

    auto *form = new QFormLayout;
    form->addRow(lbBlogName, lbBlogURL);
    form->addRow(localizedString("Publish/tranPublishTitle"), tbTitle);
    form->addRow(localizedString("Publish/tranPublishTags"), tbTags);
    auto *notebookRow = new QHBoxLayout;
    notebookRow->addWidget(puNotebook, 1);
    notebookRow->addWidget(progressIndicatorGetNotebook);
    notebookRow->addWidget(refreshNotebookButton);
    form->addRow(localizedString("Publish/tranEvernoteNotebook"), notebookRow);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkboxIsPublishWithAttachments);
    buttons->addStretch();
    buttons->addWidget(progressIndicator);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(checkboxIsUpdate);
    layout->addWidget(tranEvernoteErrorNote);
    layout->addLayout(buttons);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QMRPublishingToEvernoteWindowController::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRPublishingToEvernoteWindowController::btnCancelAction);
    connect(refreshNotebookButton, &QPushButton::clicked, this, &QMRPublishingToEvernoteWindowController::refrechNotebookDataAction);
    // activated and, below, clicked fire for the user's own actions only. setCurrentIndex and
    // setChecked in this class therefore fill the controls without saving a choice or a
    // preference.
    connect(puNotebook, &QComboBox::activated, this, &QMRPublishingToEvernoteWindowController::notbookSelectedDidChangeAction);
    connect(checkboxIsPublishWithAttachments, &QCheckBox::clicked, this,
            &QMRPublishingToEvernoteWindowController::checkboxIsPublishWithAttachmentsAction);

    // The window is built: what windowDidLoad does.
    m_isAwaked = true;
}

QMRPublishingToEvernoteWindowController::~QMRPublishingToEvernoteWindowController()
{
    stopConversion();
}

// Only the pointer is kept, so the driver has to outlive the sheet. It is read once, when the
// first loaded page creates the poll timer; a driver set after that has no effect.
void QMRPublishingToEvernoteWindowController::setTimerDriver(velto::platform::TimerDriver &driver)
{
    m_timerDriver = &driver;
}

void QMRPublishingToEvernoteWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    if (m_isAwaked)
        enableButtons(true);
}

void QMRPublishingToEvernoteWindowController::setDoc(QMRZNDocument *document)
{
    // Compared before m_shownDoc is updated. Showing the same document again gives false, which
    // tells setupDataWithClearInput not to refill the title and tags from the document.
    const bool differs = document != m_shownDoc.data();
    QMRBasePublishingWindowController::setDoc(document);
    m_shownDoc = document;
    checkboxIsPublishWithAttachments->setChecked(prfs().isPublishToEvernoteWithAttachments());
    if (m_isAwaked && document)
        setupDataWithClearInput(differs);
}

EvernoteSession *QMRPublishingToEvernoteWindowController::session() const
{
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (!item)
        return nullptr;
    // Every service type other than Evernote uses the China session, so a new type would land
    // there too.
    return item->serviceType() == QMRPublishingServiceItem::Evernote ? EvernoteSession::evernoteUSSession()
                                                                     : EvernoteSession::evernoteChinaSession();
}

EvernoteNoteStore *QMRPublishingToEvernoteWindowController::makeNoteStore(QString *error)
{
    // The sheet is the parent, so its stores are destroyed with it and their completions, which
    // capture this, cannot run afterwards.
    return EvernoteNoteStore::forSession(session(), this, error);
}

void QMRPublishingToEvernoteWindowController::setupDataWithClearInput(bool clearInput)
{
    QString title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    m_publishHTML = getThePublishHTMLString(KindNote, &title, &info);
    QString tags;
    if (const auto &matter = yamlFrontMatter()) {
        if (!matter->title.isEmpty())
            title = matter->title;
        if (matter->tags && !matter->tags->isEmpty())
            tags = matter->tags->join(QLatin1Char(','));
    }
    // Library categories and tags are only a fallback: front matter tags, when there are some,
    // replace them completely. Categories a, b and the tag c give "a,b,c".
    if (tags.isEmpty() && doc() && doc()->isLibraryDocument()) {
        const QStringList names = doc()->libraryDocumentCats() + doc()->libraryDocumentTags();
        tags = names.join(QLatin1Char(','));
    }
    if (clearInput) {
        tbTags->clear();
        if (!tags.isEmpty())
            tbTags->setText(tags);
        tbTitle->setText(title);
    }
    const QMRPublishingServiceItemPtr item = serviceItem();
    lbBlogName->setText(item ? item->name() : QString());
    lbBlogURL->setText(item ? item->url() : QString());
    // Loading notebooks costs a request, so showing the same document again reloads them only if
    // the service type changed. It has to run before setupUpdatePublishUI, which uses the store
    // made here; replies to a store that has been replaced are ignored.
    if (item && (clearInput || item->serviceType() != m_currentServiceType)) {
        m_currentServiceType = item->serviceType();
        setupNotebookData();
    }
    setupUpdatePublishUI();
}

void QMRPublishingToEvernoteWindowController::refrechNotebookDataAction()
{
    setupNotebookData();
}

void QMRPublishingToEvernoteWindowController::setupNotebookData()
{
    puNotebook->clear();
    m_notebookList.clear();
    if (!serviceItem())
        return;
    if (m_noteStore)
        m_noteStore->deleteLater();
    QString error;
    m_noteStore = makeNoteStore(&error);
    if (!m_noteStore) {
        alertWithMessage(error);
        return;
    }
    progressIndicatorGetNotebook->show();
    m_noteStore->listNotebooks([this, store = m_noteStore](const EdamCodec::Result<QList<edam::Notebook>> &result) {
        if (store != m_noteStore)
            return; // a newer load replaced this one
        progressIndicatorGetNotebook->hide();
        if (const auto *error = std::get_if<edam::Error>(&result)) {
            handleError(*error);
            return;
        }
        QList<edam::Notebook> notebooks = std::get<QList<edam::Notebook>>(result);
        std::stable_sort(notebooks.begin(), notebooks.end(), [](const edam::Notebook &a, const edam::Notebook &b) {
            return a.name.value_or(QString()) < b.name.value_or(QString());
        });
        // The list and the combo box are filled in the same order: an index in puNotebook is used
        // directly as an index in m_notebookList, both when a choice is saved and when the note is
        // sent.
        m_notebookList = notebooks;
        m_fillingNotebooks = true;
        for (const edam::Notebook &notebook : std::as_const(m_notebookList))
            puNotebook->addItem(notebook.name.value_or(QString()));
        m_fillingNotebooks = false;
        setupCategoriesState();
    });
}

void QMRPublishingToEvernoteWindowController::setupCategoriesState()
{
    // The notebook list and the earlier note come from separate requests and may arrive in either
    // order. Both completions call this method: with no list yet it does nothing, and once the
    // list is there the later call settles the selection.
    if (m_notebookList.isEmpty())
        return;
    // The notebook of the earlier note wins over the one last chosen for the service. If the
    // wanted one is not in the list, index 0 stays, without trying the other.
    const QString wanted = m_updateNote && m_updateNote->notebookGuid ? *m_updateNote->notebookGuid
                                                                      : (serviceItem() ? serviceItem()->exString1() : QString());
    int index = 0;
    for (int i = 0; i < m_notebookList.size(); ++i) {
        if (m_notebookList.at(i).guid.value_or(QString()) == wanted) {
            index = i;
            break;
        }
    }
    puNotebook->setCurrentIndex(index);
}

void QMRPublishingToEvernoteWindowController::notbookSelectedDidChangeAction()
{
    const int index = puNotebook->currentIndex();
    const QMRPublishingServiceItemPtr item = serviceItem();
    if (m_fillingNotebooks || !item || index < 0 || index >= m_notebookList.size())
        return;
    item->setExString1(m_notebookList.at(index).guid.value_or(QString()));
    if (saveServicesHook())
        saveServicesHook()();
}

void QMRPublishingToEvernoteWindowController::checkboxIsPublishWithAttachmentsAction()
{
    prfs().setIsPublishToEvernoteWithAttachments(checkboxIsPublishWithAttachments->isChecked());
}

void QMRPublishingToEvernoteWindowController::setupUpdatePublishUI()
{
    // Cleared before anything is fetched: m_updateNote is what lets doPublishToEvernote update
    // instead of create, so one left over from the previous document would be overwritten with
    // this document's text.
    m_updateNote.reset();
    m_documentAllPublishedMedia.clear();
    checkboxIsUpdate->hide();
    m_publishedUpdateData = publishUpdateData();
    if (!m_publishedUpdateData)
        return;
    checkboxIsUpdate->show();
    checkboxIsUpdate->setChecked(true);
    checkboxIsUpdate->setText(displayUpdateTitleStringByDate(m_publishedUpdateData->lastPublishDate().value_or(QDateTime())));
    m_documentAllPublishedMedia = m_publishedUpdateData->medias().value_or(QVariantMap());
    const QString guid = m_publishedUpdateData->publishedUUID().value_or(QString());
    if (guid.isEmpty())
        return;
    // The null error pointer keeps this attempt silent; setupNotebookData already alerts when no
    // store can be made.
    QPointer<EvernoteNoteStore> store = m_noteStore ? m_noteStore.data() : makeNoteStore(nullptr);
    if (!store)
        return;
    if (!m_noteStore)
        m_noteStore = store;
    // Failures are not shown: without the previous note the publish creates a new one.
    store->getNote(guid, false, false, false, false, [this, store](const EdamCodec::Result<edam::Note> &result) {
        // The four false arguments leave out the note's text and the resource bodies. Neither is
        // needed: an update sends new text, and unchanged resources are recognised by their hash.
        if (store != m_noteStore || !std::holds_alternative<edam::Note>(result))
            return;
        m_updateNote = std::get<edam::Note>(result);
        if (m_updateNote->title && !m_updateNote->title->isEmpty())
            tbTitle->setText(*m_updateNote->title);
        setupCategoriesState();
    });
    store->getNoteTagNames(guid, [this, store](const EdamCodec::Result<QStringList> &result) {
        if (store != m_noteStore || !std::holds_alternative<QStringList>(result))
            return;
        tbTags->setText(std::get<QStringList>(result).join(QLatin1Char(',')));
    });
}

void QMRPublishingToEvernoteWindowController::btnOKAction()
{
    // The OK button's enabled state doubles as the flag for a running publish; pageDidFinishLoad
    // reads it too.
    if (!okButton->isEnabled())
        return;
    if (tbTitle->text().trimmed().isEmpty()) {
        alertWithMessage(localizedString("Please fill Title!"));
        return;
    }
    QMRZNDocument *document = doc();
    if (!document)
        return;
    QMRMarkdownToHTMLInfo info;
    // Rendered afresh on each click, because an earlier attempt has rewritten m_publishHTML in
    // place with media tags. The title pointer is null as the title comes from the field.
    m_publishHTML = getThePublishHTMLString(KindNote, nullptr, &info);
    enableButtons(false);

    stopConversion();
    // A script answer still on its way from the previous run carries the old number and is dropped
    // in doFetchEvernoteEnmlHtml.
    ++m_conversion;
    // A working folder of this conversion only: another sheet converting at the same time has
    // its own.
    const QString caches = QDir(QMRData::applicationCacheDirURL().toLocalFile()).filePath(QStringLiteral("evernote"));
    QDir().mkpath(caches);
    // Assigning the new object destroys the previous one, which deletes its folder with the files
    // in it. The saved image paths point into that folder, so the list is emptied with it.
    m_workingFolder = std::make_unique<QTemporaryDir>(QDir(caches).filePath(QStringLiteral("XXXXXX")));
    m_savedImages.clear();

    QString page = document->evernotePreviewTemplateHtmlWithString(m_publishHTML, info);
    // The page comes from memory; its scripts reach the preview assets through the localfile
    // scheme's assets host rather than by file path.
    const QString assets = QMRDataPreviewAssets::assetsFolderPath();
    // The URL of a made-up asset named x, less its last character, gives the base address with its
    // closing slash. The replacement below therefore drops the slash after the folder path, and
    // touches paths only where they directly follow a double quote.
    QString assetsURL = QMRWKURLSchemeHandler::assetURLString(QStringLiteral("x"));
    assetsURL.chop(1);
    page.replace(QStringLiteral("\"%1/").arg(assets), QStringLiteral("\"%1").arg(assetsURL));
    // The loader is kept for later publishes and connected once. A connection per click would run
    // pageDidFinishLoad several times for one load.
    if (!m_evernoteWebView) {
        m_evernoteWebView = new ExportPageLoader(this);
        connect(m_evernoteWebView, &ExportPageLoader::loaded, this, [this](bool) { pageDidFinishLoad(); });
    }
    m_evernoteWebView->load(page, document->previewMarkdownBaseURL());
}

bool QMRPublishingToEvernoteWindowController::isConverting() const
{
    return m_evernoteGetEnmlTimer && m_evernoteGetEnmlTimer->isActive();
}

QString QMRPublishingToEvernoteWindowController::workingFolder() const
{
    return m_workingFolder && m_workingFolder->isValid() ? m_workingFolder->path() : QString();
}

void QMRPublishingToEvernoteWindowController::stopConversion()
{
    if (m_evernoteGetEnmlTimer)
        m_evernoteGetEnmlTimer->stop();
    // With the flag down, the callback of a call already made returns without touching the HTML,
    // and the first poll of a new run is free to call the page.
    m_callPending = false;
}

void QMRPublishingToEvernoteWindowController::pageDidFinishLoad()
{
    if (okButton->isEnabled())
        return; // no publish waits for this page
    stopConversion();
    m_evernoteTimerTime = 0;
    if (!m_evernoteGetEnmlTimer)
        m_evernoteGetEnmlTimer = std::make_unique<velto::platform::Timer>(
            m_timerDriver ? *m_timerDriver : velto::platform::TimerDriver::mainLoop());
    m_evernoteGetEnmlTimer->start(kPollIntervalMs, true, [this] { doFetchEvernoteEnmlHtml(); });
}

void QMRPublishingToEvernoteWindowController::doFetchEvernoteEnmlHtml()
{
    // Every tick counts, including those skipped because a call is pending. A script that does not
    // answer therefore cannot hold up the publish for good: after kMaxPolls ticks the fallback
    // below runs.
    const int n = m_evernoteTimerTime++;
    if (n < kMaxPolls) {
        if (m_callPending || !m_evernoteWebView)
            return; // the page has not answered the previous call yet
        m_callPending = true;
        const quint64 conversion = m_conversion;
        // The typeof test gives an empty string while the page has not defined the function yet.
        // Empty means not ready, so the next tick asks again.
        m_evernoteWebView->page()->runJavaScript(
            QStringLiteral("(typeof theVeltoToEvernoteHtmlString === 'function') ? theVeltoToEvernoteHtmlString('key') : ''"),
            [this, conversion, alive = QPointer<QMRPublishingToEvernoteWindowController>(this)](const QVariant &value) {
                // Both checks are needed: m_callPending catches a run that was stopped, the number
                // catches one that was stopped and restarted, where the new run may have raised
                // the flag again. The QPointer is tested first because the other two read members.
                if (!alive || conversion != m_conversion || !m_callPending)
                    return;
                m_callPending = false;
                const QString html = value.toString();
                if (html.isEmpty())
                    return;
                takeConvertedHtml(html);
            });
        return;
    }
    // The page never answered: send the HTML as rendered, without classes and ids.
    m_publishHTML = clearEvernoteUnsupportedHTMLAttr(m_publishHTML, 1);
    m_publishHTML = clearEvernoteUnsupportedHTMLAttr(m_publishHTML, 2);
    stopConversion();
    doPublishToEvernote();
}

void QMRPublishingToEvernoteWindowController::takeConvertedHtml(const QString &html)
{
    stopConversion();
    m_publishHTML = html;
    const qsizetype body = m_publishHTML.indexOf(QLatin1String("<body>"));
    if (body >= 0)
        m_publishHTML.remove(0, body + 6);
    // Only the last 20 characters are searched, so the text of an earlier closing body tag in the
    // content is left alone. The closing body and html tags take 14 characters, which leaves room
    // for 6 more, such as line breaks. Shorter HTML is skipped because the start index would be
    // negative, which Qt counts from the end.
    if (m_publishHTML.size() >= 20) {
        const qsizetype end = m_publishHTML.indexOf(QLatin1String("</body>"), m_publishHTML.size() - 20);
        if (end >= 0)
            m_publishHTML.truncate(end);
    }
    savePublishContentBase64ImgToDisk();
    m_publishHTML.replace(QStringLiteral("velto_evernote_space_indent"), QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
    doPublishToEvernote();
}

// Moves images embedded as data URLs into files of the working folder and points their tags there.
// Ranges are collected first and the HTML is edited afterwards, because each match refers to the
// text as it was. Files are numbered from 101: a first source starting with data:image/png;base64,
// becomes 101.png. Images with ordinary addresses are left alone and take no number.
void QMRPublishingToEvernoteWindowController::savePublishContentBase64ImgToDisk()
{
    m_savedImages.clear();
    const QString folder = workingFolder();
    int counter = 100;
    struct Replacement
    {
        velto::platform::TextRange tag;
        velto::platform::TextRange source;
        QString path;
    };
    QList<Replacement> replacements;
    for (const auto &match : imageTagPattern().matches(m_publishHTML)) {
        const QString source = match.captured(m_publishHTML, 2);
        const qsizetype comma = source.indexOf(QLatin1Char(','));
        if (!source.startsWith(QLatin1String("data:image")) || comma < 0)
            continue;
        const QString header = source.left(comma);
        const QByteArray payload = source.mid(comma + 1).toUtf8();
        std::optional<QByteArray> bytes;
        // Without the base64 mark the data is percent-encoded text, as is common for SVG, where
        // %3Csvg decodes to the start of the svg tag.
        if (header.endsWith(QLatin1String(";base64")))
            bytes = velto::platform::Base64::decode(payload, velto::platform::Base64::Decoding::IgnoreUnknownCharacters);
        else
            bytes = QByteArray::fromPercentEncoding(payload);
        const QString ext = header.contains(QLatin1String("png"))   ? QStringLiteral("png")
                            : header.contains(QLatin1String("gif")) ? QStringLiteral("gif")
                            : header.contains(QLatin1String("svg")) ? QStringLiteral("svg")
                                                                    : QStringLiteral("jpg");
        ++counter;
        QString path;
        if (bytes && !bytes->isEmpty() && !folder.isEmpty()) {
            path = QDir(folder).filePath(QStringLiteral("%1.%2").arg(counter).arg(ext));
            if (!velto::platform::Files::writeAtomically(path, *bytes))
                path.clear();
        }
        replacements.append({match.range(1), match.range(2), path});
        m_savedImages.append({path, source});
    }
    // Back to front, so earlier ranges stay where they are. An image whose data could not be
    // decoded is dropped: it would reach the note as a broken reference.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        if (it->path.isEmpty())
            m_publishHTML.remove(it->tag.location, it->tag.length);
        else
            m_publishHTML.replace(it->source.location, it->source.length, it->path.toHtmlEscaped());
    }
}

QString QMRPublishingToEvernoteWindowController::clearEvernoteUnsupportedHTMLAttr(const QString &html, int kind)
{
    const QString attribute = kind == 2 ? QStringLiteral("id") : QStringLiteral("class");
    const IcuRegex pattern(QStringLiteral("(<[a-zA-Z]{1,10}\\s[\\s\\S]*?(%1\\s*?=\\s*?['\"](.*?)['\"])[\\s\\S]*?>)+?").arg(attribute),
                           IcuRegex::CaseInsensitive);
    QString result = html;
    // Matches hold positions in the untouched input, while result shrinks with each removal, so
    // every later position moves left by what is gone. With a p tag holding class="a" directly
    // followed by a b tag holding class="b", the first attribute is 9 characters at 3 and the
    // second starts at 16 in the input, which is 16 - 9 = 7 in result.
    qsizetype removed = 0;
    for (const auto &match : pattern.matches(html)) {
        const velto::platform::TextRange range = match.range(2);
        if (!range.isFound())
            continue;
        result.remove(range.location - removed, range.length);
        removed += range.length;
    }
    return result;
}

QString QMRPublishingToEvernoteWindowController::mediaTagWithDataHash(const QByteArray &hash, const QString &mime, const QString &style)
{
    return EnmlBuilder::mediaTagWithDataHash(hash, mime, style);
}

void QMRPublishingToEvernoteWindowController::doPublishToEvernote()
{
    QString title = tbTitle->text().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("untitled");
    // An update needs both the earlier note and the ticked box. While the getNote reply is still
    // on its way, a publish creates a new note.
    const bool isUpdate = m_updateNote.has_value() && checkboxIsUpdate->isChecked();
    QHash<QString, edam::Resource> existing;
    if (isUpdate) {
        for (const edam::Resource &resource : m_updateNote->resources.value_or(QList<edam::Resource>())) {
            if (resource.data && resource.data->bodyHash)
                existing.insert(hexHash(*resource.data->bodyHash), resource);
        }
    }
    const bool withAttachments = checkboxIsPublishWithAttachments->isChecked();
    QList<edam::Resource> resources;
    QSet<QString> added;
    QString failure;
    // One resource per distinct file content; an earlier version's resource is kept (sent
    // without its body) when its bytes did not change.
    const auto addResource = [&](const QString &path, const QString &mime) -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failure = localizedString("The file %1 could not be read: %2").arg(QFileInfo(path).fileName(), file.errorString());
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        const QByteArray hash = velto::platform::Digest::md5(bytes);
        const QString key = hexHash(hash);
        if (!added.contains(key)) {
            added.insert(key);
            if (existing.contains(key)) {
                resources.append(existing.value(key));
            } else {
                edam::Resource resource;
                resource.data = edam::Data{hash, qint32(bytes.size()), bytes, {}};
                if (!mime.isEmpty())
                    resource.mime = mime;
                resources.append(resource);
            }
        }
        // Returned for a repeated file too, as each tag names its resource by this digest.
        return hash;
    };

    // The list is made once from the HTML as it stands, and each entry is replaced by searching
    // for its own text, so earlier replacements do not shift later ones. replace changes every
    // occurrence at once; a repeated entry then finds nothing left, and addResource does not add
    // its file twice.
    for (const QVariantMap &item : allMediasWithHtml(m_publishHTML, true)) {
        const QString path = item.value(QStringLiteral("path")).toString();
        const QString html = item.value(QStringLiteral("html")).toString();
        const bool isLink = item.contains(QStringLiteral("linkText"));
        const QString linkText = item.value(QStringLiteral("linkText")).toString();
        const QString mime = mimeTypeForPath(path);
        const bool isImage = mime.startsWith(QLatin1String("image/"));
        // Images are sent whatever the checkbox says; other files only when it is ticked.
        if (withAttachments || isImage) {
            const std::optional<QByteArray> hash = addResource(path, mime);
            if (!hash)
                break;
            const QString tag = mediaTagWithDataHash(*hash, mime, isLink ? QString() : imageStyle(html));
            // A link named Report to a PDF becomes "Report: " and the media tag when attachments
            // are on, and an a element without address around Report when they are off.
            m_publishHTML.replace(html, isLink ? QStringLiteral("%1: %2").arg(linkText, tag) : tag);
        } else {
            m_publishHTML.replace(html, isLink && !linkText.isEmpty() ? QStringLiteral("<a>%1</a>").arg(linkText) : QString());
        }
    }
    // The images the page made (math, diagrams), saved to the working folder.
    for (const SavedImage &saved : std::as_const(m_savedImages)) {
        if (!failure.isEmpty() || saved.path.isEmpty())
            continue;
        const QString escaped = saved.path.toHtmlEscaped();
        std::optional<QByteArray> hash;
        const QString mime = mimeTypeForPath(saved.path);
        const QList<velto::platform::IcuRegexMatch> matches = imageTagPattern().matches(m_publishHTML);
        for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
            if (it->captured(m_publishHTML, 2) != escaped && it->captured(m_publishHTML, 2) != saved.path)
                continue;
            // The file is read at the first matching tag and only once; an image whose tag is gone
            // adds no resource.
            if (!hash && !(hash = addResource(saved.path, mime)))
                break;
            const QString tagHtml = it->captured(m_publishHTML, 1);
            m_publishHTML.replace(it->range(1).location, it->range(1).length, mediaTagWithDataHash(*hash, mime, imageStyle(tagHtml)));
        }
    }
    if (!failure.isEmpty()) {
        enableButtons(true);
        alertWithMessage(failure);
        return;
    }
    m_publishHTML.remove(QStringLiteral("aria-hidden=\"true\""));
    const QString content = EnmlBuilder::enmlWithHtml(m_publishHTML);
    m_lastSentContent = content;

    std::optional<QString> notebookGuid;
    const int index = puNotebook->currentIndex();
    if (!m_notebookList.isEmpty() && index >= 0 && index < m_notebookList.size())
        notebookGuid = m_notebookList.at(index).guid;
    QStringList tags;
    // Blank parts are dropped: "a, ,b" gives the tags a and b.
    for (const QString &tag : tbTags->text().split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            tags.append(tag.trimmed());
    }

    QString error;
    // A sheet shown while signed out has no store, and the user may have signed in since.
    if (!m_noteStore)
        m_noteStore = makeNoteStore(&error);
    if (!m_noteStore) {
        enableButtons(true);
        alertWithMessage(error);
        return;
    }
    const QPointer<QMRPublishingToEvernoteWindowController> alive(this);
    const auto done = [this, alive](const EdamCodec::Result<edam::Note> &result) {
        if (alive)
            finishPublish(result);
    };
    if (isUpdate) {
        // Starting from a copy keeps the guid, which names the note to update, and the fields the
        // sheet does not edit.
        edam::Note note = *m_updateNote;
        note.content = content;
        note.notebookGuid = notebookGuid;
        note.tagNames = tags;
        note.resources = resources;
        note.title = title;
        // The length and digest of the earlier text no longer hold; the service works them out.
        note.contentLength.reset();
        note.contentHash.reset();
        note.tagGuids.reset();
        m_noteStore->updateNote(note, done);
    } else {
        edam::Note note;
        note.title = title;
        note.content = content;
        note.created = 0;
        note.updated = 0;
        note.deleted = 0;
        note.active = true;
        note.updateSequenceNum = 0;
        note.notebookGuid = notebookGuid;
        note.resources = resources;
        note.tagNames = tags;
        m_noteStore->createNote(note, done);
    }
}

void QMRPublishingToEvernoteWindowController::finishPublish(const std::variant<edam::Note, edam::Error> &result)
{
    enableButtons(true);
    // The resources hold the file contents in memory, so the folder can be deleted once the
    // service has answered, whether it succeeded or not.
    m_workingFolder.reset();
    if (const auto *error = std::get_if<edam::Error>(&result)) {
        handleError(*error);
        return;
    }
    const edam::Note &note = std::get<edam::Note>(result);
    // An existing record is reused even when a new note was created, so its guid then points to
    // the new note and the next publish offers to update that one.
    QMRPublishUpdateDataPtr record = m_publishedUpdateData ? m_publishedUpdateData : std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(note.guid.value_or(QString()));
    record->setMedias(m_documentAllPublishedMedia);
    savePublishUpdateData(record);
    m_publishedUpdateData = record;
    // 12 tells of a finished publish, 11 in btnCancelAction of a cancelled one. A failed publish
    // posts nothing, so the sheet stays for another try.
    postResult(12);
}

void QMRPublishingToEvernoteWindowController::handleError(const edam::Error &error)
{
    // An authentication error ends the session as well, so forSession makes no new store until the
    // user signs in again. The message is shown in either case.
    if (error.isAuthenticationError()) {
        if (EvernoteSession *current = session())
            current->logout();
    }
    alertWithMessage(error.description());
}

void QMRPublishingToEvernoteWindowController::btnCancelAction()
{
    stopConversion();
    // Answers still under way belong to the old number and are ignored; enabling the OK button
    // makes pageDidFinishLoad ignore a page that loads late.
    ++m_conversion;
    enableButtons(true);
    postResult(11);
}

void QMRPublishingToEvernoteWindowController::postResult(int tag)
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRPublishingToEvernoteWindowControllerButtonClicked, this,
                                                              {{QStringLiteral("tag"), tag}});
}

void QMRPublishingToEvernoteWindowController::enableButtons(bool enabled)
{
    okButton->setEnabled(enabled);
    // Cancel stays usable while a publish runs, which is when it is needed to stop the conversion.
    cancelButton->setEnabled(true);
    progressIndicator->setVisible(!enabled);
}

void QMRPublishingToEvernoteWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}
