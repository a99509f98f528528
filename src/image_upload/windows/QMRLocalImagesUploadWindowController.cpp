/*
 * Lists the local pictures of a document, uploads those without a remote URL to the selected image
 * service, and then copies or rewrites the document with the remote URLs. setDoc() leads to
 * setupData(), which reads the upload record, picks the service and builds the rows. The copy and
 * replace buttons all go through uploadsImagesWithCompletion() first, and their own work runs in
 * its completion. The rows, the map of published URLs and the record on disk describe the same
 * uploads, and the map belongs to the selected service, so it is rebuilt when the service changes.
 * Uploads, saves and page scripts end asynchronously, so their callbacks hold guarded pointers and
 * check that the window still shows the same document.
 */
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"

#include "image_upload/records/QMRImagesUploadServiceManager.h"
#include "image_upload/windows/ImageLinks.h"
#include "image_upload/windows/ImageUploadWindows.h"
#include "image_upload/windows/RemoteImageDownloader.h"

#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasHooks.h"
#include "editor/media/EditorImageLoader.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "markdown/second_engine/wrap/MarkdownWrap.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

using velto::platform::Files;
using velto::platform::localizedString;
using velto::platform::NotificationCenter;

namespace {

// Key of the button number in the notification that cancelButtonAction() posts.
const QString kTag = QStringLiteral("tag");

// An image row counts as uploaded when its remote URL has more than 5 characters.
bool isUploaded(const QString &remoteURL)
{
    return remoteURL.size() > 5;
}

// Falls back to the text itself when it cannot be decoded, so a name with a stray "%" can still be
// shown and compared.
QString decoded(const QString &text)
{
    return qmr::string::stringByURLDecodedString(text).value_or(text);
}

// Characters that encodedStringWithURLString() leaves as they are. "%", "?" and "#" are not among
// them, so a "#" inside a file name becomes "%23" and does not start a fragment.
bool isUrlPathCharacter(char16_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QStringView(u"-._~!$&'()*+,;=:@/").contains(QChar(c));
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Blocks every request of the rich-text page but files inside its media folder (and the page's
// own data).
class MediaOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    MediaOnlyInterceptor(const QString &folder, QObject *parent) : QWebEngineUrlRequestInterceptor(parent), m_folder(folder) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // setHtml() passes the page to the engine as a data: URL, so blocking this scheme would
        // stop the page itself from loading.
        if (url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about"))
            return;
        // With an empty folder no local file gets through, because the folder test cannot mean
        // anything then.
        if (url.isLocalFile() && !m_folder.isEmpty()
            && QMRBasePublishingWindowController::isPathInsideFolder(url.toLocalFile(), m_folder))
            return;
        info.block(true);
    }

private:
    QString m_folder;
};

} // namespace

// State of one upload pass, shared by the callbacks of all its uploads. It copies what it needs
// from the window at the start, so the results reach the right record even if the window changes
// its document or service, or is destroyed, before the last answer comes.
struct QMRLocalImagesUploadWindowController::Pass
{
    QPointer<QMRZNDocument> doc;
    // Taken when the pass starts. The window's own path follows its current document and may be
    // another one by the end.
    QString recordPath;
    QString recordFileName;
    bool isLibraryDocument = false;
    // Hash of the service that the pass uploads to. The results are stored under it, whatever is
    // selected later.
    QString hash;
    // All listed rows, including those uploaded earlier, because the service's entries are written
    // as a full list at the end.
    QList<Row> rows;
    // Local reference to new remote URL, for the uploads that succeeded in this pass.
    QHash<QString, QString> results;
    QString errors;
    // Uploads not answered yet. The callback that brings it to zero finishes the pass.
    int remaining = 0;
    std::function<void(bool)> completion;
};

// Builds the widgets, connects them and leaves the list empty until setDoc() is called. The three
// row buttons act on the table's current row.
QMRLocalImagesUploadWindowController::QMRLocalImagesUploadWindowController(QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_model(new QStandardItemModel(0, ColumnCount, this))
{
    setObjectName(QStringLiteral("QMRLocalImagesUploadWindowController"));
    // Gives each widget an object name equal to its member or variable name, so it can be found
    // with findChild().
    const auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    tranImgServices = make(new QLabel(this), "tranImgServices");
    tranImageUploadNote = make(new QLabel(this), "tranImageUploadNote");
    tranImageUploadNote->setWordWrap(true);
    puUploadServices = make(new QComboBox(this), "puUploadServices");
    puUploadServices->setIconSize(QSize(14, 14));
    tranNewService = make(new QPushButton(this), "tranNewService");
    tableViewMediaList = make(new QTableView(this), "tableViewMediaList");
    tableViewMediaList->setModel(m_model);
    tableViewMediaList->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableViewMediaList->setSelectionMode(QAbstractItemView::SingleSelection);
    tableViewMediaList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableViewMediaList->horizontalHeader()->setStretchLastSection(true);
    tableViewMediaList->verticalHeader()->setDefaultSectionSize(44);
    tableViewMediaList->setIconSize(QSize(40, 40));
    uploadProgressIndicator = make(new QProgressBar(this), "uploadProgressIndicator");
    // An equal minimum and maximum makes the bar a busy indicator without a percentage.
    uploadProgressIndicator->setRange(0, 0);
    uploadProgressIndicator->hide();
    lbCopyed = make(new QLabel(this), "lbCopyed");
    lbCopyed->setStyleSheet(QStringLiteral("color: red"));
    tranUpload = make(new QPushButton(this), "tranUpload");
    tranCopyMD = make(new QPushButton(this), "tranCopyMD");
    tranCopyHTML = make(new QPushButton(this), "tranCopyHTML");
    tranReplace = make(new QPushButton(this), "tranReplace");
    tranRichText = make(new QPushButton(this), "tranRichText");
    tranClose = make(new QPushButton(this), "tranClose");
    auto *rowCopy = make(new QPushButton(this), "rowCopy");
    auto *rowOpen = make(new QPushButton(this), "rowOpen");
    auto *rowRemove = make(new QPushButton(this), "rowRemove");
    rowCopy->setText(localizedString("Publish/trancopyBtn"));
    rowOpen->setText(localizedString("Open In Browser..."));
    rowRemove->setText(localizedString("Delete From List"));

    const auto currentRow = [this] {
        const QModelIndex index = tableViewMediaList->currentIndex();
        // -1 stands for no current row, and the three row actions return at once for it.
        return index.isValid() ? index.row() : -1;
    };
    connect(rowCopy, &QPushButton::clicked, this, [this, currentRow] { copyUploadedImageAction(currentRow()); });
    connect(rowOpen, &QPushButton::clicked, this, [this, currentRow] { openUploadedImageAction(currentRow()); });
    connect(rowRemove, &QPushButton::clicked, this, [this, currentRow] { removeUploadedImageAction(currentRow()); });
    connect(tranUpload, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::uploadsImagesAction);
    connect(tranCopyMD, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::copyMarkdownAction);
    connect(tranCopyHTML, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::copyHTMLAction);
    connect(tranReplace, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::replaceDocImagesToRemoteAction);
    connect(tranRichText, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::newMarkdownDocumentAction);
    connect(tranNewService, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::addNewImageUploadServiceAction);
    connect(tranClose, &QPushButton::clicked, this, &QMRLocalImagesUploadWindowController::cancelButtonAction);
    // activated is emitted only when the user picks an entry. Refilling the pop-up from code
    // therefore does not run the action or overwrite the saved preference.
    connect(puUploadServices, &QComboBox::activated, this, &QMRLocalImagesUploadWindowController::puUploadServicesItemChangedAction);

    auto *top = new QHBoxLayout;
    top->addWidget(tranImgServices);
    top->addWidget(puUploadServices, 1);
    top->addWidget(tranNewService);
    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(rowCopy);
    rowButtons->addWidget(rowOpen);
    rowButtons->addWidget(rowRemove);
    rowButtons->addStretch();
    rowButtons->addWidget(lbCopyed);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(uploadProgressIndicator);
    bottom->addStretch();
    for (QPushButton *button : {tranClose, tranUpload, tranCopyMD, tranCopyHTML, tranRichText, tranReplace})
        bottom->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tableViewMediaList, 1);
    layout->addLayout(rowButtons);
    layout->addWidget(tranImageUploadNote);
    layout->addLayout(bottom);
    resize(820, 520);

    m_richTimer = new QTimer(this);
    m_richTimer->setInterval(kRichTextPollMs);
    connect(m_richTimer, &QTimer::timeout, this, &QMRLocalImagesUploadWindowController::doFetchEvernoteEnmlHtml);

    // When the list of services changes, the pop-up is refilled with the current choice passed in
    // as the wanted one, so the selection can survive the refill.
    m_servicesObserver = ImageUploadWindows::observeServices(
        this, [this] { setupUploadImageServices(currentSelectedImagesUploadServiceHash()); });
    translateUI();
}

QMRLocalImagesUploadWindowController::~QMRLocalImagesUploadWindowController() = default;

void QMRLocalImagesUploadWindowController::translateUI()
{
    setWindowTitle(localizedString("Publish/tranUpload"));
    tranImgServices->setText(localizedString("Publish/tranImgServices"));
    tranNewService->setText(localizedString("Publish/tranNewService"));
    tranUpload->setText(localizedString("Publish/tranUpload"));
    tranCopyMD->setText(localizedString("Publish/tranCopyMD"));
    tranCopyHTML->setText(localizedString("Publish/tranCopyHTML"));
    tranReplace->setText(localizedString("Replace Document..."));
    tranRichText->setText(localizedString("Publish/tranRichText"));
    tranClose->setText(localizedString("Publish/tranClose"));
    tranImageUploadNote->setText(localizedString("Publish/tranImageUploadNote"));
    m_model->setHorizontalHeaderLabels({localizedString("Publish/tranLocal"), localizedString("Publish/tranRemote")});
}

// The base class is told only about a different document, but the data is always set up again.
// Passing the same document therefore refreshes the list.
void QMRLocalImagesUploadWindowController::setDoc(QMRZNDocument *document)
{
    if (document != doc())
        QMRBasePublishingWindowController::setDoc(document);
    setupData();
}

// ---- listing -------------------------------------------------------------------------------------

bool QMRLocalImagesUploadWindowController::isImageFile(const QString &path)
{
    // Decides by the content and not by the extension, from the cheapest test to the dearest:
    // known signatures, the installed image plugins, then header checks for formats that may have
    // no plugin here. A file that cannot be opened is not an image.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The common formats by their signatures: asking every image plugin costs far more when a
    // document lists thousands of pictures.
    const QByteArray signature = file.peek(8);
    // peek() does not move the read position, so the reader below still starts at the first byte.
    if (signature.startsWith("\x89PNG\r\n\x1a\n") || signature.startsWith("\xFF\xD8\xFF") ||
        signature.startsWith("GIF87a") || signature.startsWith("GIF89a"))
        return true;
    QImageReader reader(&file);
    if (reader.canRead())
        return true;
    // The reader may have moved the position while probing, so the header is read again from the
    // start.
    file.seek(0);
    const QByteArray head = file.read(64 * 1024);
    // A WebP file starts with "RIFF", four bytes of size and then "WEBP". The size differs from
    // file to file, so it is skipped and the name is compared at offset 8.
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return true;
    // ISO media files such as HEIC carry "ftyp" after a four-byte box size. The test looks at the
    // container only, not at the brand that follows.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return true;
    return RemoteImageDownloader::fileExtensionOfImageBytes(head) == QLatin1String("svg");
}

QString QMRLocalImagesUploadWindowController::uploadedImagesDataMetaDataPath()
{
    return doc() ? ImagesUploadRecord::pathForDocument(*doc()) : QString();
}

// Rebuilds everything from the document, in a fixed order: the record names the service, the
// service selects the published URLs, and the rows take their remote URLs from those. Without a
// document the list ends up empty.
void QMRLocalImagesUploadWindowController::setupData()
{
    setupUploadBtnEnable();
    m_mediaContentArray.clear();
    QMRZNDocument *document = doc();
    m_mediaPath = document ? document->mediaSaveURL(nullptr, nullptr).toLocalFile() : QString();
    m_uploadedImagesData = ImagesUploadRecord::read(uploadedImagesDataMetaDataPath());
    // The service stored in the document's record wins. The last one used in any document is only
    // the fallback.
    QString wanted = m_uploadedImagesData.value(QStringLiteral("selectedItem")).toString();
    if (wanted.isEmpty())
        wanted = prfs().lastSelectedImageUploadedService();
    setupUploadImageServices(wanted);
    // Has to follow the filling of the pop-up, because it reads the entries of the service
    // selected there.
    setupUploadedImagesData();
    if (document && !m_mediaPath.isEmpty()) {
        const QUrl media = QUrl::fromLocalFile(m_mediaPath);
        const QString html = MarkdownWrap::markdownCMarkToHtml(document->documentPureString(), 0, nullptr);
        setMarkdownStringForPublish(html);
        QSet<QString> listed;
        for (const QVariantMap &found : QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media, media, false)) {
            const QString encoded = found.value(QStringLiteral("filenameEncoded")).toString();
            const QString path = found.value(QStringLiteral("path")).toString();
            // Pictures that are already remote have nothing to upload.
            if (encoded.isEmpty() || encoded.startsWith(QLatin1String("http://")) || encoded.startsWith(QLatin1String("https://")))
                continue;
            // A reference can lead out of the media folder, for example through "../". Such files,
            // and files that are no images, are not offered for upload.
            if (!isPathInsideFolder(path, m_mediaPath) || !isImageFile(path))
                continue;
            // The encoded reference, not the file path, is the key that joins a row, the published
            // map and the record.
            m_mediaContentArray.append({encoded, path, m_documentAllPublishedMedia.value(encoded)});
            listed.insert(encoded);
        }
        // A library document's unreferenced pictures are listed (and uploaded) too.
        if (document->isLibraryDocument()) {
            const QString docs = document->environment().library().mainLibraryDocsURL().toLocalFile();
            const QString id = QString::number(document->libraryDocumentUUID());
            const QDir folder(QDir(docs).filePath(QStringLiteral("media/") + id));
            static const QStringList kExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                 QStringLiteral("gif"), QStringLiteral("webp")};
            // A missing folder and a failed listing both give no names, so the loop below simply
            // does nothing.
            const auto names = folder.exists() ? Files::list(folder.path(), false) : std::nullopt;
            for (const QString &name : names.value_or(QStringList())) {
                if (name == QLatin1String(".DS_Store") || !kExtensions.contains(QFileInfo(name).suffix().toLower()))
                    continue;
                // Written in the same encoded form as the references found in the HTML. Otherwise
                // the check against the listed ones would miss and a picture used in the text
                // would appear twice.
                const QString reference = qmr::string::stringByURLEncodedString(QStringLiteral("media/%1/%2").arg(id, name));
                const QString path = folder.filePath(name);
                if (listed.contains(reference) || !isPathInsideFolder(path, folder.path()) || !isImageFile(path))
                    continue;
                m_mediaContentArray.append({reference, path, m_documentAllPublishedMedia.value(reference)});
            }
        }
    }
    updateMediaUI();
}

void QMRLocalImagesUploadWindowController::setupUploadImageServices(const QString &wanted)
{
    // The returned list runs parallel to the pop-up's rows: uploadsImagesWithCompletion() uses the
    // current index of one to look into the other. Refill both together.
    m_uploadServices = ImageUploadWindows::fillServicePopUp(*puUploadServices, wanted);
}

QString QMRLocalImagesUploadWindowController::currentSelectedImagesUploadServiceHash() const
{
    return ImageUploadWindows::selectedServiceHash(*puUploadServices, m_uploadServices);
}

// Replaces the map with the record's entries for the selected service. URLs from another service
// must not stay in it, since they would count as uploaded here.
void QMRLocalImagesUploadWindowController::setupUploadedImagesData()
{
    m_documentAllPublishedMedia.clear();
    for (const auto &entry : ImagesUploadRecord::entries(m_uploadedImagesData, currentSelectedImagesUploadServiceHash()))
        m_documentAllPublishedMedia.insert(entry.first, entry.second);
}

// Copies the published map into the rows and the rows into the table. Code that changes a remote
// URL must change the map, because a value set only in a row is overwritten here.
void QMRLocalImagesUploadWindowController::updateMediaUI()
{
    m_model->setRowCount(int(m_mediaContentArray.size()));
    for (int row = 0; row < m_mediaContentArray.size(); ++row) {
        Row &entry = m_mediaContentArray[row];
        entry.remoteURL = m_documentAllPublishedMedia.value(entry.localURL);
        auto *local = m_model->item(row, ColumnLocal);
        // An item that already shows this file is kept with its thumbnail. During a pass this
        // method runs after each successful upload, and new items would load every picture again
        // each time.
        if (!local || local->data(Qt::UserRole).toString() != entry.displayImagePath) {
            local = new QStandardItem(decoded(entry.localURL));
            local->setData(entry.displayImagePath, Qt::UserRole);
            m_model->setItem(row, ColumnLocal, local);
            QPointer<QStandardItemModel> model = m_model;
            const QString path = entry.displayImagePath;
            EditorImageLoader::shared().loadImageWithURL(
                QUrl::fromLocalFile(path), EditorImageLoader::DecodeFirstFrameOnly | EditorImageLoader::ScaleDownLargeImages,
                this, [model, row, path](const QImage &image, const QString &) {
                    // The image arrives later. By then the model may be gone or the list shorter,
                    // and a picture that could not be decoded comes as a null image.
                    if (!model || image.isNull() || row >= model->rowCount())
                        return;
                    // The row may show another picture by now, so the path stored in the item must
                    // still match before the icon is set.
                    if (auto *item = model->item(row, ColumnLocal); item && item->data(Qt::UserRole).toString() == path)
                        item->setIcon(QIcon(QPixmap::fromImage(image.scaled(80, 80, Qt::KeepAspectRatio))));
                });
        } else {
            local->setText(decoded(entry.localURL));
        }
        m_model->setItem(row, ColumnRemote, new QStandardItem(entry.remoteURL));
    }
}

// Returns copies of the rows, in list order. A row whose URL was removed by hand comes back here
// and is uploaded again in the next pass.
QList<QMRLocalImagesUploadWindowController::Row> QMRLocalImagesUploadWindowController::currentNotUploadedImages() const
{
    QList<Row> rows;
    for (const Row &row : m_mediaContentArray) {
        if (!isUploaded(row.remoteURL))
            rows.append(row);
    }
    return rows;
}

// ---- the record ----------------------------------------------------------------------------------

void QMRLocalImagesUploadWindowController::updateUploadedImagesDataFromUI()
{
    // Writes the list's current state to the record, under the selected service. Without a service
    // there is no key to store it under, so nothing changes.
    const QString hash = currentSelectedImagesUploadServiceHash();
    if (hash.isEmpty())
        return;
    ImagesUploadRecord::Entries entries;
    for (const Row &row : std::as_const(m_mediaContentArray)) {
        // Rows without a URL are left out, and that is how a removed upload disappears from the
        // record.
        if (!row.remoteURL.isEmpty())
            entries.append({row.localURL, row.remoteURL});
    }
    // The copy in memory is updated even when there is no path to write to.
    ImagesUploadRecord::setEntries(m_uploadedImagesData, hash, entries);
    const QString path = uploadedImagesDataMetaDataPath();
    if (path.isEmpty())
        return;
    const auto written = ImagesUploadRecord::write(path, m_uploadedImagesData);
    if (!written.ok())
        showErrorAlert(localizedString("The upload record could not be saved: %1").arg(written.error()));
}

// ---- the upload pass -----------------------------------------------------------------------------

void QMRLocalImagesUploadWindowController::uploadsImagesWithCompletion(std::function<void(bool ok)> completion)
{
    // Uploads what is still missing and then calls completion. It gets false when there is no
    // service or an upload failed, and true when nothing needed uploading. In the early exits
    // completion runs before this method returns, so callers must not rely on it being
    // asynchronous.
    if (m_uploadServices.isEmpty()) {
        if (askToAddService())
            ImageUploadWindows::openPublishingPreferences();
        completion(false);
        return;
    }
    const int index = puUploadServices->currentIndex();
    if (index < 0 || index >= m_uploadServices.size()) {
        completion(true);
        return;
    }
    const auto service = m_uploadServices.at(index);
    // Disabled before the work starts, so that a second click cannot begin another pass for the
    // same rows. finishPass() enables the buttons again.
    setupUploadBtnDisable();
    const QList<Row> pending = currentNotUploadedImages();
    if (pending.isEmpty()) {
        // No pass will run, so nothing else would enable the buttons again.
        setupUploadBtnEnable();
        completion(true);
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->doc = doc();
    pass->recordPath = uploadedImagesDataMetaDataPath();
    pass->recordFileName = QFileInfo(pass->recordPath).fileName();
    pass->isLibraryDocument = doc() && doc()->isLibraryDocument();
    pass->hash = QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*service);
    pass->rows = m_mediaContentArray;
    // Set to the full count before the loop. Some uploads fail at once inside it, and a counter
    // raised step by step could reach zero after the first of them and end the pass early.
    pass->remaining = int(pending.size());
    pass->completion = std::move(completion);
    ++m_passesRunning;
    const auto uploader = ImageUploadWindows::uploaderForServiceItem(service);
    // The window may be closed while uploads are running, so the callbacks check this pointer and
    // do not capture the window itself.
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    for (const Row &row : pending) {
        QFile file(row.displayImagePath);
        // A file that cannot be opened and an empty file both give no bytes, and both are reported
        // below as unreadable.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QString localURL = row.localURL;
        // Called once for each pending row, either by the uploader or directly below for a failure
        // known at once. It holds the shared pass, which therefore lives until the last answer.
        const auto done = [self, pass, localURL](const std::optional<QString> &url, const std::optional<QString> &error) {
            if (error)
                pass->errors += *error + QLatin1Char(' ');
            else if (url && !url->isEmpty())
                pass->results.insert(localURL, *url);
            // The list fills in while the pass runs, when it still shows that document and service.
            if (self && url && !url->isEmpty() && self->doc() == pass->doc
                && self->currentSelectedImagesUploadServiceHash() == pass->hash) {
                // Shown at once but not yet written. The record is saved once for the whole pass,
                // when the last answer has come.
                self->m_documentAllPublishedMedia.insert(localURL, *url);
                self->updateMediaUI();
            }
            // Counts failures as well as successes, so one failed upload does not keep the pass
            // from finishing.
            if (--pass->remaining == 0) {
                if (self)
                    self->finishPass(pass);
                else {
                    // The sheet is gone: the results still land in the document's record.
                    QVariantMap record = ImagesUploadRecord::read(pass->recordPath);
                    ImagesUploadRecord::Entries entries;
                    for (const Row &r : std::as_const(pass->rows)) {
                        // A new URL wins, and otherwise the row keeps the one it had when the pass
                        // started.
                        const QString remote = pass->results.value(r.localURL, r.remoteURL);
                        if (!remote.isEmpty())
                            entries.append({r.localURL, remote});
                    }
                    ImagesUploadRecord::setEntries(record, pass->hash, entries);
                    ImagesUploadRecord::write(pass->recordPath, record);
                }
            }
        };
        if (!uploader) {
            // Goes through the same callback as a real answer, so the counter still reaches zero
            // and the buttons are enabled again.
            done(std::nullopt, localizedString("The service cannot upload images."));
            continue;
        }
        if (bytes.isEmpty()) {
            done(std::nullopt, localizedString("The file could not be read: %1").arg(row.displayImagePath));
            continue;
        }
        uploader->uploadImage(bytes, QFileInfo(row.displayImagePath).fileName(), done);
    }
}

// Runs once, after the last answer. It saves the record first, then refreshes the window, reports
// the errors and calls the completion, which can therefore rely on the saved results.
void QMRLocalImagesUploadWindowController::finishPass(const std::shared_ptr<Pass> &pass)
{
    --m_passesRunning;
    // The pass's record: the rows as they were listed when it started, with its results.
    QString writeError;
    if (!pass->recordPath.isEmpty()) {
        // Read from disk, because the window's copy belongs to the document it shows now, which
        // may not be the one of this pass.
        QVariantMap record = ImagesUploadRecord::read(pass->recordPath);
        ImagesUploadRecord::Entries entries;
        for (const Row &row : std::as_const(pass->rows)) {
            // For example, row A has an old URL and row B was uploaded now: A falls back to its
            // old URL, B takes the new one, and both are written. A row C whose upload failed has
            // neither and is left out.
            const QString remote = pass->results.value(row.localURL, row.remoteURL);
            if (!remote.isEmpty())
                entries.append({row.localURL, remote});
        }
        ImagesUploadRecord::setEntries(record, pass->hash, entries);
        const auto written = ImagesUploadRecord::write(pass->recordPath, record);
        if (!written.ok())
            writeError = localizedString("The upload record could not be saved: %1").arg(written.error());
        else if (pass->isLibraryDocument && prfs().isLibraryStoreIniCloud() && pass->doc)
            pass->doc->environment().notifications().post(
                kQMRLibrarySyncItemAddNotification, nullptr,
                {{QStringLiteral("op"), QStringLiteral("save")},
                 {QStringLiteral("type"), QStringLiteral("metadata")},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("fileName"), pass->recordFileName}}}});
        // The window's copy is replaced only while it still shows this document. Otherwise a later
        // save would write this record into another document's file.
        if (doc() == pass->doc && uploadedImagesDataMetaDataPath() == pass->recordPath)
            m_uploadedImagesData = record;
    }
    if (doc() == pass->doc && currentSelectedImagesUploadServiceHash() == pass->hash)
        updateMediaUI();
    // Before the alert, which blocks until it is closed.
    setupUploadBtnEnable();
    QString message = pass->errors;
    if (!writeError.isEmpty())
        message += writeError;
    if (!message.isEmpty())
        showErrorAlert(message);
    // Depends on the uploads alone. A record that could not be written is reported in the alert,
    // but the remote URLs are known and the copy can go on.
    const bool ok = pass->errors.isEmpty();
    if (pass->completion)
        pass->completion(ok);
    // Sent after the completion has run, so listeners see its synchronous effects.
    Q_EMIT passFinished(ok);
}

// The close button and the service pop-up stay usable during a pass. This is why the callbacks
// compare the document and the service before they touch the list.
void QMRLocalImagesUploadWindowController::setupUploadBtnDisable()
{
    for (QPushButton *button : {tranUpload, tranCopyMD, tranCopyHTML, tranReplace, tranRichText})
        button->setEnabled(false);
    uploadProgressIndicator->show();
}

void QMRLocalImagesUploadWindowController::setupUploadBtnEnable()
{
    for (QPushButton *button : {tranUpload, tranCopyMD, tranCopyHTML, tranReplace, tranRichText})
        button->setEnabled(true);
    uploadProgressIndicator->hide();
}

// ---- actions -------------------------------------------------------------------------------------

void QMRLocalImagesUploadWindowController::uploadsImagesAction()
{
    uploadsImagesWithCompletion([](bool) {});
}

// Uploads first and copies only when all uploads succeeded, so the copied text has no local
// picture left because of a failure. The text is read after the uploads and includes edits made
// meanwhile.
void QMRLocalImagesUploadWindowController::copyMarkdownAction()
{
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    uploadsImagesWithCompletion([self](bool ok) {
        if (!ok || !self || !self->doc())
            return;
        const QString text = replaceLocalURLToRemoteURLWithMutableString(self->doc()->documentPureString(), true,
                                                                         self->m_documentAllPublishedMedia);
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(text);
        self->showCopyedMsg(localizedString("Copyed."));
    });
}

void QMRLocalImagesUploadWindowController::copyHTMLAction()
{
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    uploadsImagesWithCompletion([self](bool ok) {
        if (!ok || !self || !self->doc())
            return;
        QMRMarkdownToHTMLInfo info;
        const QString html = replaceLocalURLToRemoteURLWithMutableString(
            self->getThePublishHTMLString(KindLocalImages, nullptr, &info), false, self->m_documentAllPublishedMedia);
        // The HTML source is offered both as HTML and as plain text, so a plain-text editor
        // receives the markup too. The clipboard takes ownership of the object, so it must not be
        // deleted here.
        auto *mime = new QMimeData;
        mime->setHtml(html);
        mime->setText(html);
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setMimeData(mime);
        self->showCopyedMsg(localizedString("Copyed."));
    });
}

// The question is asked only after all uploads succeeded, so a cancelled replacement still leaves
// the pictures uploaded and recorded.
void QMRLocalImagesUploadWindowController::replaceDocImagesToRemoteAction()
{
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    uploadsImagesWithCompletion([self](bool ok) {
        if (!ok || !self)
            return;
        const ReplaceChoice choice = self->askReplaceDocument();
        if (choice == ReplaceCancel)
            return;
        self->replaceLocalImageURLToRemoteAndDeleteLocal(choice == ReplaceAndDelete, [self](bool saved) {
            // The window stays open when the document was not saved, so the user can try again.
            if (self && saved)
                self->cancelButtonAction();
        });
    });
}

void QMRLocalImagesUploadWindowController::addNewImageUploadServiceAction()
{
    cancelButtonAction();
    // The timer hangs on the application and not on this window, so the preferences still open if
    // the window is destroyed within the 200 ms.
    QTimer::singleShot(200, qApp, [] { ImageUploadWindows::openPublishingPreferences(); });
}

// Only posts a notification with the button's number. The window does not hide or delete itself
// here, that is left to the observer.
void QMRLocalImagesUploadWindowController::cancelButtonAction()
{
    NotificationCenter::defaultCenter().post(kQMRLocalImagesUploadWindowControllerButtonClicked, this, {{kTag, 11}});
}

// The map has to be rebuilt before the table, which takes its URLs from it. The choice also
// becomes the fallback for documents whose record names no service.
void QMRLocalImagesUploadWindowController::puUploadServicesItemChangedAction()
{
    setupUploadedImagesData();
    updateMediaUI();
    prfs().setLastSelectedImageUploadedService(currentSelectedImagesUploadServiceHash());
}

// Forgets the remote URL of a row. The local file, the row and the uploaded picture stay, so the
// next pass uploads the picture again.
void QMRLocalImagesUploadWindowController::removeUploadedImageAction(int row)
{
    if (row < 0 || row >= m_mediaContentArray.size())
        return;
    m_documentAllPublishedMedia.remove(m_mediaContentArray.at(row).localURL);
    m_mediaContentArray[row].remoteURL.clear();
    updateMediaUI();
    updateUploadedImagesDataFromUI();
}

void QMRLocalImagesUploadWindowController::openUploadedImageAction(int row)
{
    if (row < 0 || row >= m_mediaContentArray.size() || m_mediaContentArray.at(row).remoteURL.isEmpty())
        return;
    // Encoded first, because some services answer with spaces or non-ASCII letters in the path.
    QMRPlatform::openURL(QUrl(encodedStringWithURLString(m_mediaContentArray.at(row).remoteURL)));
}

void QMRLocalImagesUploadWindowController::copyUploadedImageAction(int row)
{
    if (row < 0 || row >= m_mediaContentArray.size() || m_mediaContentArray.at(row).remoteURL.isEmpty())
        return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(encodedStringWithURLString(m_mediaContentArray.at(row).remoteURL));
}

void QMRLocalImagesUploadWindowController::showCopyedMsg(const QString &text)
{
    lbCopyed->setText(text);
    QPointer<QLabel> label = lbCopyed;
    QTimer::singleShot(2000, this, [label] {
        // The label may be gone when the two seconds are over.
        if (label)
            label->clear();
    });
}

// ---- alerts --------------------------------------------------------------------------------------

bool QMRLocalImagesUploadWindowController::askToAddService()
{
    QMessageBox box(QMessageBox::Information, localizedString("Info:"),
                    localizedString("You don't has any Image Upload Services, please add the Image Upload Services."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Ok;
}

void QMRLocalImagesUploadWindowController::showErrorAlert(const QString &message)
{
    QMessageBox box(QMessageBox::Warning, localizedString("Error:"), message, QMessageBox::Ok, this);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QMRLocalImagesUploadWindowController::ReplaceChoice QMRLocalImagesUploadWindowController::askReplaceDocument()
{
    QMessageBox box(QMessageBox::Warning, localizedString("Replace Document..."), localizedString("Replace Document..."),
                    QMessageBox::NoButton, this);
    box.setInformativeText(localizedString("ReplaceDocumentMsg"));
    auto *only = box.addButton(localizedString("Replace Only"), QMessageBox::AcceptRole);
    auto *andDelete = box.addButton(localizedString("Replace and Delete"), QMessageBox::DestructiveRole);
    box.addButton(localizedString("Cancel"), QMessageBox::RejectRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    if (box.clickedButton() == only)
        return ReplaceOnly;
    if (box.clickedButton() == andDelete)
        return ReplaceAndDelete;
    // Closing the box or pressing Escape also ends here, so the document is rewritten only after
    // an explicit choice.
    return ReplaceCancel;
}

// ---- rewriting -----------------------------------------------------------------------------------

QString QMRLocalImagesUploadWindowController::encodedStringWithURLString(const QString &url)
{
    const qsizetype slashes = url.indexOf(QLatin1String("//"));
    if (slashes < 0)
        return url;
    const QString head = url.left(slashes);
    QString rest = url.mid(slashes);
    QString query;
    // Splits at the last "?". An earlier one belongs to the path and is encoded as "%3F", while
    // the query itself is passed through untouched.
    if (const qsizetype mark = rest.lastIndexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark);
        rest.truncate(mark);
    }
    QString encoded;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        // A valid escape stays as it is (services often answer encoded URLs); a lone "%" is encoded.
        if (c == QLatin1Char('%') && i + 2 < rest.size() && isHex(rest.at(i + 1)) && isHex(rest.at(i + 2))) {
            encoded += rest.mid(i, 3);
            // Together with the loop's own step this skips the three characters of the escape.
            // Otherwise its digits would be added a second time.
            i += 2;
            continue;
        }
        if (c.unicode() < 0x80 && isUrlPathCharacter(c.unicode())) {
            encoded += c;
            continue;
        }
        // A character outside the basic plane takes two UTF-16 units. They must be converted
        // together, because half a pair has no valid UTF-8 form.
        qsizetype length = c.isHighSurrogate() && i + 1 < rest.size() ? 2 : 1;
        // Each UTF-8 byte becomes "%" and two upper-case hex digits: "é" is C3 A9 and gives
        // "%C3%A9". In "%%1" the first "%" is literal and "%1" is the placeholder.
        for (const char byte : rest.mid(i, length).toUtf8())
            encoded += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        i += length - 1;
    }
    return head + encoded + query;
}

// Returns the text with each known local picture reference replaced by its remote URL. References
// that are not in the map stay as written. The text comes in as a copy, so the document itself
// does not change.
QString QMRLocalImagesUploadWindowController::replaceLocalURLToRemoteURLWithMutableString(
    const QString &text, bool isMarkdown, const QHash<QString, QString> &published)
{
    if (published.isEmpty())
        return text;
    // Local references compared ignoring case and percent-encoding.
    QHash<QString, QString> byKey;
    // Both sides are reduced to the same form, so the key "media/7/a%20b.png" also matches
    // "media/7/A b.PNG" in the text. The remote URLs are encoded once here and not at each match.
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        byKey.insert(decoded(it.key()).toCaseFolded(), encodedStringWithURLString(it.value()));
    const auto spans = isMarkdown ? ImageLinks::imageDestinations(text) : ImageLinks::htmlSourceSpans(text);
    const auto edits = ImageLinks::rewriteEdits(spans, [&byKey](const ImageLinks::Span &span) -> std::optional<QString> {
        const QString &reference = span.kind == ImageLinks::Span::Html ? span.written : span.destination;
        const auto found = byKey.constFind(decoded(reference).toCaseFolded());
        if (found == byKey.cend())
            return std::nullopt;
        return found.value();
    });
    return ImageLinks::applied(text, edits);
}

// The folder whose files belong to this document alone, and so the only place where files may be
// deleted: "media/<id>" for a library document, "assets" in a text bundle, and the general media
// folder otherwise.
QString QMRLocalImagesUploadWindowController::ownMediaFolder()
{
    QMRZNDocument *document = doc();
    if (!document)
        return {};
    if (document->isLibraryDocument())
        return QDir(document->environment().library().mainLibraryDocsURL().toLocalFile())
            .filePath(QStringLiteral("media/%1").arg(document->libraryDocumentUUID()));
    if (document->isTextBundleDocument())
        return QDir(document->fileURL().toLocalFile()).filePath(QStringLiteral("assets"));
    return m_mediaPath;
}

// Rewrites the open document in place, saves it, and only then moves the local files to the trash.
// This order matters: if keeping a version or saving fails, the method stops and no picture is
// lost.
void QMRLocalImagesUploadWindowController::replaceLocalImageURLToRemoteAndDeleteLocal(bool deleteLocal,
                                                                                    std::function<void(bool)> completion)
{
    QPointer<QMRZNDocument> document = doc();
    if (!document || !document->textStorage()) {
        if (completion)
            completion(false);
        return;
    }
    QHash<QString, QString> mapping;   // local reference -> remote URL
    QHash<QString, QString> pathOf;    // local reference -> file
    // Taken from the rows and not from the published map, because the file path is needed as well
    // for the deletion.
    for (const Row &row : std::as_const(m_mediaContentArray)) {
        if (row.remoteURL.isEmpty())
            continue;
        mapping.insert(row.localURL, row.remoteURL);
        pathOf.insert(row.localURL, row.displayImagePath);
    }
    QTextDocument &storage = *document->textStorage();
    // The spans are found in this text and the edits are applied to the same storage below, so the
    // storage must not be changed in between.
    const QString text = ImageLinks::documentText(storage);
    const auto spans = ImageLinks::imageDestinations(text);
    QSet<QString> replaced;
    QSet<QString> leftAlone;
    const auto edits = ImageLinks::rewriteEdits(spans, [&](const ImageLinks::Span &span) -> std::optional<QString> {
        const QString &reference = span.kind == ImageLinks::Span::Html ? span.written : span.destination;
        // Tries the reference as written and then its encoded form, both by direct lookup. "a
        // b.png" in the text can so find the key "a%20b.png".
        for (const QString &candidate : {reference, qmr::string::stringByURLEncodedString(reference)}) {
            const auto found = mapping.constFind(candidate);
            if (found != mapping.cend()) {
                // Stores the map's key and not the spelling in the text, because pathOf is looked
                // up by that key later.
                replaced.insert(found.key());
                return found.value();
            }
        }
        // Last resort for references encoded differently from the key: both sides are compared
        // decoded. It walks the whole map, so it comes after the two quick lookups.
        if (const auto d = qmr::string::stringByURLDecodedString(reference)) {
            for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
                if (decoded(it.key()) == *d) {
                    replaced.insert(it.key());
                    return it.value();
                }
            }
        }
        leftAlone.insert(reference);
        return std::nullopt;
    });
    if (!edits.isEmpty()) {
        // The old text is kept as a version before the first edit. If that fails, the text is
        // still untouched and the method gives up.
        if (document->fileURL().isLocalFile() && !document->keepCurrentTextAsVersion()) {
            showErrorAlert(localizedString("Your text could not be kept as a version, so it was not replaced."));
            if (completion)
                completion(false);
            return;
        }
        ImageLinks::applyToDocument(storage, edits);
        document->environment().notifications().post(kQMRDocumentNeedToHighlightNotification, document.data());
    }
    // A document without a file cannot be saved here. The text is already replaced, but no local
    // file may go, so the completion reports success only when no deletion was asked for.
    if (!document->fileURL().isLocalFile()) {
        if (completion)
            completion(!deleteLocal);
        Q_EMIT replaceFinished(false);
        return;
    }
    // Files that may go once the text is saved: every reference to them replaced, inside the
    // document's own media folder.
    QStringList candidates;
    if (deleteLocal) {
        const QString own = ownMediaFolder();
        for (const QString &reference : std::as_const(replaced)) {
            const QString path = pathOf.value(reference);
            // Two references can name the same file, so a path is added once. A file outside the
            // document's own folder may be used elsewhere and is kept.
            if (!own.isEmpty() && isPathInsideFolder(path, own) && !candidates.contains(path))
                candidates.append(path);
        }
    }
    // Copied now, because the callback may run after the window is gone and could not ask it then.
    const QString mediaPath = m_mediaPath;
    const bool isLibrary = document->isLibraryDocument();
    const qint64 libraryId = document->libraryDocumentUUID();
    const bool synced = prfs().isLibraryStoreIniCloud();
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    document->saveToURL(document->fileURL(), document->fileType(), QMRZNDocument::SaveOperation::Save,
                        [self, document, candidates, mediaPath, isLibrary, libraryId, synced, completion](
                            const std::optional<DocumentError> &error) {
        if (error) {
            if (self)
                self->showErrorAlert(localizedString("The document could not be saved, no file was deleted: %1")
                                         .arg(error->localizedDescription));
            if (completion)
                completion(false);
            if (self)
                Q_EMIT self->replaceFinished(false);
            return;
        }
        // The document may have been closed during the save. Without its text there is no way to
        // tell which files are still used, so none is deleted.
        if (document && !candidates.isEmpty()) {
            // What the saved text still names stays.
            QSet<QString> stillNamed;
            // Read again after the save, because the text may have changed since the edits and may
            // name a picture once more.
            const QString saved = ImageLinks::documentText(*document->textStorage());
            for (const auto &span : ImageLinks::imageDestinations(saved)) {
                const QString reference = span.kind == ImageLinks::Span::Html ? span.written : span.destination;
                // References are turned into absolute paths, so different spellings can be
                // compared with the files. With the folder "/d", "media/7/a%20b.png" becomes
                // "/d/media/7/a b.png".
                stillNamed.insert(QFileInfo(QDir(mediaPath).filePath(decoded(reference))).absoluteFilePath());
            }
            auto &center = document->environment().notifications();
            for (const QString &path : candidates) {
                if (stillNamed.contains(QFileInfo(path).absoluteFilePath()))
                    continue;
                if (isLibrary && synced)
                    center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                                {{QStringLiteral("op"), QStringLiteral("del")},
                                 {QStringLiteral("type"), QStringLiteral("media")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("aid"), libraryId},
                                                                      {QStringLiteral("url"), QUrl::fromLocalFile(path)}}}});
                // Moved to the trash and not erased, so the user can get the picture back. Views
                // are told only when the move succeeded.
                if (Files::moveToTrash(path).ok())
                    center.post(kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
                                {{QStringLiteral("docURL"), document->fileURL()},
                                 {QStringLiteral("delURL"), QUrl::fromLocalFile(path)}});
            }
        }
        // True means that the text was saved. It does not say that each file could be moved to the
        // trash.
        if (completion)
            completion(true);
        if (self)
            Q_EMIT self->replaceFinished(true);
    });
}

// ---- rich-text copy ------------------------------------------------------------------------------

QString QMRLocalImagesUploadWindowController::richTextFromPageResult(const QString &result,
                                                                     const QHash<QString, QString> &published)
{
    // Cuts the page's result down to what is inside its body, so it can be pasted as a fragment.
    // Without a plain "<body>" tag the beginning is kept.
    QString html = result;
    const qsizetype body = html.indexOf(QLatin1String("<body>"));
    if (body >= 0)
        html.remove(0, body + 6);
    if (html.size() >= 20) {
        // Searches the last 20 characters only, so a "</body>" quoted in the text survives. With
        // 100 characters of content and "</body></html>" the size is 114, the search starts at 94
        // and the cut is at 100. The size check above matters because a negative start would count
        // from the end.
        const qsizetype end = html.indexOf(QLatin1String("</body>"), html.size() - 20);
        if (end >= 0)
            html.truncate(end);
    }
    html.replace(QLatin1String("velto_evernote_space_indent"), QLatin1String("&nbsp;"), Qt::CaseInsensitive);
    return replaceLocalURLToRemoteURLWithMutableString(html, false, published);
}

// Copies the document as rich text by rendering it in a hidden page and asking the page's script
// for the result. The page needs time, so after loading it is polled by doFetchEvernoteEnmlHtml()
// until there is a result or the attempts run out.
void QMRLocalImagesUploadWindowController::newMarkdownDocumentAction()
{
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    uploadsImagesWithCompletion([self](bool ok) {
        if (!ok || !self || !self->doc())
            return;
        // The upload pass has just enabled the buttons. They stay disabled until
        // endRichTextCopy(), so that a second copy cannot replace the page in use.
        self->setupUploadBtnDisable();
        QMRMarkdownToHTMLInfo info;
        const QString html = self->getThePublishHTMLString(KindLocalImages, nullptr, &info);
        const QString page = self->doc()->weChatPreviewTemplateHtmlWithString(html, info);
        // A copy, because the user can still switch the service while the page is rendering, and
        // that rebuilds the window's map.
        self->m_richPublished = self->m_documentAllPublishedMedia;
        self->releaseRichPage();
        self->m_richProfile = new QWebEngineProfile(self); // off the record: no name
        // Set before the page is created, so its very first request is already filtered. The
        // profile is the interceptor's parent and deletes it.
        self->m_richProfile->setUrlRequestInterceptor(new MediaOnlyInterceptor(self->m_mediaPath, self->m_richProfile));
        self->m_richPage = new QWebEnginePage(self->m_richProfile, self);
        connect(self->m_richPage, &QWebEnginePage::loadFinished, self, [self](bool) {
            if (!self)
                return;
            // Counting starts after the load, so a slow load does not use up the attempts. A
            // failed load also starts the polling, which then ends by the limit.
            self->m_richAttempts = 0;
            self->m_richTimer->setInterval(kRichTextPollMs);
            self->m_richTimer->start();
        });
        QUrl base = self->doc()->previewMarkdownBaseURL();
        // Relative links are resolved against the part up to the last slash. With the base
        // "/d/doc" the picture "a.png" would be looked for at "/d/a.png", and with "/d/doc/" at
        // "/d/doc/a.png".
        if (base.isLocalFile() && !base.path().endsWith(QLatin1Char('/')))
            base.setPath(base.path() + QLatin1Char('/'));
        self->m_richPage->setHtml(page, base);
    });
}

// One polling step, run at each tick of the timer. It either asks the page once more or ends the
// copy as failed when the page is gone or the limit is reached.
void QMRLocalImagesUploadWindowController::doFetchEvernoteEnmlHtml()
{
    if (!m_richPage) {
        endRichTextCopy(false);
        return;
    }
    if (m_richAttempts >= kRichTextMaxAttempts) {
        endRichTextCopy(false);
        return;
    }
    ++m_richAttempts;
    QPointer<QMRLocalImagesUploadWindowController> self = this;
    // Until the page has defined the function, the script answers with an empty string and not
    // with an error, which counts as not ready yet.
    m_richPage->runJavaScript(
        QStringLiteral("typeof theVeltoToEvernoteHtmlString === 'function' ? theVeltoToEvernoteHtmlString('key') : ''"),
        [self](const QVariant &value) {
            // Several scripts can be under way at once. The first usable answer stops the timer,
            // and this check drops the later ones, which would otherwise write the clipboard
            // again.
            if (!self || !self->m_richTimer->isActive())
                return;
            const QString result = value.toString();
            // Not ready, so the next tick asks again.
            if (result.isEmpty())
                return;
            const QString html = richTextFromPageResult(result, self->m_richPublished);
            auto *mime = new QMimeData;
            mime->setHtml(html);
            mime->setText(html);
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setMimeData(mime);
            self->endRichTextCopy(true);
        });
}

// The common end of success and failure. The timer stops first, so no further tick can meet the
// released page, and the buttons disabled at the start are enabled again.
void QMRLocalImagesUploadWindowController::endRichTextCopy(bool copied)
{
    m_richTimer->stop();
    setupUploadBtnEnable();
    showCopyedMsg(copied ? localizedString("Copyed.") : localizedString("Nothing was copied"));
    releaseRichPage();
    Q_EMIT richTextCopyFinished(copied);
}

void QMRLocalImagesUploadWindowController::releaseRichPage()
{
    // The page goes before its profile.
    if (m_richPage && m_richProfile) {
        // deleteLater() alone gives no order that can be relied on between the two. Tying the
        // profile to the page's destroyed signal makes sure that it outlives the page, as Qt
        // WebEngine requires.
        connect(m_richPage, &QObject::destroyed, m_richProfile, &QObject::deleteLater);
        m_richPage->deleteLater();
    } else if (m_richProfile) {
        m_richProfile->deleteLater();
    }
    // Cleared at once although the objects live a little longer, so a new copy can create its own
    // page and profile right away and a second call does nothing.
    m_richPage = nullptr;
    m_richProfile = nullptr;
}
