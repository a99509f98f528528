/*
 * Collects the name, author and cover of a book, builds it on a background thread and saves the
 * result where the user chooses. Three entry points set m_exportType (0 the sheet's document, 1 a
 * list of library items, 2 a category) before setupEpubData fills the fields, and the later steps
 * branch on that number. Generate takes a snapshot with makeBuildRequest, hands it to the writer
 * in the background and returns to the main thread in buildDidFinish, which opens the save panel.
 * Saving and cancelling both end in cancelButtonAction, which posts a notification.
 */
#include "export/epub/QMRSaveToEpubWindowController.h"

#include "editor/document/QMRZNDocument.h"
#include "export/epub/EpubAutomaticCover.h"
#include "export/epub/EpubPackageWriter.h"
#include "export/epub/EpubRemoteImages.h"
#include "export/epub/QMREpubCoverImageView.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "window/export/WindowExportServices.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;
using velto::platform::NotificationCenter;
using velto::platform::TimerDriver;

namespace {

// One exporter for the whole process, shared by every sheet and empty until setMediaExporter is
// called. As a local static it is created at the first call.
QMRSaveToEpubWindowController::MediaExporter &mediaExporter()
{
    static QMRSaveToEpubWindowController::MediaExporter exporter;
    return exporter;
}

// A copy of a category tree the build can read while the sidebar changes its own.
QMRCatTreeItem::Ptr copyCatTree(const QMRCatTreeItem::Ptr &cat)
{
    if (!cat)
        return nullptr;
    // Only these four fields and the child categories are copied, so a further field the build
    // should read has to be added here. Children keep their order, and those of another type are
    // left out.
    auto copy = std::make_shared<QMRCatTreeItem>();
    copy->uuid = cat->uuid;
    copy->sort = cat->sort;
    copy->name = cat->name;
    copy->catType = cat->catType;
    for (const auto &child : cat->children) {
        if (auto childCat = std::dynamic_pointer_cast<QMRCatTreeItem>(child)) {
            auto childCopy = copyCatTree(childCat);
            childCopy->parent = copy;
            copy->children.append(childCopy);
        }
    }
    return copy;
}

} // namespace

// m_timers is declared before the two timers in the class, so the reference is bound by the time
// they are constructed from it. A null driver selects the main loop's.
QMRSaveToEpubWindowController::QMRSaveToEpubWindowController(QWidget *parent, TimerDriver *timers)
    : QMRBasePublishingWindowController(parent),
      m_timers(timers ? *timers : TimerDriver::mainLoop()),
      m_makeCoverImageTimer(m_timers),
      m_setupCoverTimer(m_timers)
{
    // The widgets must exist before translateUI sets their texts.
    buildWindow();
    translateUI();
}

// Clearing the flag tells a build still running in the background that nobody waits for its
// result. The timers are stopped because their callbacks use this object.
QMRSaveToEpubWindowController::~QMRSaveToEpubWindowController()
{
    *m_alive = false;
    m_makeCoverImageTimer.stop();
    m_setupCoverTimer.stop();
}

void QMRSaveToEpubWindowController::setMediaExporter(MediaExporter exporter)
{
    mediaExporter() = std::move(exporter);
}

void QMRSaveToEpubWindowController::setNotificationTarget(NotificationCenter *center, const void *sender)
{
    m_center = center;
    m_sender = sender;
}

QString QMRSaveToEpubWindowController::cachesFolder() const
{
    if (!m_cachesFolder.isEmpty())
        return m_cachesFolder;
    return QMRData::applicationCacheDirURL().toLocalFile();
}

void QMRSaveToEpubWindowController::buildWindow()
{
    setObjectName(QStringLiteral("QMRSaveToEpubWindowController"));
    m_tranEpubBookName = new QLabel(this);
    m_tranEpubAuthor = new QLabel(this);
    m_tranEpubCover = new QLabel(this);
    m_tbBookName = new QLineEdit(this);
    m_tbAuthor = new QLineEdit(this);
    m_coverImageView = new QMREpubCoverImageView(this);
    m_tranMaxCom = new QCheckBox(this);
    m_btnSaveAs = new QPushButton(this);
    m_btnCancel = new QPushButton(this);
    m_generatorProgress = new QProgressBar(this);
    // The range 0 to 1 is the idle state; generatorEpubBookAction sets 0 to 0, which Qt shows as a
    // busy indicator without a percentage.
    m_generatorProgress->setRange(0, 1);
    m_generatorProgress->setTextVisible(false);
    m_generatorProgress->setMaximumWidth(80);
    m_generatorProgress->setVisible(false);
    m_btnSaveAs->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(m_tranEpubBookName, 0, 0, Qt::AlignRight);
    grid->addWidget(m_tbBookName, 0, 1);
    grid->addWidget(m_tranEpubAuthor, 1, 0, Qt::AlignRight);
    grid->addWidget(m_tbAuthor, 1, 1);
    grid->addWidget(m_tranEpubCover, 2, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_coverImageView, 2, 1, Qt::AlignLeft);
    grid->addWidget(m_tranMaxCom, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_generatorProgress);
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnSaveAs);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_tranMaxCom, &QCheckBox::toggled, this, [this](bool checked) {
        // setupEpubData also changes this box, and that must not be written back as the user's
        // choice.
        if (!m_isSettingUp)
            prfs().setIsExportEpubMaxCompatibility(checked);
    });
    connect(m_btnSaveAs, &QPushButton::clicked, this, [this] { generatorEpubBookAction(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
    // Only the user's edits count (set-up fills the fields without them).
    connect(m_tbBookName, &QLineEdit::textEdited, this, [this] { bookAuthorOrNameDidChanged(); });
    connect(m_tbAuthor, &QLineEdit::textEdited, this, [this] { bookAuthorOrNameDidChanged(); });
}

void QMRSaveToEpubWindowController::translateUI()
{
    setWindowTitle(localizedString("Publish/tranGenEpub"));
    m_tranEpubBookName->setText(localizedString("Publish/tranEpubBookName"));
    m_tranEpubAuthor->setText(localizedString("Publish/tranEpubAuthor"));
    m_tranEpubCover->setText(localizedString("Publish/tranEpubCover"));
    m_btnSaveAs->setText(localizedString("Publish/tranGenEpub"));
    m_btnCancel->setText(localizedString("Publish/tranCancel"));
    m_tranMaxCom->setText(localizedString("Publish/MaximizeCompatibility"));
}

void QMRSaveToEpubWindowController::setDoc(QMRZNDocument *document)
{
    // The base class gets the document first, because setupEpubData reads it through doc().
    QMRBasePublishingWindowController::setDoc(document);
    m_exportType = 0;
    setupEpubData();
}

void QMRSaveToEpubWindowController::setupExportToLibraryListItems(const QList<QMRLibraryListDataItem::Ptr> &items,
                                                                  const QUrl &libraryURL)
{
    // The type and its data are set before setupEpubData, which chooses the title and the docs
    // folder by them.
    m_exportType = 1;
    m_libraryListItems = items;
    m_libraryURL = libraryURL;
    setupEpubData();
}

void QMRSaveToEpubWindowController::setupExportToLibraryCat(const QMRCatTreeItem::Ptr &cat, const QUrl &libraryURL)
{
    m_exportType = 2;
    m_libCat = cat;
    m_libraryURL = libraryURL;
    setupEpubData();
}

QString QMRSaveToEpubWindowController::libraryDocsFolder() const
{
    // A library given with the list or category comes first: "/books/lib" leads to
    // "/books/lib/docs". A document asks its own environment's library, and everything else falls
    // back to the shared one.
    if (m_exportType != 0 && m_libraryURL.isLocalFile())
        return QDir(m_libraryURL.toLocalFile()).filePath(QStringLiteral("docs"));
    if (m_exportType == 0 && doc())
        return doc()->environment().library().mainLibraryDocsURL().toLocalFile();
    return QMRLibraryHelper::shared().mainLibraryDocsURL().toLocalFile();
}

void QMRSaveToEpubWindowController::setupEpubData()
{
    // Holds back the checkbox handler while the fields are filled from stored values; it is
    // cleared again before the cover timer starts.
    m_isSettingUp = true;
    m_tranMaxCom->setChecked(prfs().isExportEpubMaxCompatibility());
    // Puts the cover back to automatic, so an image from an earlier source does not carry over.
    // readEpubExportSettingData may switch this off again below.
    m_coverImageView->isCanChangeImage = true;
    m_coverImageView->setImage(QImage());
    const QString author = prfs().epubAuthor();
    // Tests for null, not empty: a stored empty author still clears the field, while a null one
    // leaves the field's text alone.
    if (!author.isNull())
        m_tbAuthor->setText(author);
    switch (m_exportType) {
    case 0:
        if (doc())
            m_tbBookName->setText(doc()->documentTitleRemoveMark());
        // Runs after the user's general author was filled in, so an author stored for this very
        // book replaces it.
        readEpubExportSettingData();
        break;
    case 1: {
        const QDir docs(libraryDocsFolder());
        // The items' titles are loaded from their files, "<uuid>.md" in the docs folder, before
        // the first title is taken as the book's name. Nothing stored is read here, as a list has
        // no settings key.
        for (const auto &item : std::as_const(m_libraryListItems)) {
            if (item)
                item->setupTitleAndContentWithFileURL(
                    QUrl::fromLocalFile(docs.filePath(QStringLiteral("%1.md").arg(item->documentUUID()))));
        }
        if (!m_libraryListItems.isEmpty() && m_libraryListItems.first())
            m_tbBookName->setText(m_libraryListItems.first()->title);
        break;
    }
    case 2:
        if (m_libCat)
            m_tbBookName->setText(m_libCat->name);
        readEpubExportSettingData();
        break;
    default:
        break;
    }
    m_isSettingUp = false;
    // The first cover is drawn 200 ms later from the fields as they are then. If a stored cover
    // was loaded, makeCoverImage returns without drawing.
    m_setupCoverTimer.start(200, false, [this] { makeCoverImage(); });
}

// Depends on the file's URL for a document, so a moved or renamed file gets a new key, and on the
// uuid for a category, so renaming it keeps the key. An unsaved document or a list gives an empty
// key, which makes both reading and saving the settings do nothing.
QString QMRSaveToEpubWindowController::fetchSettingDataHashString() const
{
    if (m_exportType == 0) {
        if (!doc() || doc()->fileURL().isEmpty())
            return {};
        return qmr::string::MD5Hash(doc()->fileURL().toString());
    }
    if (m_exportType == 2 && m_libCat)
        return QString::number(m_libCat->uuid);
    return {};
}

void QMRSaveToEpubWindowController::readEpubExportSettingData()
{
    const QString key = fetchSettingDataHashString();
    if (key.isEmpty())
        return;
    const QDir settings(QDir(cachesFolder()).filePath(QStringLiteral("epubSettings")));
    const QString png = settings.filePath(key + QStringLiteral(".png"));
    if (QFileInfo::exists(png)) {
        const QImage image = qmr::image::decodeImageFile(png);
        // An image that cannot be decoded leaves the automatic cover on. A good one turns it off,
        // so later edits of name or author do not draw over it.
        if (!image.isNull()) {
            m_coverImageView->isCanChangeImage = false;
            m_coverImageView->setImage(image);
        }
    }
    QFile text(settings.filePath(key + QStringLiteral(".txt")));
    if (text.open(QIODevice::ReadOnly)) {
        const QByteArray data = text.readAll();
        const QString author = QString::fromUtf8(data);
        // Encoding the text again reveals bytes that were not valid UTF-8. A lone 0xFF decodes to
        // U+FFFD, which encodes to EF BF BD, so the comparison fails and the field keeps its text.
        if (author.toUtf8() == data)
            m_tbAuthor->setText(author);
    }
}

void QMRSaveToEpubWindowController::saveEpubExportSettingData()
{
    const QString key = fetchSettingDataHashString();
    if (key.isEmpty())
        return;
    const QString folder = QDir(cachesFolder()).filePath(QStringLiteral("epubSettings"));
    if (!Files::createFolder(folder))
        return;
    const QDir settings(folder);
    // Only a dropped or stored cover is written. An automatic one is left out, because reading it
    // back would freeze it and stop it from following the name and author.
    if (!m_coverImageView->isCanChangeImage && !m_coverImageView->image().isNull())
        Files::writeAtomically(settings.filePath(key + QStringLiteral(".png")),
                               qmr::image::convertImageToPngImageData(m_coverImageView->image()));
    if (!m_tbAuthor->text().isEmpty())
        Files::writeAtomically(settings.filePath(key + QStringLiteral(".txt")), m_tbAuthor->text().toUtf8());
}

void QMRSaveToEpubWindowController::makeCoverImage()
{
    // The one place that protects the user's image: the timers may still fire after a drop, and
    // they end here. The counter below rises only when a cover was drawn.
    if (!m_coverImageView->isCanChangeImage)
        return;
    m_coverImageView->setImage(EpubAutomaticCover::renderAsJpeg(m_tbBookName->text(), m_tbAuthor->text()));
    ++m_coverRenderCount;
}

void QMRSaveToEpubWindowController::bookAuthorOrNameDidChanged()
{
    if (m_isSettingUp)
        return;
    // The author is stored at every edit of either field, without waiting for the timer or for a
    // build.
    prfs().setEpubAuthor(m_tbAuthor->text());
    // The cover follows the typing one second after the last change.
    m_makeCoverImageTimer.start(1000, false, [this] {
        m_makeCoverImageTimer.stop();
        makeCoverImage();
    });
}

// Gathers on the main thread what the build needs from widgets, preferences and the document,
// since the background thread must not touch them. It also replaces m_buildFolder, so the caller
// has to deal with the previous folder first.
EpubBuildRequest QMRSaveToEpubWindowController::makeBuildRequest()
{
    EpubBuildRequest request;
    request.exportType = m_exportType;
    request.bookName = m_tbBookName->text();
    request.author = m_tbAuthor->text();
    request.cover = m_coverImageView->image();
    request.libraryDocsFolder = libraryDocsFolder();
    // A manager set with setDBManager wins over the others. Without one, this shared default is
    // replaced further down by the document's own library when the document belongs to a library.
    request.dbManager = m_dbManager ? m_dbManager : QMRLibraryHelper::shared().mainLibraryDBManager();
    switch (m_exportType) {
    case 1:
        for (const auto &item : std::as_const(m_libraryListItems)) {
            // Copies keep the build apart from the items the sheet holds; null entries are
            // dropped.
            if (item)
                request.libraryListItems.append(item->copy());
        }
        break;
    case 2:
        request.libCat = copyCatTree(m_libCat);
        break;
    default:
        if (QMRZNDocument *document = doc()) {
            request.hasDoc = true;
            request.isLibraryDoc = document->isLibraryDocument();
            request.libraryDocUUID = document->libraryDocumentUUID();
            // Stays empty for a document without a local file.
            request.docFilePath = document->fileURL().isLocalFile() ? document->fileURL().toLocalFile() : QString();
            request.docText = document->documentPureString();
            request.docTitle = document->documentTitleRemoveMark();
            request.docMediaBaseFolder = document->mediaSaveURL(nullptr, nullptr).toLocalFile();
            if (request.isLibraryDoc && !m_dbManager)
                request.dbManager = document->environment().library().mainLibraryDBManager();
        }
        break;
    }
    QStringList allowed = QMRWKURLSchemeHandler::sharedAllowedFolders();
    // Adds the given library to this request's list only, so that its files are within the folders
    // the request allows.
    if (m_libraryURL.isLocalFile())
        allowed.append(m_libraryURL.toLocalFile());
    request.allowedFolders = allowed;
    request.settings = EpubRenderSettings::fromPreferences(prfs());
    QMRMarkdownHighlightStyle writer;
    writer.readStyleDataWithName(QStringLiteral("Writer"));
    request.settings.writerCSS = writer.cssContent();
    const qint64 externalID = QMRCommon::nowDateUUID();
    request.nextPageID = [externalID] { return externalID; };
    // Copied into the request, so a later setMediaExporter does not affect a build already under
    // way.
    request.exportDocumentMedia = mediaExporter();
    request.fetchRemoteImage = [](const QUrl &url) { return EpubRemoteImages::fetch(url); };

    // Each build has a folder of its own, so two windows exporting at once never mix books.
    m_buildFolder = QDir(cachesFolder()).filePath(QStringLiteral("epubExport/") + qmr::string::makeUUIDString());
    // The working folder and the finished book lie side by side. Were the book inside the working
    // folder, its temporary file could be picked up while that folder is being zipped.
    request.workFolder = QDir(m_buildFolder).filePath(QStringLiteral("book"));
    request.bookPath = QDir(m_buildFolder).filePath(QStringLiteral("book.epub"));
    // Comes last so the adjuster sees the complete request and can override any field, the paths
    // included.
    if (m_requestAdjuster)
        m_requestAdjuster(request);
    return request;
}

void QMRSaveToEpubWindowController::generatorEpubBookAction()
{
    // A second call during a build is ignored. This covers direct calls too, which the disabled
    // button would not stop.
    if (m_isBuilding)
        return;
    m_isBuilding = true;
    m_btnSaveAs->setEnabled(false);
    m_generatorProgress->setRange(0, 0);
    m_generatorProgress->setVisible(true);
    // The previous book of this sheet goes first.
    const QString previous = m_buildFolder;
    // Has to happen before makeBuildRequest puts a new path into m_buildFolder. The built path is
    // cleared along with it, so saveAsEpubAction cannot offer a book that was just deleted.
    if (!previous.isEmpty())
        QDir(previous).removeRecursively();
    m_builtBookPath.clear();
    m_lastBuildError.clear();

    const EpubBuildRequest request = makeBuildRequest();
    const std::weak_ptr<bool> alive = m_alive;
    // The task owns a copy of the request and does not use the sheet. The sheet may be destroyed
    // during the build, so only a weak flag and a QPointer to it travel along.
    Dispatch::globalAsync([request, alive, self = QPointer<QMRSaveToEpubWindowController>(this)] {
        EpubPackageWriter writer(request);
        const EpubBuildResult result = writer.buildEpubBook();
        Dispatch::mainAsync([result, alive, self] {
            // Checked on the main thread, where the sheet is also destroyed, so it cannot vanish
            // between this test and the call. Otherwise the result is dropped.
            const auto flag = alive.lock();
            if (flag && *flag && self)
                self->buildDidFinish(result);
        });
    });
}

void QMRSaveToEpubWindowController::buildDidFinish(const EpubBuildResult &result)
{
    // The controls are released before the outcome is looked at, so the user can generate again
    // after a failure as well.
    m_isBuilding = false;
    m_btnSaveAs->setEnabled(true);
    m_generatorProgress->setRange(0, 1);
    m_generatorProgress->setVisible(false);
    if (!result.outcome) {
        // Stored before the signal goes out, so that receivers can already read lastBuildError;
        // builtBookPath is set ahead of its signal in the same way.
        m_lastBuildError = result.outcome.error();
        Q_EMIT buildFinished();
        alertWithMessage(localizedString("Error:"), m_lastBuildError);
        return;
    }
    m_builtBookPath = result.bookPath;
    // The cover and author are remembered once a book was built, even if the user then cancels the
    // save panel.
    saveEpubExportSettingData();
    Q_EMIT buildFinished();
    saveAsEpubAction();
}

QString QMRSaveToEpubWindowController::proposedFileName() const
{
    static const QRegularExpression unsafe(QStringLiteral("[/\\x00-\\x1F\\x7F]"));
    QString name = m_tbBookName->text();
    // Replacing comes before trimming: " A/B " becomes " A-B " and then "A-B.epub", while a tab at
    // the end turns into "-" and stays. A name of spaces alone ends as "Untitled.epub".
    name.replace(unsafe, QStringLiteral("-"));
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    return name + QStringLiteral(".epub");
}

void QMRSaveToEpubWindowController::saveAsEpubAction()
{
    // The book lies in the caches folder and may have been removed since the build, so the file
    // itself is checked as well as the path.
    if (m_builtBookPath.isEmpty() || !QFileInfo::exists(m_builtBookPath)) {
        alertWithMessage(localizedString("Error:"), QStringLiteral("No book has been built; generate it again."));
        return;
    }
    // The panel answers later, when the sheet may be gone; the callback then does nothing.
    const QPointer<QMRSaveToEpubWindowController> self(this);
    runSavePanel(proposedFileName(), [self](const QString &path) {
        if (self && !path.isEmpty())
            self->saveBookToPath(path);
    });
}

void QMRSaveToEpubWindowController::saveBookToPath(const QString &path)
{
    // The book is read from the build folder and left there, so after a failed write the user can
    // save again without a new build.
    QFile book(m_builtBookPath);
    if (!book.open(QIODevice::ReadOnly)) {
        alertWithMessage(localizedString("Error:"), book.errorString());
        return;
    }
    const velto::platform::Outcome written = Files::writeAtomically(path, book.readAll());
    if (!written) {
        alertWithMessage(localizedString("Error:"), written.error());
        return;
    }
    cancelButtonAction();
}

// Also the last step of a successful save. It only posts the notification; the sheet does not hide
// itself here, and a running build is not stopped. The centre and sender fall back to the default
// centre and this object.
void QMRSaveToEpubWindowController::cancelButtonAction()
{
    NotificationCenter &center = m_center ? *m_center : NotificationCenter::defaultCenter();
    center.post(kQMRSaveToEpubWindowControllerButtonClicked, m_sender ? m_sender : this,
                {{QStringLiteral("tag"), QVariant::fromValue<quint64>(11)}});
}

void QMRSaveToEpubWindowController::runSavePanel(const QString &proposedName,
                                                 std::function<void(const QString &path)> chosen)
{
    auto *panel = new QFileDialog(this);
    // open() returns at once, so the panel outlives this function and deletes itself when closed.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("EPUB (*.epub)"));
    // Added when the user types a name without a suffix: "notes" becomes "notes.epub".
    panel->setDefaultSuffix(QStringLiteral("epub"));
    panel->selectFile(proposedName);
    panel->setWindowModality(Qt::WindowModal);
    // With this sheet as the context object, the connection ends if the sheet is destroyed first.
    connect(panel, &QFileDialog::fileSelected, this, [chosen](const QString &path) { chosen(path); });
    panel->open();
}

void QMRSaveToEpubWindowController::alertWithMessage(const QString &message, const QString &infoString)
{
    QMRCommon::showAlertWithTitle(message, infoString, this, false, nullptr);
}
