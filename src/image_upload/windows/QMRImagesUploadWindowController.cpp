/*
 * Runs the window that uploads pictures to a chosen service and keeps a local history of the
 * results. Pictures from the file dialog, the clipboard or the drop area meet in
 * uploadImagesWithDataArr(), which sends them as one batch and gathers the answers. After the last
 * answer the successful records go to the clipboard if wanted, to one new JSON file and to the top
 * of the table. m_historyDataArr matches the table rows by index and m_dicHistoryHashFileMap tells
 * which file holds a record, so both must stay in step with the files.
 */
#include "image_upload/windows/QMRImagesUploadWindowController.h"

#include "image_upload/records/QMRImagesUploadServiceManager.h"
#include "image_upload/windows/ImageUploadWindows.h"
#include "image_upload/windows/QMRImagesDragInUploadView.h"

#include "editor/media/EditorImageLoader.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using velto::platform::Files;
using velto::platform::localizedString;
using velto::platform::NotificationCenter;
using velto::platform::Outcome;

namespace {

// These keys are written into the history files, so renaming one makes existing records
// unreadable. The "img" value does double duty: it names the thumbnail file and identifies the
// record when it is deleted.
const QString kTitle = QStringLiteral("title");
const QString kUrl = QStringLiteral("url");
const QString kHash = QStringLiteral("hash");
const QString kImg = QStringLiteral("img");

// The two-argument arg() fills both places in one pass; chained calls would also replace a "%2"
// that happens to stand in the title.
QString markdownOf(const QVariantMap &record)
{
    // Title and address come from the file and the upload service: escaped, they stay one image.
    return QStringLiteral("![%1](%2)").arg(qmr::string::markdownLinkText(record.value(kTitle).toString()),
                                          qmr::string::markdownLinkDestination(record.value(kUrl).toString()));
}

// The numeric prefix of a history file's name (0 without one).
qint64 numericStem(const QString &name)
{
    // For "1700-ab.json" the stem is "1700-ab" and the result 1700.
    const QString stem = QFileInfo(name).completeBaseName();
    qsizetype digits = 0;
    while (digits < stem.size() && stem.at(digits).isDigit())
        ++digits;
    // toLongLong() yields 0 for an empty string and for a number too large for 64 bits, so such
    // files sort behind those with a positive number.
    return stem.left(digits).toLongLong();
}

// Tells "no usable file" (nullopt: it cannot be opened or holds no JSON array) from an empty
// array, which gives an empty list. The deletion code needs the difference: it leaves a file it
// cannot parse alone, but removes one whose records are used up. An element that is not an object
// becomes an empty map.
std::optional<QList<QVariantMap>> readHistoryFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isArray())
        return std::nullopt;
    QList<QVariantMap> records;
    for (const QVariant &element : json.toVariant().toList())
        records.append(element.toMap());
    return records;
}

} // namespace

// The widgets and connections come first, because the calls at the end write texts, rows and
// services into them.
QMRImagesUploadWindowController::QMRImagesUploadWindowController(MyPreferences *preferences, QWidget *parent)
    : QWidget(parent, Qt::Window), m_prfs(preferences), m_model(new QStandardItemModel(0, 2, this))
{
    setObjectName(QStringLiteral("QMRImagesUploadWindowController"));
    const auto make = [this](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    btnChooseFiles = make(new QPushButton(this), "btnChooseFiles");
    btnPasteImage = make(new QPushButton(this), "btnPasteImage");
    btnAddNewService = make(new QPushButton(this), "btnAddNewService");
    puUploadServices = make(new QComboBox(this), "puUploadServices");
    puUploadServices->setIconSize(QSize(14, 14));
    uploadProgressIndicator = make(new QProgressBar(this), "uploadProgressIndicator");
    // An equal minimum and maximum turn the bar into a busy indicator, as no percentage is
    // tracked.
    uploadProgressIndicator->setRange(0, 0);
    uploadProgressIndicator->hide();
    lbDragImagesNote = make(new QLabel(this), "lbDragImagesNote");
    lbDragImagesNote->setAlignment(Qt::AlignCenter);
    lbUploadTo = make(new QLabel(this), "lbUploadTo");
    lbUploadHistory = make(new QLabel(this), "lbUploadHistory");
    imgDragInView = make(new QMRImagesDragInUploadView(this), "imgDragInView");
    auto *dropLayout = new QVBoxLayout(imgDragInView);
    dropLayout->addWidget(lbDragImagesNote);
    tableView = make(new QTableView(this), "tableView");
    tableView->setModel(m_model);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setDefaultSectionSize(64);
    tableView->setIconSize(QSize(60, 60));
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    cbIsInsertToDoc = make(new QCheckBox(this), "cbIsInsertToDoc");
    auto *rowOpen = make(new QPushButton(this), "rowOpen");
    auto *rowCopy = make(new QPushButton(this), "rowCopy");
    rowOpen->setText(localizedString("Open In Browser..."));
    rowCopy->setText(localizedString("Copy Markdown Syntax"));

    connect(btnChooseFiles, &QPushButton::clicked, this, &QMRImagesUploadWindowController::chooseImageFilesAction);
    connect(btnPasteImage, &QPushButton::clicked, this, &QMRImagesUploadWindowController::paste);
    connect(btnAddNewService, &QPushButton::clicked, this, &QMRImagesUploadWindowController::addNewImageUploadServiceAction);
    // activated() fires for a choice by the user only, so refilling the popup from code does not
    // overwrite the stored service.
    connect(puUploadServices, &QComboBox::activated, this, &QMRImagesUploadWindowController::puUploadServicesItemChangedAction);
    connect(tableView, &QTableView::customContextMenuRequested, this, &QMRImagesUploadWindowController::showContextMenu);
    // Without a current row, row() is -1, which rowBtnsClickAtion() turns away.
    connect(rowOpen, &QPushButton::clicked, this, [this] { rowBtnsClickAtion(RowOpen, tableView->currentIndex().row()); });
    connect(rowCopy, &QPushButton::clicked, this, [this] { rowBtnsClickAtion(RowCopyMarkdown, tableView->currentIndex().row()); });
    connect(cbIsInsertToDoc, &QCheckBox::toggled, this, [this](bool on) { prfs().setIsInsertToDocAfterImgUpload(on); });
    // The signal serves only as a cue; its count is dropped and the slot looks at the pending list
    // itself.
    connect(imgDragInView, &QMRImagesDragInUploadView::imageDragInCountChanged, this,
            &QMRImagesUploadWindowController::takeDroppedImages);

    auto *top = new QHBoxLayout;
    top->addWidget(btnChooseFiles);
    top->addWidget(btnPasteImage);
    top->addStretch();
    top->addWidget(uploadProgressIndicator);
    auto *service = new QHBoxLayout;
    service->addWidget(lbUploadTo);
    service->addWidget(puUploadServices, 1);
    service->addWidget(btnAddNewService);
    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(rowOpen);
    rowButtons->addWidget(rowCopy);
    rowButtons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(imgDragInView);
    layout->addLayout(service);
    layout->addWidget(cbIsInsertToDoc);
    layout->addWidget(lbUploadHistory);
    layout->addWidget(tableView, 1);
    layout->addLayout(rowButtons);
    resize(520, 640);

    traslateUI();
    cbIsInsertToDoc->setChecked(prfs().isInsertToDocAfterImgUpload());
    readUploadHistoryData();
    setupUploadImageServices();
    m_servicesObserver = ImageUploadWindows::observeServices(this, [this] { setupUploadImageServices(); });
}

QMRImagesUploadWindowController::~QMRImagesUploadWindowController() = default;

// Closing merely hides the window, so its history and running uploads survive until it is shown
// again. If it is destroyed after all, the QPointer turns null and the next call builds a new one.
// As this creates a widget, it needs a running QApplication and the GUI thread.
QMRImagesUploadWindowController &QMRImagesUploadWindowController::shared()
{
    static QPointer<QMRImagesUploadWindowController> window;
    if (!window) {
        window = new QMRImagesUploadWindowController;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return *window;
}

// Preferences handed to the constructor win; the shared instance is looked up only on first need.
// The window does not delete them, so they must outlive it.
MyPreferences &QMRImagesUploadWindowController::prfs()
{
    if (!m_prfs)
        m_prfs = &MyPreferences::sharedInstance();
    return *m_prfs;
}

void QMRImagesUploadWindowController::traslateUI()
{
    setWindowTitle(localizedString("Images Upload Window"));
    btnChooseFiles->setText(localizedString("Choose Image Files..."));
    lbDragImagesNote->setText(localizedString("Drag Images Here"));
    lbUploadTo->setText(localizedString("Images Upload to:"));
    btnAddNewService->setText(localizedString("Add New"));
    btnPasteImage->setText(localizedString("Paste"));
    cbIsInsertToDoc->setText(localizedString("Copy markdown syntax to Pasteboard after uploaded."));
    lbUploadHistory->setText(localizedString("Images Upload History:"));
}

void QMRImagesUploadWindowController::showWindow(QObject *)
{
    // Refilled on every showing, so that a service choice stored elsewhere while the window was
    // hidden is picked up.
    setupUploadImageServices();
    show();
    raise();
    activateWindow();
}

// ---- services ------------------------------------------------------------------------------------

void QMRImagesUploadWindowController::setupUploadImageServices()
{
    // The popup and the list are replaced together because a popup index is used directly as an
    // index into m_uploadServices.
    m_uploadServices = ImageUploadWindows::fillServicePopUp(*puUploadServices, prfs().lastSelectedImageUploadedService());
}

QString QMRImagesUploadWindowController::currentSelectedImagesUploadServiceHash() const
{
    return ImageUploadWindows::selectedServiceHash(*puUploadServices, m_uploadServices);
}

void QMRImagesUploadWindowController::puUploadServicesItemChangedAction()
{
    // The hash is stored instead of the popup position, which would point to another service once
    // the list changes.
    prfs().setLastSelectedImageUploadedService(currentSelectedImagesUploadServiceHash());
}

void QMRImagesUploadWindowController::addNewImageUploadServiceAction()
{
    ImageUploadWindows::openPublishingPreferences();
}

// ---- uploading -----------------------------------------------------------------------------------

void QMRImagesUploadWindowController::uploadImagesWithDataArr(const QList<UploadItem> &items)
{
    const int index = puUploadServices->currentIndex();
    // The index is -1 while the popup is empty. An empty batch must stop here as well: only item
    // callbacks lower the remaining count, so without items the batch would never finish and the
    // progress bar would stay visible.
    if (index < 0 || index >= m_uploadServices.size() || items.isEmpty())
        return;
    const auto service = m_uploadServices.at(index);
    const QString hash = QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*service);
    const auto uploader = ImageUploadWindows::uploaderForServiceItem(service);
    struct Batch
    {
        QList<QVariantMap> records;
        QString errors;
        int remaining = 0;
    };
    // Shared by the callbacks of all items and freed with the last of them, so it may outlive both
    // this call and the window.
    auto batch = std::make_shared<Batch>();
    // Set to the full number before the first upload starts, since a callback may run at once, as
    // it does below without an uploader. Counting up inside the loop would let the first such
    // answer close the batch too early.
    batch->remaining = int(items.size());
    // Batches can overlap, for instance when files are dropped during an upload, so the progress
    // bar is hidden only when this count returns to 0.
    ++m_batchesRunning;
    uploadProgressIndicator->show();
    btnPasteImage->setEnabled(false);
    // Every record exists before any upload starts, so a callback can fill in its own by index.
    // The empty URL marks it as not uploaded. For "cat.final.png" the title is "cat.final", and
    // the UUID keeps the thumbnails of equally named pictures apart.
    for (const UploadItem &item : items) {
        const QFileInfo name(item.first);
        batch->records.append({{kTitle, name.completeBaseName()}, {kUrl, QString()}, {kHash, hash},
                               {kImg, QStringLiteral("%1.data").arg(qmr::string::makeUUIDString())}});
    }
    QPointer<QMRImagesUploadWindowController> self = this;
    for (int i = 0; i < items.size(); ++i) {
        const QByteArray bytes = items.at(i).second;
        // Has to run exactly once per item, because each call lowers the remaining count, and on
        // the GUI thread, because the last one updates widgets. The weak pointer lets answers
        // arrive after the window is gone.
        const auto done = [self, batch, i, bytes](const std::optional<QString> &url, const std::optional<QString> &error) {
            if (error) {
                batch->errors += *error + QLatin1Char(' ');
            } else if (url && !url->isEmpty()) {
                QVariantMap &record = batch->records[i];
                record.insert(kUrl, *url);
                // Made from the bytes that were sent, so the history can show the picture without
                // loading it from the service. The file holds JPEG data although its name ends in
                // ".data".
                const QImage thumbnail = qmr::image::imageThumbnailWithDataOrURL(bytes, 120);
                if (!thumbnail.isNull()) {
                    const QString folder = imageThumbnailCacheDirURL();
                    const auto written = Files::writeAtomically(QDir(folder).filePath(record.value(kImg).toString()),
                                                                qmr::image::convertImageToJpegImageData(thumbnail));
                    // A thumbnail that cannot be saved is reported but does not undo the upload:
                    // the record keeps its URL, and reloadTable() falls back to the remote
                    // picture.
                    if (!written.ok())
                        batch->errors += localizedString("The thumbnail could not be saved: %1").arg(written.error())
                            + QLatin1Char(' ');
                }
            }
            // The decrement stands first so that it happens whether or not the window still
            // exists. With three items the count goes 3, 2, 1, 0 and only the third answer passes,
            // whichever item it belongs to.
            if (--batch->remaining > 0 || !self)
                return;
            --self->m_batchesRunning;
            if (self->m_batchesRunning == 0)
                self->uploadProgressIndicator->hide();
            self->btnPasteImage->setEnabled(true);
            QList<QVariantMap> done;
            // Walks the records in the order the items were given, not in the order the answers
            // came, and drops those whose URL is still empty.
            for (const QVariantMap &record : std::as_const(batch->records)) {
                if (!record.value(kUrl).toString().isEmpty())
                    done.append(record);
            }
            if (!done.isEmpty()) {
                QString text;
                // The line breaks on both sides leave a blank line between two images, so Markdown
                // sees them as separate paragraphs.
                for (const QVariantMap &record : std::as_const(done))
                    text += QLatin1Char('\n') + markdownOf(record) + QLatin1Char('\n');
                self->insertCurrentEditorWithString(text);
                // One file is written per batch. If that fails, the new rows still appear below,
                // but they live in memory only and vanish with the next readUploadHistoryData().
                const auto saved = self->saveUploadedData(done);
                if (!saved.ok())
                    batch->errors += localizedString("The upload history could not be saved: %1").arg(saved.error())
                        + QLatin1Char(' ');
                // Going backwards keeps the batch in order at the top: with A and B done and X in
                // the history, B and then A are prepended, giving A, B, X.
                for (qsizetype k = done.size() - 1; k >= 0; --k)
                    self->m_historyDataArr.prepend(done.at(k));
                self->reloadTable();
            }
            // Errors of all items are joined into one message, so a batch raises at most one
            // alert.
            if (!batch->errors.isEmpty())
                self->showErrorAlert(batch->errors);
            // Comes last, when clipboard, history and table are up to date, and also for a batch
            // in which every upload failed.
            Q_EMIT self->batchFinished();
        };
        if (!uploader) {
            // Goes through the same callback as a real answer, so the batch still counts down to
            // its end and reports the error once per item.
            done(std::nullopt, localizedString("The service cannot upload images."));
            continue;
        }
        // Only the bare file name is passed on, without the local folder.
        uploader->uploadImage(bytes, QFileInfo(items.at(i).first).fileName(), done);
    }
}

void QMRImagesUploadWindowController::insertCurrentEditorWithString(const QString &text)
{
    // Despite the name, no editor is touched: the text replaces the clipboard content, and only
    // while the checkbox preference is on.
    if (prfs().isInsertToDocAfterImgUpload())
        qmr::pasteboard::qmr_setString(text);
}

void QMRImagesUploadWindowController::chooseImageFilesAction()
{
    // The filter is built from the formats Qt can read in this installation, so image plugins
    // widen it by themselves.
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    auto *dialog = new QFileDialog(this, localizedString("Images/RequestChooseImageFileToUpload"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, localizedString("Upload"));
    dialog->setNameFilter(localizedString("Images") + QStringLiteral(" (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QMRImagesUploadWindowController> self = this;
    connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList &files) {
        if (!self)
            return;
        QList<UploadItem> items;
        for (const QString &path : files) {
            // Each file is read completely into memory before the upload starts. One that cannot
            // be opened is left out; if none remains, the upload call returns without doing
            // anything.
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                items.append({path, file.readAll()});
        }
        self->uploadImagesWithDataArr(items);
    });
    // open() returns at once and the choice arrives through filesSelected, so the rest of the
    // application keeps running meanwhile.
    dialog->open();
}

void QMRImagesUploadWindowController::paste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    const QList<QUrl> urls = data->urls();
    // Local files take precedence over image data. Once there is one, this branch returns even if
    // no file qualifies, so a picture that lies beside the files on the clipboard is not uploaded
    // in their place.
    if (std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); })) {
        static const QStringList kExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                             QStringLiteral("gif"), QStringLiteral("webp")};
        QList<UploadItem> items;
        for (const QUrl &url : urls) {
            const QFileInfo info(url.toLocalFile());
            // The suffix is compared in lower case: "photo.JPG" passes, while "notes.txt", a
            // folder or a path that no longer exists is skipped without a message.
            if (!url.isLocalFile() || !info.exists() || info.isDir() || !kExtensions.contains(info.suffix().toLower()))
                continue;
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                items.append({info.filePath(), file.readAll()});
        }
        if (!items.isEmpty())
            uploadImagesWithDataArr(items);
        return;
    }
    if (!qmr::pasteboard::qmr_isHasImage())
        return;
    // Clipboard pixels have no file format of their own, so they are encoded as JPEG and given a
    // generated name, whose base becomes the title in the history.
    const QByteArray jpeg = qmr::image::convertImageToJpegImageData(qmr::pasteboard::qmr_readImage());
    if (jpeg.isEmpty())
        return;
    uploadImagesWithDataArr({{QStringLiteral("%1.jpg").arg(QMRCommon::nowDateUUID()), jpeg}});
}

void QMRImagesUploadWindowController::takeDroppedImages()
{
    auto &pending = imgDragInView->dragInImagesInfo();
    // Empty when a download brought nothing, since the view raises its count then too.
    if (pending.isEmpty())
        return;
    // pending refers to the view's own list. It is copied and cleared before the upload, so that
    // no later signal can take the same pictures again.
    const QList<UploadItem> items = pending;
    pending.clear();
    uploadImagesWithDataArr(items);
}

void QMRImagesUploadWindowController::showErrorAlert(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, localizedString("Error:"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Does not wait for an answer, so the batch callback that raised it can run to its end; the
    // box deletes itself when closed.
    box->open();
}

// ---- the history ---------------------------------------------------------------------------------

QString QMRImagesUploadWindowController::uploadDataURL()
{
    // The folder is created on each call, so callers can read or write in it without a check of
    // their own.
    const QString folder = QDir(QMRData::applicationSupportDirURL().toLocalFile()).filePath(QStringLiteral("ImagesUploadData"));
    Files::createFolder(folder);
    return folder;
}

QString QMRImagesUploadWindowController::imageThumbnailCacheDirURL()
{
    // Thumbnails lie in a subfolder of the history folder, apart from the JSON files.
    const QString folder = QDir(uploadDataURL()).filePath(QStringLiteral("imgs"));
    Files::createFolder(folder);
    return folder;
}

// Stores a batch under a new file name and notes for each record which file holds it, so a record
// can be deleted right after its upload without reading the history again.
Outcome QMRImagesUploadWindowController::saveUploadedData(const QList<QVariantMap> &records)
{
    const QString name = QStringLiteral("%1.json").arg(QMRCommon::nowDateUUID());
    for (const QVariantMap &record : records) {
        const QString img = record.value(kImg).toString();
        if (!img.isEmpty())
            m_dicHistoryHashFileMap.insert(img, name);
    }
    return saveUploadedData(records, name);
}

// Replaces the whole file with the given records. Deletion uses it for an existing file, so the
// caller must pass every record that is to stay.
Outcome QMRImagesUploadWindowController::saveUploadedData(const QList<QVariantMap> &records, const QString &fileName)
{
    QVariantList list;
    for (const QVariantMap &record : records)
        list.append(record);
    return Files::writeAtomically(QDir(uploadDataURL()).filePath(fileName),
                                  qmr::string::ext_jsonStringWithObject(list, false).toUtf8());
}

QStringList QMRImagesUploadWindowController::fetchUploadHistoryFilesArr() const
{
    // A folder that cannot be listed counts as an empty history.
    QStringList names = Files::list(uploadDataURL(), false).value_or(QStringList());
    // Highest number first, compared as numbers: "5-a.json", "12-b.json" and "x.json" come out as
    // 12, 5 and 0, where a text comparison would put "5" above "12". Files with equal numbers keep
    // their listed order.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return numericStem(a) > numericStem(b); });
    return names;
}

// Rebuilds rows and file map from disk, in the order of the sorted files and, within a file, in
// the stored order. Both are cleared first, so nothing remains of records that were deleted or
// never saved.
void QMRImagesUploadWindowController::readUploadHistoryData()
{
    m_historyDataArr.clear();
    m_dicHistoryHashFileMap.clear();
    const QString folder = uploadDataURL();
    for (const QString &name : fetchUploadHistoryFilesArr()) {
        const auto records = readHistoryFile(QDir(folder).filePath(name));
        // Entries that cannot be opened, hold no array or hold an empty one add no rows; the rest
        // of the history still loads.
        if (!records || records->isEmpty())
            continue;
        for (const QVariantMap &record : *records) {
            const QString img = record.value(kImg).toString();
            if (!img.isEmpty())
                m_dicHistoryHashFileMap.insert(img, name);
        }
        m_historyDataArr += *records;
    }
    reloadTable();
}

// Removes the thumbnail and the history record of each given "img" name. The service is not
// contacted, so the uploaded picture itself is left as it is.
void QMRImagesUploadWindowController::deleteUploadHistoryByHashArr(const QStringList &imgs)
{
    const QString folder = uploadDataURL();
    for (const QString &img : imgs) {
        const QString fileName = m_dicHistoryHashFileMap.value(img);
        // A name that is empty or not in the map leads to no file and is passed over.
        if (img.isEmpty() || fileName.isEmpty())
            continue;
        Files::remove(QDir(imageThumbnailCacheDirURL()).filePath(img));
        // Read anew for every name, because several may lie in the same file. Deleting A and B
        // from a file with A and B first writes back B alone; the second round then finds nothing
        // left and removes the file.
        auto records = readHistoryFile(QDir(folder).filePath(fileName));
        if (!records)
            continue;
        const auto found = std::find_if(records->begin(), records->end(),
                                        [&img](const QVariantMap &record) { return record.value(kImg).toString() == img; });
        if (found != records->end())
            records->erase(found);
        if (!records->isEmpty())
            saveUploadedData(*records, fileName);
        else
            Files::remove(QDir(folder).filePath(fileName));
    }
    // Map and rows were not touched in the loop, so they are rebuilt here from what is now on
    // disk.
    readUploadHistoryData();
}

void QMRImagesUploadWindowController::reloadTable()
{
    // Cuts surplus rows after a deletion and adds missing ones after an upload; the loop then
    // replaces the items of every row, and the model owns them.
    m_model->setRowCount(int(m_historyDataArr.size()));
    const QString thumbnails = imageThumbnailCacheDirURL();
    for (int row = 0; row < m_historyDataArr.size(); ++row) {
        const QVariantMap &record = m_historyDataArr.at(row);
        auto *image = new QStandardItem;
        m_model->setItem(row, 0, image);
        m_model->setItem(row, 1, new QStandardItem(record.value(kUrl).toString()));
        const QString img = record.value(kImg).toString();
        const QString thumbnail = img.isEmpty() ? QString() : QDir(thumbnails).filePath(img);
        // The thumbnail when it is kept, else the remote picture.
        const QUrl source = !thumbnail.isEmpty() && QFileInfo::exists(thumbnail) ? QUrl::fromLocalFile(thumbnail)
                                                                                 : QUrl(record.value(kUrl).toString());
        // Notes which picture the row expects; the load callback below compares against it.
        image->setData(source, Qt::UserRole);
        QPointer<QStandardItemModel> model = m_model;
        EditorImageLoader::shared().loadImageWithURL(
            source, EditorImageLoader::DecodeFirstFrameOnly | EditorImageLoader::ScaleDownLargeImages, this,
            [model, row, source](const QImage &picture, const QString &) {
                // The picture may arrive after the window has closed down or the table has shrunk.
                if (!model || picture.isNull() || row >= model->rowCount())
                    return;
                // The row may hold another record by now. If X was loading for row 0 and a new
                // upload A took that row, the sources differ and X's picture is dropped; the
                // reload has already requested it again for row 1.
                if (auto *item = model->item(row, 0); item && item->data(Qt::UserRole).toUrl() == source)
                    item->setIcon(QIcon(QPixmap::fromImage(picture.scaled(120, 120, Qt::KeepAspectRatio))));
            });
    }
    tableView->resizeColumnToContents(0);
}

// ---- menus and row buttons -----------------------------------------------------------------------

QList<QVariantMap> QMRImagesUploadWindowController::tableViewSelectionsItems(int clickedRow) const
{
    QList<int> rows;
    for (const QModelIndex &index : tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order, so the rows are sorted to make copied text follow the
    // table from top to bottom.
    std::sort(rows.begin(), rows.end());
    // A click inside the selection acts on all of it, a click outside on that row alone. With rows
    // 2 and 5 selected, clicking 5 gives both and clicking 3 gives only 3; -1, for a click below
    // the rows, keeps the selection.
    if (clickedRow != -1 && !rows.contains(clickedRow))
        rows = {clickedRow};
    QList<QVariantMap> records;
    for (const int row : rows) {
        if (row >= 0 && row < m_historyDataArr.size())
            records.append(m_historyDataArr.at(row));
    }
    return records;
}

QMenu *QMRImagesUploadWindowController::buildActionMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The tag travels in the action's data, so the handler does not depend on the translated text.
    const auto add = [menu](const char *key, int tag) {
        QAction *action = menu->addAction(localizedString(key));
        action->setData(tag);
        return action;
    };
    add("Copy URL", TagCopyURL);
    add("Copy Markdown Syntax", TagCopyMarkdown);
    add("Open In Browser...", TagOpenInBrowser);
    menu->addSeparator();
    QAction *remove = add("Delete From List", TagDelete);
    remove->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
    return menu;
}

void QMRImagesUploadWindowController::showContextMenu(const QPoint &position)
{
    const QModelIndex index = tableView->indexAt(position);
    // The records are copied when the menu opens. An upload that finishes while it is open shifts
    // the rows, but the chosen action still hits the records that were clicked.
    const QList<QVariantMap> records = tableViewSelectionsItems(index.isValid() ? index.row() : -1);
    QMenu *menu = buildActionMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::triggered, this, [this, records](QAction *action) {
        tableViewRightClickAtion(action->data().toInt(), records);
    });
    // The position is relative to the viewport, not to the table widget, so it is mapped from
    // there. popup() returns at once, and the menu deletes itself on closing.
    menu->popup(tableView->viewport()->mapToGlobal(position));
}

void QMRImagesUploadWindowController::tableViewRightClickAtion(int tag, const QList<QVariantMap> &records)
{
    switch (tag) {
    case TagCopyURL:
    case TagCopyMarkdown: {
        QString text;
        for (const QVariantMap &record : records)
            text += (tag == TagCopyURL ? record.value(kUrl).toString() : markdownOf(record)) + QLatin1Char('\n');
        // With no records the clipboard keeps its content.
        if (text.isEmpty())
            return;
        // Drops the line break after the last entry, so two URLs give two lines and one URL can be
        // pasted as it is.
        text.chop(1);
        qmr::pasteboard::qmr_setString(text);
        return;
    }
    case TagOpenInBrowser:
        for (const QVariantMap &record : records)
            QMRPlatform::openURL(QUrl(record.value(kUrl).toString()));
        return;
    case TagDelete: {
        // Only the "img" names are handed on; a record without one contributes an empty string,
        // which the deletion skips.
        QStringList imgs;
        for (const QVariantMap &record : records)
            imgs.append(record.value(kImg).toString());
        deleteUploadHistoryByHashArr(imgs);
        return;
    }
    default:
        return;
    }
}

void QMRImagesUploadWindowController::rowBtnsClickAtion(int tag, int row)
{
    // Rejects -1, sent when the table has no current row, and any row beyond the history.
    if (row < 0 || row >= m_historyDataArr.size())
        return;
    const QVariantMap &record = m_historyDataArr.at(row);
    if (tag == RowCopyMarkdown)
        qmr::pasteboard::qmr_setString(markdownOf(record));
    else if (tag == RowOpen)
        QMRPlatform::openURL(QUrl(record.value(kUrl).toString()));
}
