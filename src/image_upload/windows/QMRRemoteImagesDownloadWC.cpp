/*
 * Lists the remote images a document refers to, downloads them into the document's media storage
 * and rewrites the document's links to the local copies. Rows are built from the document text. A
 * download pass fills them from cached bytes or fetches and gathers an address-to-path table,
 * which the end of the pass turns into one set of text edits. Rows, table and edits share the
 * absolute address as their key, so one download serves each place that uses it. The document is
 * held weakly and may vanish while fetches run. The handle at the end keeps one sheet for reuse
 * and must set the editor before refreshing the rows.
 */
#include "image_upload/windows/QMRRemoteImagesDownloadWC.h"

#include "image_upload/windows/ImageLinks.h"
#include "image_upload/windows/RemoteImageDownloader.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/media/EditorImageLoader.h"
#include "editor/media/EditorMediaFiles.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Localization.h"
#include "window/WindowPanes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSet>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

// Scheme-relative addresses count as remote. Relative paths, and other schemes such as "data:" or
// "file:", do not, so they are neither listed nor rewritten.
bool isRemoteAddress(const QString &address)
{
    // A case-sensitive test, as written in documents.
    return address.startsWith(QLatin1String("//")) || address.startsWith(QLatin1String("http://"))
        || address.startsWith(QLatin1String("https://"));
}

QString absoluteAddress(const QString &address)
{
    return address.startsWith(QLatin1String("//")) ? QStringLiteral("https:") + address : address;
}

} // namespace

QMRRemoteImagesDownloadWC::QMRRemoteImagesDownloadWC(QWidget *parent)
    : QDialog(parent), m_model(new QStandardItemModel(0, ColumnCount, this)), m_downloader(new RemoteImageDownloader(this))
{
    setObjectName(QStringLiteral("QMRRemoteImagesDownloadWC"));
    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setModel(m_model);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setDefaultSectionSize(48);
    tableView->setIconSize(QSize(40, 40));
    connect(tableView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { openUploadedImageAction(index.row()); });
    progressIndicator = new QProgressBar(this);
    // An equal minimum and maximum makes Qt show a busy indicator, as no overall percentage is
    // tracked.
    progressIndicator->setRange(0, 0);
    progressIndicator->hide();
    btnDownload = new QPushButton(this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnDownload, &QPushButton::clicked, this, &QMRRemoteImagesDownloadWC::downloadAction);
    connect(btnClose, &QPushButton::clicked, this, &QMRRemoteImagesDownloadWC::cancelButtonAction);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(progressIndicator);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addWidget(btnDownload);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addWidget(tableView);
    layout->addLayout(buttons);
    resize(720, 420);

    // The media helper stores pictures for the document; its text view is never shown.
    m_mediaTextView = new QPlainTextEdit(this);
    m_mediaTextView->hide();
    // The helper is given a reference to the hidden view, so the view has to exist first. It also
    // outlives the helper: members are destroyed before QWidget deletes its children.
    m_mediaFiles = std::make_unique<EditorMediaFiles>(*m_mediaTextView);
    translateUI();
    updateContentData();
}

// Defaulted here because EditorMediaFiles is a complete type in this place, which its unique_ptr
// needs for deletion.
QMRRemoteImagesDownloadWC::~QMRRemoteImagesDownloadWC() = default;

void QMRRemoteImagesDownloadWC::translateUI()
{
    btnDownload->setText(localizedString("Download"));
    btnClose->setText(localizedString("Close"));
    m_model->setHorizontalHeaderLabels({localizedString("Publish/tranRemote"), localizedString("Publish/tranLocal"), QString()});
}

void QMRRemoteImagesDownloadWC::setEditorVC(WindowEditor *editor)
{
    setDocument(editor ? editor->document() : nullptr);
}

// Points both the sheet and the media helper at the document, so that pictures are stored for the
// same document whose text is rewritten. The rows stay as they were until updateContentData()
// runs.
void QMRRemoteImagesDownloadWC::setDocument(const std::shared_ptr<QMRZNDocument> &document)
{
    m_document = document;
    m_mediaFiles->setDocument(document);
}

// HTML sources come first, then Markdown images, each in the order its parser returns them.
// Duplicates are kept as separate rows. An entry holds the absolute address and the address as
// written, with local path and error still empty.
QList<QMRRemoteImagesDownloadWC::Entry> QMRRemoteImagesDownloadWC::allMediasWithHtml(const QString &markdown)
{
    QStringList addresses = ImageLinks::htmlImageSources(markdown);
    addresses += QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(markdown);
    QList<Entry> entries;
    for (const QString &address : std::as_const(addresses)) {
        if (isRemoteAddress(address))
            entries.append({absoluteAddress(address), address, {}, {}});
    }
    return entries;
}

// Rebuilds the rows from the current text, which drops earlier local paths and errors. With the
// document gone the list is empty and the button disabled; the button also stays disabled while a
// pass is running.
void QMRRemoteImagesDownloadWC::updateContentData()
{
    const auto document = m_document.lock();
    m_mediaDataArr = document ? allMediasWithHtml(document->documentPureString()) : QList<Entry>();
    reloadTable();
    lbTitle->setText(localizedString("Found remote Images in the document: %@")
                         .replace(QStringLiteral("%@"), QString::number(m_mediaDataArr.size())));
    btnDownload->setEnabled(!m_mediaDataArr.isEmpty() && !m_downloading);
    if (m_loadsThumbnails) {
        // One fetch per address; it fills every row of that address.
        QSet<QString> asked;
        for (int row = 0; row < m_mediaDataArr.size(); ++row) {
            if (!asked.contains(m_mediaDataArr.at(row).url)) {
                asked.insert(m_mediaDataArr.at(row).url);
                loadThumbnail(row);
            }
        }
    }
}

void QMRRemoteImagesDownloadWC::reloadTable()
{
    m_model->setRowCount(int(m_mediaDataArr.size()));
    for (int row = 0; row < m_mediaDataArr.size(); ++row) {
        const Entry &entry = m_mediaDataArr.at(row);
        auto *remote = m_model->item(row, ColumnRemote);
        // The remote item is reused because it carries the thumbnail icon; a fresh item on each
        // reload would lose it. The other two columns hold only text and are simply replaced.
        if (!remote) {
            remote = new QStandardItem;
            m_model->setItem(row, ColumnRemote, remote);
        }
        remote->setText(entry.url);
        m_model->setItem(row, ColumnLocal, new QStandardItem(entry.local));
        m_model->setItem(row, ColumnStatus, new QStandardItem(entry.error));
    }
}

// The result is matched by address, not by the row number passed in, since the rows may have been
// rebuilt by the time a fetch answers. Bytes that do not decode leave an empty icon.
void QMRRemoteImagesDownloadWC::loadThumbnail(int row)
{
    const QString url = m_mediaDataArr.at(row).url;
    QPointer<QMRRemoteImagesDownloadWC> self = this;
    const auto show = [self, url](const QByteArray &data) {
        if (!self)
            return;
        const QImage image = EditorImageLoader::decodeImage(data);
        for (int r = 0; r < self->m_mediaDataArr.size(); ++r) {
            if (self->m_mediaDataArr.at(r).url != url)
                continue;
            if (auto *item = self->m_model->item(r, ColumnRemote))
                item->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image.scaled(80, 80, Qt::KeepAspectRatio))));
        }
    };
    if (const auto cached = m_downloader->cachedBytes(QUrl(url))) {
        show(*cached);
        return;
    }
    m_downloader->fetch(QUrl(url), [show](const QByteArray &data, const QString &) { show(data); });
}

void QMRRemoteImagesDownloadWC::openUploadedImageAction(int row)
{
    if (row < 0 || row >= m_mediaDataArr.size() || m_mediaDataArr.at(row).url.isEmpty())
        return;
    QMRPlatform::openURL(QUrl(m_mediaDataArr.at(row).url));
}

// Stores the bytes through the media helper and returns the path it reports, or an empty string
// when there are no bytes or storing fails. The file extension is taken from the bytes, so a
// missing or misleading one in the address does not matter.
QString QMRRemoteImagesDownloadWC::saveRemoteURL(const QString &, const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QString path;
    if (!m_mediaFiles->markdownSyntaxByObj(data, RemoteImageDownloader::fileExtensionOfImageBytes(data), &path))
        return {};
    return path;
}

// Starts a pass, unless one is running or the document is gone. Cached pictures are stored at once
// and the rest are fetched, each address once; both ways end in endDownload().
void QMRRemoteImagesDownloadWC::downloadAction()
{
    if (m_downloading || m_document.expired())
        return;
    m_downloading = true;
    btnDownload->setEnabled(false);
    m_replacements.clear();
    QStringList fetchList;
    for (Entry &entry : m_mediaDataArr) {
        entry.error.clear();
        if (entry.url.isEmpty())
            continue;
        // An address listed twice (both forms of one image) is stored once.
        if (const auto stored = m_replacements.constFind(entry.url); stored != m_replacements.cend()) {
            entry.local = stored.value();
            continue;
        }
        // When cached bytes cannot be stored, the row falls through to the fetch list and gets a
        // second try.
        if (const auto cached = m_downloader->cachedBytes(QUrl(entry.url))) {
            entry.local = saveRemoteURL(entry.url, *cached);
            if (!entry.local.isEmpty()) {
                m_replacements.insert(entry.url, entry.local);
                continue;
            }
        }
        if (!fetchList.contains(entry.url))
            fetchList.append(entry.url);
    }
    // With everything served from the cache the pass ends within this call, and the progress bar
    // is never shown.
    if (fetchList.isEmpty()) {
        endDownload();
        return;
    }
    reloadTable();
    progressIndicator->show();
    // Shared by the callbacks, which outlive this function. It starts at the full count, so a
    // callback that runs at once cannot end the pass early: with three addresses it goes 2, 1, 0,
    // and only the last calls endDownload(). Failed fetches count down too.
    auto remaining = std::make_shared<int>(int(fetchList.size()));
    QPointer<QMRRemoteImagesDownloadWC> self = this;
    for (const QString &url : std::as_const(fetchList)) {
        m_downloader->fetch(QUrl(url), [self, url, remaining](const QByteArray &data, const QString &error) {
            if (!self)
                return;
            const QString local = error.isEmpty() ? self->saveRemoteURL(url, data) : QString();
            for (int row = 0; row < self->m_mediaDataArr.size(); ++row) {
                Entry &entry = self->m_mediaDataArr[row];
                if (entry.url != url)
                    continue;
                entry.local = local;
                entry.error = !error.isEmpty() ? error
                    : local.isEmpty()          ? localizedString("The picture could not be saved.")
                                               : QString();
            }
            if (!local.isEmpty())
                self->m_replacements.insert(url, local);
            self->reloadTable();
            if (--*remaining == 0)
                self->endDownload();
        });
    }
}

// The text is rewritten before the table is cleared, as the table is what drives the rewrite.
// After a partial failure the stored pictures are still linked, and the button is enabled again
// for another try.
void QMRRemoteImagesDownloadWC::endDownload()
{
    progressIndicator->hide();
    replaceDocumentRemoteURLWithDic(m_replacements);
    if (!m_replacements.isEmpty())
        m_mediaFiles->postAddAttachmentNotification();
    m_replacements.clear();
    m_downloading = false;
    // Rows that got no copy say why; every picture needed a copy for the sheet to close.
    for (Entry &entry : m_mediaDataArr) {
        if (entry.local.isEmpty() && entry.error.isEmpty())
            entry.error = localizedString("The picture could not be saved.");
    }
    reloadTable();
    const bool allStored = std::all_of(m_mediaDataArr.cbegin(), m_mediaDataArr.cend(),
                                       [](const Entry &entry) { return !entry.local.isEmpty(); });
    btnDownload->setEnabled(!allStored);
    // Emitted before the sheet closes, so directly connected receivers run while it is still open.
    Q_EMIT downloadFinished();
    if (allStored)
        cancelButtonAction();
}

void QMRRemoteImagesDownloadWC::replaceDocumentRemoteURLWithDic(const QHash<QString, QString> &table)
{
    const auto document = m_document.lock();
    if (!document || table.isEmpty())
        return;
    QTextDocument *storage = document->textStorage();
    if (!storage)
        return;
    const QString text = ImageLinks::documentText(*storage);
    const auto spans = ImageLinks::imageDestinations(text);
    const auto edits = ImageLinks::rewriteEdits(spans, [&table](const ImageLinks::Span &span) -> std::optional<QString> {
        const QString &destination = span.kind == ImageLinks::Span::Html ? span.written : span.destination;
        if (!isRemoteAddress(destination))
            return std::nullopt;
        const auto found = table.constFind(absoluteAddress(destination));
        if (found == table.cend())
            return std::nullopt;
        return qmr::string::stringByURLEncodedString(found.value());
    });
    // Leaving here avoids keeping a version when nothing would change.
    if (edits.isEmpty())
        return;
    // The text before the rewrite stays recoverable, as before any replacement of a document's text.
    if (document->fileURL().isLocalFile())
        document->keepCurrentTextAsVersion();
    // The edits were worked out from the text read above, so the storage must not change between
    // that read and this call.
    ImageLinks::applyToDocument(*storage, edits);
}

// The Close button and a complete download both end here, so the dialog result is Rejected either
// way. Closing does not stop running fetches; their results are still stored and linked while the
// sheet object exists.
void QMRRemoteImagesDownloadWC::cancelButtonAction()
{
    done(QDialog::Rejected);
}

// The pointer is null if the parent window has already deleted the sheet, and deleting null does
// nothing.
RemoteImagesDownloadSheetHandle::~RemoteImagesDownloadSheetHandle()
{
    delete m_sheet.data();
}

// The window becomes the parent only when the sheet is created; later calls reuse that sheet.
// Modality is set before opening because Qt applies it when a window is shown, and open() returns
// without waiting for the sheet to close.
void RemoteImagesDownloadSheetHandle::beginForEditor(WindowEditor *editor, QWidget *window)
{
    if (!m_sheet)
        m_sheet = new QMRRemoteImagesDownloadWC(window);
    m_sheet->setEditorVC(editor);
    m_sheet->updateContentData();
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->open();
}
