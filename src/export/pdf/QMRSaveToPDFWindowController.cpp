/*
 * Turns the editor's document or a list of library documents into a PDF shown in a sheet, where it
 * can be saved, printed or shared. An export is a chain: HTML is rendered and assembled in the
 * background, loaded in one or several web pages, printed whole or in pieces, joined, and shown.
 * The chain hops between threads, so late answers are checked against the alive reference and
 * counters (render run, load generation, print serial, cut run). One print is in flight at a time,
 * and a request meanwhile is noted for its end.
 */
#include "export/pdf/QMRSaveToPDFWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/web/ExportPageLoader.h"
#include "export/pdf/PdfJoiner.h"
#include "export/pdf/PdfPageAssembler.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/PdfViewDocument.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "highlight/theme/ThemeSelection.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/SerialQueue.h"
#include "window/export/WindowExportCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QThread>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <atomic>
#include <map>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// The two built-in styles are known by these tags. A theme entry carries tag 0 and is known by its
// title instead (pdfStyleChangeAction).
constexpr int kStyleWriterTag = 1;
constexpr int kStyleCurrentPreviewTag = 2;
const QString kWriterStyleName = QStringLiteral("Writer");

QString text(const char *key)
{
    return localizedString(key);
}

// Adds a pop-up item with a tag (and, when given, a represented object).
QStandardItem *addItem(QComboBox &popUp, const QString &title, int tag, const QVariant &represented = QVariant())
{
    popUp.addItem(title);
    const int row = popUp.count() - 1;
    popUp.setItemData(row, tag, QMRSaveToPDFWindowController::kTagRole);
    // The role is set only when there is an object: pdfFontSizeChangeAction tells a font entry
    // from a size entry by whether it is there.
    if (represented.isValid())
        popUp.setItemData(row, represented, QMRSaveToPDFWindowController::kRepresentedObjectRole);
    // The item is handed back so that the caller can disable it or give it a check mark. It is
    // null when the model is of another kind, which the callers test for.
    auto *model = qobject_cast<QStandardItemModel *>(popUp.model());
    return model ? model->item(row) : nullptr;
}

// A disabled header item of a pop-up.
void addHeader(QComboBox &popUp, const QString &title)
{
    // With tag -1 a header is neither a font nor a size: pdfFontSizeChangeAction ignores tags of 0
    // and less.
    if (QStandardItem *item = addItem(popUp, title, -1))
        item->setEnabled(false);
}

QString indented(const QString &title)
{
    return QStringLiteral("    ") + title;
}

// Selects the first item with the tag, and leaves the selection alone when no item has it. Setting
// the index from code does not emit QComboBox::activated, so filling the pop-ups starts no new
// export.
void selectTag(QComboBox *popUp, qint64 tag)
{
    if (!popUp)
        return;
    const int row = popUp->findData(QVariant(int(tag)), QMRSaveToPDFWindowController::kTagRole);
    if (row >= 0)
        popUp->setCurrentIndex(row);
}

// Answers -1 without a pop-up, but 0 for a row that carries no tag (or when nothing is selected),
// since an invalid QVariant converts to 0.
int selectedTag(const QComboBox *popUp)
{
    return popUp ? popUp->currentData(QMRSaveToPDFWindowController::kTagRole).toInt() : -1;
}

// Only makes up the path, with a fresh UUID as the last folder. The folder itself is not created
// here; printWholePage makes it before it writes.
QString cacheFolderForSheet()
{
    const QString caches = QMRData::applicationCacheDirURL().toLocalFile();
    return caches + QStringLiteral("/pdf-export/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QMRSaveToPDFWindowController::QMRSaveToPDFWindowController(std::shared_ptr<PaperSource> papers,
                                                           velto::platform::TimerDriver *timerDriver, QObject *parent)
    : QMRPublishBaseWindowController(parent)
    , m_paperSource(papers ? std::move(papers) : std::make_shared<PrinterPaperSource>())
    , m_mathjaxReadyTimer(timerDriver ? *timerDriver : velto::platform::TimerDriver::mainLoop())
{
    // Each sheet prints into a folder of its own, so two windows' sheets never show or save
    // each other's PDF.
    m_pdfSaveFolder = cacheFolderForSheet();
    m_pdfSavePath = m_pdfSaveFolder + QStringLiteral("/untitled.pdf");
    connect(webView(), &ExportPageLoader::loaded, this, &QMRSaveToPDFWindowController::loadPageDidLoad);
    connect(&m_piecePrinter, &PdfPiecePrinter::piecePrinted, this, &QMRSaveToPDFWindowController::joinPrintedPiece);
    // The print may have been started from a load that has since been replaced. Its job still
    // holds the generation it began with, so a difference from the current one means that its
    // files show an old page: they are removed, and printWasOvertaken starts the print that waits,
    // if there is one.
    connect(&m_piecePrinter, &PdfPiecePrinter::finished, this, [this](bool ok, const QStringList &parts) {
        if (m_printJob.generation != m_loadGeneration) {
            for (const QString &part : parts)
                QFile::remove(part);
            printWasOvertaken();
            return;
        }
        // finishPieces takes the files from the job, to remove them when the print failed.
        m_printJob.parts = parts;
        finishPieces(ok);
    });
}

// The join of one print's pieces. The joiner and `failed` belong to the queue's units; the next
// piece to join (its loaded page and its place there) and `waiting` (pieces printed ahead of one
// still printing, by loaded page and place) to the main thread.
struct QMRSaveToPDFWindowController::JoinRun
{
    std::unique_ptr<PdfJoiner> joiner;
    // Atomic because dropJoin sets it on the main thread while a unit of the queue may be reading
    // it.
    std::atomic<bool> cancelled{false};
    bool failed = false;
    int nextPage = 0;
    int nextPiece = 0;
    // The key (1, 0) is the first piece of the second loaded page. A piece stays here until those
    // before it have gone to the queue (joinPrintedPiece).
    std::map<std::pair<int, int>, QString> waiting;
};

// Work still running in the background holds m_alive only by a weak reference. Once the sheet is
// gone the reference has expired, and the calls queued for the main thread return before they
// touch a member.
QMRSaveToPDFWindowController::~QMRSaveToPDFWindowController()
{
    *m_alive = false;
    // The order matters: the join is cancelled and its release queued, then the queue is waited
    // for, and only then is the folder removed, so no unit of the queue still has a file in it.
    dropJoin();
    // Waits for the queue's units, which drop the join at once.
    m_joinQueue.reset();
    QDir(m_pdfSaveFolder).removeRecursively();
}

// Export type 0 is the editor's document, 1 the library documents. The type decides what
// updateContentData renders and where proposedTitle takes the name from.
void QMRSaveToPDFWindowController::setEditorVC(QMREditorVC *editor)
{
    QMRPublishBaseWindowController::setEditorVC(editor);
    m_exportType = 0;
}

void QMRSaveToPDFWindowController::setupExportLibraryDocs(const QList<QUrl> &documents, const QUrl &baseURL)
{
    m_docsForExportArr = documents;
    m_webBaseURL = baseURL;
    m_exportType = 1;
    // Before the window is loaded the inputs are only stored, and windowDidLoad renders them. In a
    // loaded window the new export starts at once, and the PDF of the earlier documents is closed.
    if (isWindowLoaded()) {
        updateContentData();
        if (m_pdfDocument)
            m_pdfDocument->close();
    }
}

// ---------------------------------------------------------------------------------------------
// Window

void QMRSaveToPDFWindowController::buildWindow(QDialog &window)
{
    window.resize(900, 720);
    auto *layout = new QVBoxLayout(&window);

    // The settings in two rows of pop-ups that do not grow with their longest entry (a style or
    // paper name can be long), so the sheet fits a small screen with its buttons.
    auto *controls = new QGridLayout();
    int slot = 0;
    const auto labelled = [&](QPointer<QLabel> &label, QPointer<QComboBox> &popUp) {
        label = new QLabel(&window);
        popUp = new QComboBox(&window);
        popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popUp->setMinimumContentsLength(14);
        // A slot takes two columns, label and pop-up, with three slots to a row. Paper size is
        // slot 4: row 1, columns 2 and 3.
        controls->addWidget(label, slot / 3, (slot % 3) * 2);
        controls->addWidget(popUp, slot / 3, (slot % 3) * 2 + 1);
        ++slot;
    };
    labelled(m_lbStyle, m_puStyle);
    labelled(m_tranFonts, m_puFonts);
    labelled(m_tranLayout, m_puLayout);
    labelled(m_tranMargins, m_puMargins);
    labelled(m_tranPaperSize, m_puPaperSize);
    m_checkboxIsCreateTOC = new QCheckBox(&window);
    // Takes the sixth slot, which the five pop-ups leave free: row 1, columns 4 and 5. A pop-up
    // added before this line would land on the same cells.
    controls->addWidget(m_checkboxIsCreateTOC, 1, 4, 1, 2);
    controls->setColumnStretch(6, 1);
    layout->addLayout(controls);

    // A first, empty document, so that the view has one from the start. showPrintedPdf replaces it
    // with the printed PDF and deletes it.
    m_pdfDocument = new QPdfDocument(&window);
    m_pdfView = new QPdfView(&window);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_pdfView->setDocument(m_pdfDocument);
    layout->addWidget(m_pdfView, 1);

    auto *buttons = new QHBoxLayout();
    m_progressCreatingPDF = new QProgressBar(&window);
    // A range of 0 to 0 makes the bar a busy indicator: no step of the export reports how far it
    // is.
    m_progressCreatingPDF->setRange(0, 0);
    m_progressCreatingPDF->setMaximumWidth(120);
    m_lbCreatingPDF = new QLabel(&window);
    m_btnSentToAction = makeShareButton(&window);
    m_btnPrint = new QPushButton(&window);
    m_btnSaveAs = new QPushButton(&window);
    m_tranCancel = new QPushButton(&window);
    buttons->addWidget(m_progressCreatingPDF);
    buttons->addWidget(m_lbCreatingPDF, 1);
    buttons->addWidget(m_btnSentToAction);
    buttons->addWidget(m_btnPrint);
    buttons->addWidget(m_tranCancel);
    buttons->addWidget(m_btnSaveAs);
    layout->addLayout(buttons);
    m_btnSaveAs->setDefault(true);

    connect(m_tranCancel, &QPushButton::clicked, this, &QMRSaveToPDFWindowController::cancelButtonAction);
    connect(m_btnSaveAs, &QPushButton::clicked, this, &QMRSaveToPDFWindowController::saveAsPDFAction);
    connect(m_btnPrint, &QPushButton::clicked, this, &QMRSaveToPDFWindowController::printPDFAction);
    // activated is emitted for a choice by the user, not for a selection made in code. The pop-ups
    // are refilled on each render, so a signal that also reported those changes would start
    // renders without end.
    connect(m_puStyle, &QComboBox::activated, this, &QMRSaveToPDFWindowController::pdfStyleChangeAction);
    connect(m_puFonts, &QComboBox::activated, this, &QMRSaveToPDFWindowController::pdfFontSizeChangeAction);
    connect(m_checkboxIsCreateTOC, &QCheckBox::clicked, this,
            &QMRSaveToPDFWindowController::checkboxIsCreatePDFTOCAction);
    for (QComboBox *popUp : {m_puLayout.data(), m_puMargins.data(), m_puPaperSize.data()})
        connect(popUp, &QComboBox::activated, this, [this, popUp] { reCreatePDFTOCAction(popUp); });
    // Escape cancels like the Cancel button (which also empties the page).
    connect(&window, &QDialog::rejected, this, [this] {
        // After the Cancel button m_isCreatePDF is already false, so the rejection that follows
        // does not cancel a second time.
        if (m_isCreatePDF)
            cancelButtonAction();
    });
}

void QMRSaveToPDFWindowController::windowDidLoad()
{
    // translateUI fills the layout, margins and paper pop-ups, and setupData selects the stored
    // values in them, so it has to come first. updateContentData then starts the first export with
    // those settings.
    translateUI();
    setupData();
    updateContentData();
}

void QMRSaveToPDFWindowController::translateUI()
{
    QDialog *sheet = window();
    sheet->setWindowTitle(text("Publish/PDF/tranTitle"));
    m_tranCancel->setText(text("Publish/tranCancel"));
    m_lbCreatingPDF->setText(text("Publish/tranCreatingPDF"));
    m_checkboxIsCreateTOC->setText(text("Publish/tranCBTOC"));
    m_btnSaveAs->setText(text("Publish/tranSaveAs"));
    m_btnPrint->setText(text("Publish/tranPrint"));
    m_tranLayout->setText(text("Publish/PDF/tranLayout"));
    m_tranMargins->setText(text("Publish/PDF/tranMargins"));
    m_tranPaperSize->setText(text("Publish/PDF/tranPaperSize"));
    m_tranFonts->setText(text("Publish/PDF/tranFontsAndSize"));
    m_lbStyle->setText(text("Publish/PDF/tranStyle"));

    m_puLayout->clear();
    addItem(*m_puLayout, text("Publish/PDF/tranPortrait"), 0);
    addItem(*m_puLayout, text("Publish/PDF/tranLandscape"), 1);
    selectTag(m_puLayout, prfs().exportPDFLayoutType());
    m_puMargins->clear();
    const char *margins[] = {"Publish/PDF/tranDefault", "Publish/PDF/tranSmall", "Publish/PDF/tranMiddle",
                             "Publish/PDF/tranBig"};
    // The tag is the position in the array and also the value stored in the preferences, so
    // changing the order of the entries would change what a stored value means. For instance, tag
    // 2 is "Publish/PDF/tranMiddle".
    for (int tag = 0; tag < 4; ++tag)
        addItem(*m_puMargins, text(margins[tag]), tag);
    buildPaperSizePuItems();
}

void QMRSaveToPDFWindowController::buildPaperSizePuItems()
{
    // The list is kept as a member because the print looks its paper up in the entries by the
    // stored index (createPDFDocument), while the rows here are only the menu made from them.
    m_paperList = PdfPaperList::build(m_paperSource->papers());
    m_puPaperSize->clear();
    for (const PdfPaperMenuRow &row : std::as_const(m_paperList.rows)) {
        // Separators take rows of the pop-up as well, so a row number is not a paper index.
        // Selecting and reading therefore go by the tag.
        if (row.isSeparator)
            m_puPaperSize->insertSeparator(m_puPaperSize->count());
        else
            addItem(*m_puPaperSize, row.title, row.tag);
    }
}

void QMRSaveToPDFWindowController::setupData()
{
    hideCreatingPDFInfo();
    m_checkboxIsCreateTOC->setChecked(prfs().isCreateTableOfContentsForPDF());
    // A stored index of 0 (also the value when nothing is stored) names entry 0, which is also
    // what is printed; a negative one selects "A4", the paper printed without a valid index.
    const qint64 paper = prfs().exportPDFPaperSizeType();
    if (paper >= 0) {
        selectTag(m_puPaperSize, paper);
    } else {
        const int a4 = m_puPaperSize->findText(QStringLiteral("A4"), Qt::MatchExactly);
        if (a4 >= 0)
            m_puPaperSize->setCurrentIndex(a4);
    }
    selectTag(m_puLayout, prfs().exportPDFLayoutType());
    selectTag(m_puMargins, prfs().exportPDFMarginsType());
    setupFontsPU();
    setupPUStyleMenu();
}

void QMRSaveToPDFWindowController::setupPUStyleMenu()
{
    if (!m_puStyle)
        return;
    // Filled anew on each render, so themes added or removed meanwhile show up. That loses the
    // selection, which is made again below from the stored name.
    m_puStyle->clear();
    addItem(*m_puStyle, text("Publish/PDF/tranDefaultStyle"), kStyleWriterTag);
    addItem(*m_puStyle, text("Publish/PDF/tranCurrentPreviewStyle"), kStyleCurrentPreviewTag);
    const QStringList themes =
        QMRData::applicationThemesFetchThemeNamesByURL(QMRData::applicationThemesLightUserCustomURL());
    if (!themes.isEmpty()) {
        m_puStyle->insertSeparator(m_puStyle->count());
        for (const QString &theme : themes)
            addItem(*m_puStyle, theme, 0);
    }
    // A stored name that no entry has, such as that of a deleted theme, matches none of the cases.
    // The pop-up then stays on its first entry, the default style.
    const QString name = QMRPlatformBaseHelper::shared().fetchPdfExportStypeName();
    if (name == kWriterStyleName)
        selectTag(m_puStyle, kStyleWriterTag);
    else if (name == QLatin1String(QMRPlatformBaseHelper::kCurrentPreviewStyleName))
        selectTag(m_puStyle, kStyleCurrentPreviewTag);
    else if (const int row = m_puStyle->findText(name, Qt::MatchExactly); row >= 0)
        m_puStyle->setCurrentIndex(row);
}

void QMRSaveToPDFWindowController::setupFontsPU()
{
    if (!m_puFonts)
        return;
    // One pop-up serves two settings: the entries with a key set the font, those with a size as
    // tag set the font size. Check marks show both current values, since the pop-up can have only
    // one entry selected.
    m_puFonts->clear();
    const QString fontKey = prfs().exportPDFUseFontsKey();
    const qint64 fontSize = prfs().exportPDFFontsSize();
    int lastMarkedFont = -1;
    const auto addFont = [&](const QString &title, const QString &key) {
        QStandardItem *item = addItem(*m_puFonts, indented(title), 0, key);
        // Each entry with the stored key gets a check mark. When two sets share a key, the later
        // one becomes the selected entry.
        if (key == fontKey) {
            lastMarkedFont = m_puFonts->count() - 1;
            if (item)
                item->setData(Qt::Checked, Qt::CheckStateRole);
        }
    };
    addHeader(*m_puFonts, text("Publish/PDF/tranFonts"));
    addFont(text("Publish/PDF/tranFontsDefault"), QString(QLatin1String("")));
    QMRPlatformBaseHelper &helper = QMRPlatformBaseHelper::shared();
    for (const QVariant &set : helper.editorMutilFonts()) {
        const QVariantMap map = set.toMap();
        addFont(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(map), map.value(QStringLiteral("key")).toString());
    }
    const QVariantList userSets = helper.userMutilFonts();
    if (!userSets.isEmpty()) {
        m_puFonts->insertSeparator(m_puFonts->count());
        for (const QVariant &set : userSets) {
            const QVariantMap map = set.toMap();
            addFont(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(map),
                    map.value(QStringLiteral("key")).toString());
        }
    }
    addHeader(*m_puFonts, text("preferences/tranFontSize"));
    // The size is the tag, so it is above 0, as pdfFontSizeChangeAction requires. A stored size
    // outside 6 to 25 gets no check mark.
    for (int size = 6; size <= 25; ++size) {
        QStandardItem *item = addItem(*m_puFonts, indented(QString::number(size)), size);
        if (item && size == fontSize)
            item->setData(Qt::Checked, Qt::CheckStateRole);
    }
    // The font wins the selection and the size then shows only by its check mark. The size is
    // selected when no entry has the stored font key.
    if (lastMarkedFont >= 0)
        m_puFonts->setCurrentIndex(lastMarkedFont);
    else
        selectTag(m_puFonts, fontSize);
}

// ---------------------------------------------------------------------------------------------
// Rendering

void QMRSaveToPDFWindowController::updateContentData()
{
    // The check marks and selections follow the preferences, so the pop-ups are rebuilt before
    // rendering with the values just stored.
    setupFontsPU();
    setupPUStyleMenu();
    if (m_exportType == 0)
        QMRPublishBaseWindowController::updateContentData();
    else if (m_exportType == 1 && isWindowLoaded())
        renderLibraryDocuments();
}

void QMRSaveToPDFWindowController::renderLibraryDocuments()
{
    m_traceTimer.start();
    showCreatingPDFInfo();
    // No single document stands behind a page joined from several, so the one of an earlier export
    // is taken away from the loader too.
    m_pageDoc.reset();
    webView()->setDoc({});
    // The list and the options are copied into the call here, on the main thread. The background
    // work reads neither members nor preferences.
    renderInBackground(
        [documents = m_docsForExportArr, options = PdfRenderOptions::fromPreferences(prfs())] {
            return PdfPageAssembler::joinDocuments(documents, options, [](const QString &content) {
                return QMRData::shared().fetchTitleWithContent(content);
            });
        },
        m_webBaseURL);
}

void QMRSaveToPDFWindowController::loadTheHTMLContentWithURL(const QUrl &baseURL)
{
    const std::shared_ptr<QMRZNDocument> doc = editorVC() ? editorVC()->document() : nullptr;
    if (m_exportType != 0 || !doc)
        return;
    showCreatingPDFInfo();
    m_traceTimer.start();
    const QUrl base = baseURL.isEmpty() ? doc->previewMarkdownBaseURL() : baseURL;
    PdfRenderOptions options = PdfRenderOptions::fromPreferences(prfs());
    options.isLineToBR = doc->isMarkdownNewlineToBR();
    qint64 folderType = 0;
    doc->mediaSaveURL(nullptr, &folderType);
    const bool isRootSlashRemoved = doc->isExternalInnerDocument() && folderType == 11;
    m_pageDoc = doc;
    webView()->setDoc(doc);
    // The text is taken now, on the main thread, so edits made while the document renders do not
    // reach this export.
    renderInBackground(
        [markdown = doc->documentPureString(), options, isRootSlashRemoved] {
            PdfRenderedContent content = PdfPageAssembler::renderMarkdown(markdown, options);
            if (isRootSlashRemoved)
                content.html = PdfPageAssembler::removingRootSlashOfSources(content.html);
            return content;
        },
        base);
}

// Runs the render on a background queue, wraps the result in the page bodies and hands them to
// loadPage on the main thread. The caller's function must hold copies of what it reads, since it
// runs off the main thread.
void QMRSaveToPDFWindowController::renderInBackground(std::function<PdfRenderedContent()> render, const QUrl &baseURL)
{
    // The page in hand is of no use any more: what it reports is not heard until the new page loads.
    beginLoad();
    // Stays set until loadPage hands over the finished pages. Meanwhile reports of loaded pages
    // are ignored and createPDFDocument returns at once.
    m_isRendering = true;
    // Names this render. After two quick style changes, say runs 4 and 5, the result of run 4
    // finds m_renderRun at 5 and is dropped, whichever of them is ready first. A cancel raises the
    // number as well.
    const quint64 run = ++m_renderRun;
    const qsizetype chunkSize = m_loadChunkSize;
    // Counted in characters of HTML, tags included: with a piece size of 30,000, a page is
    // deferred from 60,001 characters on.
    const qsizetype deferFrom = qsizetype(m_printPieceSize) * 2;
    const bool isMathEnabled = prfs().isEnableMath();
    // A long document takes seconds to render and to wrap: the window stays responsive meanwhile.
    Dispatch::globalAsync([this, alive = std::weak_ptr<bool>(m_alive), run, render = std::move(render), baseURL,
                           chunkSize, deferFrom, isMathEnabled] {
        auto content = std::make_shared<PdfRenderedContent>(render());
        // A long page loads in several pages side by side, unless its math is numbered across it.
        const bool isMath = isMathEnabled && content->info.isHaveLaTeX;
        const QStringList bodies = isMath ? QStringList{content->html}
                                          : PdfPageAssembler::loadChunks(content->html, chunkSize, kMaxLoadPages);
        // A page that will print in pieces is not laid out whole (see PdfPrintPieces).
        const bool isDeferred = content->html.size() > deferFrom;
        auto wrappers = std::make_shared<QStringList>();
        for (const QString &body : bodies)
            wrappers->append(PdfPageAssembler::contentWrapper(body));
        // The wrappers take over from here. Only the records, the title and the info of the
        // content are still used, so the long string is let go.
        content->html = QString();
        Dispatch::mainAsync([this, alive, run, content, wrappers, isDeferred, baseURL] {
            if (!alive.lock() || run != m_renderRun)
                return;
            QList<qsizetype> sizes;
            for (const QString &wrapper : std::as_const(*wrappers))
                sizes.append(wrapper.size());
            qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "rendered in" << wrappers->size() << "pages of"
                                 << sizes << "characters";
            // Kept until the print is done: finishPieces makes the PDF's outline from these
            // records.
            m_docTitlesDataArr = content->records;
            if (m_exportType == 1)
                m_exportDocsTitle = content->title;
            loadPage(*wrappers, isDeferred, content->info, baseURL);
        });
    });
}

void QMRSaveToPDFWindowController::loadPage(const QStringList &wrappers, bool isDeferred,
                                            const QMRMarkdownToHTMLInfo &info, const QUrl &baseURL)
{
    // The style sheet, font settings and scripts are gathered on the main thread. Only the putting
    // together of strings, which is long for a long document, goes to the background.
    QMRPlatformBaseHelper &helper = QMRPlatformBaseHelper::shared();
    const PdfRenderOptions options = PdfRenderOptions::fromPreferences(prfs());
    const QString deferred = isDeferred ? PdfPrintPieces::deferredLayoutStyle() : QString();
    const QString css = velto::highlight::fetchPdfExportStyle(helper, prfs()).cssContent();
    const QString fontSize = helper.pdfExportFontSizeStyleString();
    const QString fontSet = helper.pdfMutilFontsPreviewStyleString() + deferred;
    const QString scripts = PdfPageAssembler::headScripts(options, info);
    // The number is read, not raised: this is the second half of the same render, so a newer
    // render or a cancel overtakes it just as it does the first half.
    const quint64 run = m_renderRun;
    Dispatch::globalAsync([this, alive = std::weak_ptr<bool>(m_alive), run, wrappers, css, fontSize, fontSet, scripts,
                           baseURL] {
        auto pages = std::make_shared<QList<QByteArray>>();
        for (const QString &wrapper : wrappers)
            pages->append(PdfPageAssembler::pageHTMLWithWrapper(wrapper, css, fontSize, fontSet, scripts).toUtf8());
        Dispatch::mainAsync([this, alive, run, pages, baseURL] {
            if (!alive.lock() || run != m_renderRun)
                return;
            // From here on the reports of loaded pages count again. It has to be cleared before
            // loadPages, whose pages would otherwise load without being printed.
            m_isRendering = false;
            loadPages(*pages, baseURL);
        });
    });
}

// Ends what concerns the page in hand. An export passes here twice, when its render starts and
// when its pages load, since a print may have begun in between. A print of a whole page is not
// ended: it runs out, and the new page's print waits for it.
void QMRSaveToPDFWindowController::beginLoad()
{
    // The page in hand stops being polled and printed.
    stopReadinessTimer();
    ++m_loadGeneration;
    // Has to come before dropPlanningPrint: ending a piece print can start the print that was
    // waiting for it, which would plan the old page. The second call drops that one again.
    dropPiecePrint();
    dropPlanningPrint();
    setStatusText({});
    m_isCreatePDF = true;
}

void QMRSaveToPDFWindowController::loadPages(const QList<QByteArray> &pages, const QUrl &baseURL)
{
    beginLoad();
    m_pageBaseURL = baseURL;
    // printPieces measures from here how many cores stood idle, to choose how many pieces print at
    // once.
    m_cpuSince = velto::platform::CpuUsage::now();
    m_isCpuSinceLoad = true;
    m_pageCount = int(pages.size());
    m_pageLoaded = QList<bool>(m_pageCount, false);
    m_pagesLoaded = 0;
    m_pagesOk = true;
    // Pages left from an earlier load with more parts must not go on loading or report into this
    // one.
    stopExtraPages(m_pageCount);
    for (int i = 0; i < m_pageCount; ++i) {
        // Page 0 is the sheet's own web view, and the others are made when a load first needs them
        // and kept for later loads. They are connected once, when they are made.
        if (i > 0 && int(m_extraPages.size()) < i) {
            auto extra = std::make_unique<ExportPageLoader>();
            connect(extra.get(), &ExportPageLoader::loaded, this, &QMRSaveToPDFWindowController::loadPageDidLoad);
            m_extraPages.push_back(std::move(extra));
        }
        if (i > 0)
            loadedPage(i)->setDoc(m_pageDoc);
        loadedPage(i)->load(pages[i], baseURL);
        qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "page" << i << "loading";
    }
}

ExportPageLoader *QMRSaveToPDFWindowController::loadedPage(int i) const
{
    // Three loaded pages are the web view and the extra pages 0 and 1. The index must be below
    // m_pageCount, since the list of extra pages is not checked.
    return i == 0 ? webView() : m_extraPages[size_t(i - 1)].get();
}

void QMRSaveToPDFWindowController::stopExtraPages(int from)
{
    // from counts loaded pages, of which page 0 is no extra page. So 2 stops the extra pages from
    // index 1 on, and 0 or 1 stops them all.
    for (size_t i = size_t(std::max(from, 1)) - 1; i < m_extraPages.size(); ++i)
        m_extraPages[i]->stop();
}

// Runs once for each page that reports. The page is found by its sender, and one failed page makes
// the load as a whole a failure.
void QMRSaveToPDFWindowController::loadPageDidLoad(bool ok)
{
    // A page of a load that a newer render replaces.
    if (m_isRendering)
        return;
    m_pagesOk = m_pagesOk && ok;
    int index = 0;
    while (index < m_pageCount && loadedPage(index) != sender())
        ++index;
    qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "page" << index << "loaded" << ok;
    if (index < m_pageCount)
        m_pageLoaded[index] = ok;
    if (ok && m_pagesOk && m_pageCount > 1 && m_isCreatePDF && index < m_pageCount) {
        // A load in several pages has no math to wait for (its math would be numbered across
        // it): each page is planned as soon as it has loaded, and the pieces of the pages planned
        // in order print while the others still load.
        if (m_isPrintInFlight && m_printJob.generation == m_loadGeneration) {
            // The print of this load has already begun, so the page joins it.
            planPage(index);
        } else if (m_earlyPrintGeneration != m_loadGeneration) {
            // Noted so that the load starts its print once. When an older print is still in
            // flight, createPDFDocument only notes the request, and that later print plans the
            // pages loaded by then.
            m_earlyPrintGeneration = m_loadGeneration;
            createPDFDocument();
        }
    }
    // pageDidLoad runs after the last page has reported, with the result of them all.
    if (++m_pagesLoaded < m_pageCount)
        return;
    pageDidLoad(m_pagesOk);
}

void QMRSaveToPDFWindowController::pageDidLoad(bool ok)
{
    // The sheet was cancelled while the page loaded.
    if (!m_isCreatePDF)
        return;
    if (!ok) {
        // Nothing sensible is in the page: print nothing and say so.
        if (m_isPrintInFlight && m_printJob.generation == m_loadGeneration) {
            // The pages that loaded began to print.
            ++m_cutRun;
            // The printer ends without a report, so the plans and the state of the print are
            // cleared here by hand.
            m_piecePrinter.cancel();
            forgetPiecePlans();
            printWasOvertaken();
        }
        hideCreatingPDFInfo();
        setStatusText(text("The page could not be loaded, so no PDF was made."));
        Q_EMIT pageLoadFailed();
        return;
    }
    // A load in several pages began to print as its pages loaded.
    if (m_pageCount > 1 && m_earlyPrintGeneration == m_loadGeneration)
        return;
    // Without math there is nothing to wait for. With it the page is polled, because typesetting
    // goes on after the page has loaded.
    if (!prfs().isEnableMath()) {
        showPDFToView();
        return;
    }
    stopReadinessTimer();
    m_mathjaxTimerTime = 0;
    m_mathjaxReadyTimer.start(kReadinessPollIntervalMs, true, [this] { doCheckMathJaxIsReady(); });
}

void QMRSaveToPDFWindowController::stopReadinessTimer()
{
    // The two poll fields go with the timer: a question left open would otherwise make the first
    // ticks of the next load count as unanswered.
    m_mathjaxReadyTimer.stop();
    m_isPollInFlight = false;
    m_unansweredTicks = 0;
}

void QMRSaveToPDFWindowController::doCheckMathJaxIsReady()
{
    // A poll is a question the page has answered. While the page is busy (typesetting math on a
    // loaded machine) its answer comes late, and the ticks meanwhile are not polls: otherwise the
    // 30 polls would run out before the page could answer, and the PDF would show the math
    // untypeset. A page that does not answer for a long time is polled on as if it had.
    if (m_isPollInFlight && ++m_unansweredTicks <= kMaxUnansweredTicks)
        return;
    // The count before this tick. With a limit of 30, the counts 0 to 29 ask the page, and the
    // tick that finds 30 prints.
    const qint64 count = m_mathjaxTimerTime++;
    if (count >= kMaxReadinessPolls) {
        // 30 polls after the load: print what the page shows now.
        stopReadinessTimer();
        showPDFToView();
        return;
    }
    // Reached with a question still open only after too many unanswered ticks. Such a tick uses up
    // one of the polls, so the wait ends, but no second question is put to the page.
    if (m_isPollInFlight)
        return;
    m_isPollInFlight = true;
    m_unansweredTicks = 0;
    const quint64 generation = m_loadGeneration;
    webView()->page()->runJavaScript(
        QStringLiteral("theVeltoMathJaxRenderIsReady('key')"),
        [this, generation, alive = std::weak_ptr<bool>(m_alive)](const QVariant &answer) {
            // A page can answer after it was replaced, or after the polls ran out and the print
            // began. Acting on that answer would ask for a second print.
            if (!alive.lock() || generation != m_loadGeneration || !m_mathjaxReadyTimer.isActive())
                return;
            m_isPollInFlight = false;
            // With another answer nothing happens here, and the next tick asks again.
            if (answer.toString() == QLatin1String("yes")) {
                stopReadinessTimer();
                showPDFToView();
            }
        });
}

// ---------------------------------------------------------------------------------------------
// Printing

void QMRSaveToPDFWindowController::showPDFToView()
{
    createPDFDocument();
}

// Starts a print of the pages in hand with the paper settings of now. It is used for the first
// print after a load and for each change of layout, margins or paper size, which need no new
// render.
void QMRSaveToPDFWindowController::createPDFDocument()
{
    // The page being rendered prints once it has loaded, with the settings of then.
    if (m_isRendering)
        return;
    if (m_isPrintInFlight) {
        // Several requests during one print become a single new print. It reads the preferences
        // when it starts, so it has the latest of them.
        m_isPrintAgain = true;
        return;
    }
    m_isPrintInFlight = true;
    showCreatingPDFInfo();
    setStatusText({});
    // Once a print has begun, the PDF of the earlier settings is no longer there to be saved or
    // shared, even if this print fails.
    QFile::remove(m_pdfSavePath);

    // A long page prints in pieces (see PdfPrintPieces); a short one as it is.
    const quint64 generation = m_loadGeneration;
    m_cutTimer.start();
    m_cutMs = 0;
    PrintJob job;
    job.generation = generation;
    // Tells apart prints of the same load, which share a generation: changing the margins prints
    // the loaded page again.
    job.serial = ++m_printSerial;
    job.isPlanning = true;
    // -1 marks a page that is not planned yet. The cut counts say how many pieces of each page
    // have been taken out so far.
    job.pageCounts = QList<int>(m_pageCount, -1);
    job.cutCounts = QList<int>(m_pageCount, 0);
    job.layout = pdfPrintPageLayout(m_paperList.entries, prfs().exportPDFPaperSizeType(), prfs().exportPDFMarginsType(),
                                    prfs().exportPDFLayoutType());
    m_printJob = job;
    if (m_pageCount > 1) {
        // A load in several pages prints in pieces, each page's from the plan it keeps even of a
        // single piece; the pages not loaded yet are planned when they are.
        m_printJob.pieceCount = -1;
        for (int i = 0; i < m_pageCount; ++i) {
            if (m_pageLoaded.value(i))
                planPage(i);
        }
        return;
    }
    webView()->page()->runJavaScript(
        PdfPrintPieces::planScript(m_printPieceSize, false),
        [this, generation, serial = job.serial, alive = std::weak_ptr<bool>(m_alive)](const QVariant &answer) {
            if (!alive.lock() || m_printJob.serial != serial)
                return;
            m_cutMs += m_cutTimer.elapsed();
            const int count = answer.toInt();
            qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "page 0 planned" << count << "pieces";
            if (count > 1 && generation != m_loadGeneration) {
                printWasOvertaken();
                return;
            }
            // Without keepOne the script stores no plan of fewer than two pieces, so there is none
            // to forget here.
            if (count <= 1) {
                m_printJob.pieceCount = 1;
                printWholePage();
                return;
            }
            pagePlanned(0, count);
        });
}

void QMRSaveToPDFWindowController::planPage(int i)
{
    // Keeps the plan even of a single piece, unlike the plan of a load in one page. A last page
    // with little text would otherwise have nothing for piecesScript to cut from.
    loadedPage(i)->page()->runJavaScript(
        PdfPrintPieces::planScript(m_printPieceSize, true),
        [this, i, serial = m_printJob.serial, alive = std::weak_ptr<bool>(m_alive)](const QVariant &answer) {
            // The serial differs when another print has started since, and the flag is down when
            // this one has ended.
            if (!alive.lock() || m_printJob.serial != serial || !m_isPrintInFlight)
                return;
            const int count = answer.toInt();
            qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "page" << i << "planned" << count << "pieces";
            if (m_printJob.generation != m_loadGeneration) {
                printWasOvertaken();
                return;
            }
            if (count <= 0) {
                // A page of the load holds no content to print: something went wrong.
                failPiecePrint();
                return;
            }
            pagePlanned(i, count);
        });
}

void QMRSaveToPDFWindowController::pagePlanned(int i, int count)
{
    PrintJob &job = m_printJob;
    // A page is counted once. A second answer would add its pieces again, and the printer would
    // wait for pieces that do not exist.
    if (i < 0 || i >= job.pageCounts.size() || job.pageCounts[i] >= 0)
        return;
    job.pageCounts[i] = count;
    job.plannedPieces += count;
    ++job.plannedPages;
    // The total is known only when the last page is planned: counts of 12, 7 and 9 give 28. If
    // that happens before the printer starts, printPieces passes the total on in the job.
    if (job.plannedPages == job.pageCounts.size()) {
        job.pieceCount = job.plannedPieces;
        m_piecePrinter.setCount(job.pieceCount);
    }
    // The first page planned, whichever it is, begins the print: the others still loading or
    // being planned join in as they are.
    if (!job.isStarted) {
        job.isStarted = true;
        printPieces(i);
        return;
    }
    if (job.isCutWaiting) {
        // Cutting had stopped because the planned pages were used up. This page has pieces again,
        // so it goes on under the same run.
        job.isCutWaiting = false;
        cutPieces(m_cutRun);
    }
}

// Ends a print that has not yet handed anything to the piece printer, so there are no files to
// remove. One that prints pieces is for dropPiecePrint.
void QMRSaveToPDFWindowController::dropPlanningPrint()
{
    if (!m_isPrintInFlight || !m_printJob.isPlanning)
        return;
    // Makes an answer of the shell script that is still on its way useless.
    ++m_cutRun;
    // Cleared before printWasOvertaken, which would otherwise start the waiting print on the page
    // that is about to be replaced.
    m_isPrintAgain = false;
    forgetPiecePlans();
    printWasOvertaken();
}

void QMRSaveToPDFWindowController::failPiecePrint()
{
    forgetPiecePlans();
    // Answers to cuts still on their way belong to an older run now and are dropped. cancel gives
    // no report, hence the direct call of finishPieces.
    ++m_cutRun;
    m_piecePrinter.cancel();
    finishPieces(false);
}

void QMRSaveToPDFWindowController::forgetPiecePlans()
{
    // The plan script answers from a plan it finds in the page, so one left half used would serve
    // the next print of this load. Forgetting does nothing in a page without a plan.
    for (int i = 0; i < m_pageCount; ++i)
        loadedPage(i)->page()->runJavaScript(PdfPrintPieces::restoreScript());
}

void QMRSaveToPDFWindowController::printWholePage()
{
    // From here on a new load leaves this print alone, and it ends by its own answer.
    m_printJob.isPlanning = false;
    auto alive = std::weak_ptr<bool>(m_alive);
    const auto written = [this, alive](const QByteArray &pdf) {
        if (!alive.lock())
            return;
        // An empty answer means that the page could not be printed.
        if (pdf.isEmpty()) {
            finishPieces(false);
            return;
        }
        QDir().mkpath(m_pdfSaveFolder);
        if (!Files::writeAtomically(m_pdfSavePath, pdf).ok()) {
            qWarning("PDF export: cannot write %s", qPrintable(m_pdfSavePath));
            finishPieces(false);
            return;
        }
        // The only part is the destination itself. finishPieces therefore rewrites it in place and
        // must not remove it as a leftover.
        m_printJob.parts.append(m_pdfSavePath);
        finishPieces(true);
    };
    // The page prints laid out whole.
    webView()->page()->runJavaScript(PdfPrintPieces::wholeLayoutScript(), [this, alive, written](const QVariant &) {
        if (alive.lock())
            webView()->printToPdf(written, m_printJob.layout);
    });
}

void QMRSaveToPDFWindowController::printPieces(int page)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    // Raised for each print in pieces. The answers of the shell and piece scripts compare it, so
    // those of a dropped or failed print are recognised.
    const quint64 run = ++m_cutRun;
    m_cutTimer.start();
    // The pages of a load share their head and differ only in their content: the page around the
    // pieces is the same from any of them.
    loadedPage(page)->page()->runJavaScript(PdfPrintPieces::shellScript(), [this, alive, run](const QVariant &answer) {
        if (!alive.lock() || run != m_cutRun)
            return;
        m_cutMs += m_cutTimer.elapsed();
        qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "shell taken";
        if (m_printJob.generation != m_loadGeneration) {
            printWasOvertaken();
            return;
        }
        const QVariantMap shell = answer.toMap();
        // The script answers null when the page has no content wrapper, which gives an empty map.
        if (shell.isEmpty()) {
            forgetPiecePlans();
            finishPieces(false);
            return;
        }
        PdfPiecePrinter::Job job;
        job.before = shell.value(QStringLiteral("before")).toString();
        job.after = shell.value(QStringLiteral("after")).toString();
        // Is -1 while pages are still loading or being planned, and pagePlanned sets the count
        // later.
        job.count = m_printJob.pieceCount;
        job.baseURL = m_pageBaseURL;
        job.doc = m_pageDoc;
        job.layout = m_printJob.layout;
        job.folder = m_pdfSaveFolder;
        const int cores = QThread::idealThreadCount();
        // A negative value means not known and is left as it is. With 2.5 cores idle and four
        // pages loaded, three are added: 5.5.
        double idle = velto::platform::CpuUsage::idleCores(m_cpuSince, velto::platform::CpuUsage::now(), cores);
        // While a load in several pages ran, all but the one cut first kept a core busy that they
        // leave now, once loaded.
        if (idle >= 0 && m_isCpuSinceLoad)
            idle += std::max<qsizetype>(m_pageLoaded.count(true) - 1, 0);
        job.pagesAtOnce = PdfPiecePrinter::pagesAtOnce(cores, idle);
        m_lastPagesAtOnce = job.pagesAtOnce;
        // The print now belongs to the piece printer, so from here on dropPiecePrint ends it and
        // no longer dropPlanningPrint.
        m_printJob.isPlanning = false;
        // The order matters: joinPrintedPiece ignores pieces when there is no join, and an answer
        // to cutPieces is dropped when the printer is not running.
        startJoin(postProcessOptions());
        m_piecePrinter.start(std::move(job));
        cutPieces(run);
    });
}

void QMRSaveToPDFWindowController::cutPieces(quint64 run)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    // The first planned page in the document's order with pieces left to cut: the pieces are
    // joined in that order, so the join goes on as they print.
    int page = 0;
    // Skips pages that are not planned or are used up. With counts 12, -1 and 9 and cuts 12, 0 and
    // 0, page 2 is next: its pieces print now and wait in the join for page 1.
    while (page < m_printJob.pageCounts.size()
           && (m_printJob.pageCounts[page] < 0 || m_printJob.cutCounts[page] >= m_printJob.pageCounts[page]))
        ++page;
    if (page >= m_printJob.pageCounts.size()) {
        // The pages left are still loading or being planned: cut on once one is.
        m_printJob.isCutWaiting = true;
        return;
    }
    const int from = m_printJob.cutCounts[page];
    const int end = m_printJob.pageCounts[page];
    // The pieces leave the page in small groups, the last one shorter. If a cut took 4, a page of
    // 10 pieces would give 4, 4 and 2.
    const int count = std::min(kPiecesPerCut, end - from);
    m_cutTimer.start();
    loadedPage(page)->page()->runJavaScript(
        PdfPrintPieces::piecesScript(from, count), [this, alive, run, from, count, page, end](const QVariant &answer) {
            if (!alive.lock())
                return;
            if (run != m_cutRun || !m_piecePrinter.isRunning() || m_printJob.generation != m_loadGeneration) {
                // The print was dropped or failed. The plans go, unless a new print of this load
                // is already on its way (it plans the same pieces and forgets them itself).
                if (!m_isPrintInFlight)
                    forgetPiecePlans();
                return;
            }
            m_cutMs += m_cutTimer.elapsed();
            const QStringList pieces = answer.toStringList();
            qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "pieces" << from << "to" << from + count - 1 << "cut from page"
                                 << page << "in" << m_cutTimer.elapsed() << "ms";
            const bool isLastOfPage = from + count >= end;
            m_printJob.cutCounts[page] = from + count;
            m_printJob.cutPieces += count;
            // While a page is not planned the count is -1, so no cut is taken for the last, even
            // when all pieces known so far are out.
            const bool isLast = m_printJob.pieceCount >= 0 && m_printJob.cutPieces >= m_printJob.pieceCount;
            if (isLastOfPage) {
                // The loaded page is whole again: the rest prints from the pieces' copies.
                loadedPage(page)->page()->runJavaScript(PdfPrintPieces::restoreScript());
            }
            if (isLast)
                m_lastCuttingMs = m_cutMs;
            // The page gave fewer pieces than planned or none. The whole print fails, since a PDF
            // without them would lack part of the text.
            if (pieces.size() != count) {
                if (!isLast)
                    forgetPiecePlans();
                ++m_cutRun;
                m_piecePrinter.cancel();
                finishPieces(false);
                return;
            }
            // The printer numbers the pieces in the order they come; the join puts them back in
            // the document's.
            for (int k = 0; k < count; ++k)
                m_printJob.printOrder.append({page, from + k});
            // The next pieces are cut while these print.
            if (!isLast)
                cutPieces(run);
            // Comes after the places were noted, since joinPrintedPiece looks a printed piece up
            // by its number. After four pieces of page 0 and four of page 2, piece 5 is page 2's
            // piece 1.
            m_piecePrinter.addPieces(pieces);
        });
}

PdfPostProcessor::Options QMRSaveToPDFWindowController::postProcessOptions() const
{
    PdfPostProcessor::Options options;
    // The outline follows the check box.
    options.isAddTOC = prfs().isCreateTableOfContentsForPDF();
    // The preference says the opposite: when it is set, the pages get no numbers.
    options.isAddPageNumbers = !prfs().isNotAddPageNumInPDF();
    return options;
}

void QMRSaveToPDFWindowController::startJoin(PdfPostProcessor::Options options)
{
    dropJoin();
    // Made once and kept. The release of an earlier joiner, queued by dropJoin, thus runs before
    // the first piece of this join.
    if (!m_joinQueue)
        m_joinQueue = std::make_unique<velto::platform::SerialQueue>(QStringLiteral("PDF join"));
    m_join = std::make_shared<JoinRun>();
    m_join->joiner = std::make_unique<PdfJoiner>(m_pdfSavePath, options);
}

void QMRSaveToPDFWindowController::joinPrintedPiece(int index, const QString &part)
{
    qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "piece" << index << "printed";
    // Ignores a piece whose join was dropped, or a number that no cut has noted.
    if (!m_join || index < 0 || index >= m_printJob.printOrder.size())
        return;
    // The pieces go to the joiner in the document's order, each as soon as the ones before it are
    // in: a page's pieces, then the next page's (whose count is known once it was cut from).
    m_join->waiting.emplace(m_printJob.printOrder[index], part);
    // Moves on to the next page once all pieces of the current one have gone, and stops at a page
    // not planned yet. With counts 2, -1 and 3, the key after (0, 1) is (1, 0), so (2, 0) stays in
    // the waiting map until page 1 is through.
    const auto nextKey = [this] {
        const QList<int> &counts = m_printJob.pageCounts;
        while (m_join->nextPage < counts.size() && counts[m_join->nextPage] >= 0
               && m_join->nextPiece >= counts[m_join->nextPage]) {
            ++m_join->nextPage;
            m_join->nextPiece = 0;
        }
        return std::make_pair(m_join->nextPage, m_join->nextPiece);
    };
    for (auto next = m_join->waiting.find(nextKey()); next != m_join->waiting.end();
         next = m_join->waiting.find(nextKey())) {
        // The unit holds the run and the path by copies: the map entry is erased right below, and
        // m_join may be dropped before the unit runs.
        m_joinQueue->async([run = m_join, path = next->second] {
            // After a cancel or a failure the units still run, but only to remove their files.
            if (!run->cancelled && !run->failed) {
                QString error;
                if (!run->joiner->appendFile(path, &error)) {
                    run->failed = true;
                    qWarning("PDF export: a printed piece could not be joined: %s", qPrintable(error));
                }
            }
            QFile::remove(path);
        });
        m_join->waiting.erase(next);
        ++m_join->nextPiece;
    }
}

void QMRSaveToPDFWindowController::dropJoin()
{
    // Taken out of the member first, so pieces reported later find no join.
    std::shared_ptr<JoinRun> run = std::exchange(m_join, nullptr);
    if (!run)
        return;
    // Set at once, not on the queue, so units already waiting there skip their work.
    run->cancelled = true;
    // The joiner goes on the queue (it removes what it wrote), after a unit that may still use it.
    m_joinQueue->async([run] { run->joiner.reset(); });
}

void QMRSaveToPDFWindowController::dropPiecePrint()
{
    // Covers only prints in pieces that have reached the printer. The cancel sends no finished
    // signal, so the print's state is cleared by printWasOvertaken.
    if (!m_piecePrinter.isRunning())
        return;
    m_piecePrinter.cancel();
    printWasOvertaken();
}

// Ends a print whose page or pieces are written, or have failed. Three ways lead on to
// printDidFinish: a failure directly, pieces through the join queue, and a whole page through
// fixPDFLinks in the background. The print counts as in flight until then.
void QMRSaveToPDFWindowController::finishPieces(bool printed)
{
    const QStringList parts = m_printJob.parts;
    // The files were copied out first, since this empties the job. Answers of the plan scripts
    // still on their way no longer match its serial.
    m_printJob = {};
    if (!printed) {
        dropJoin();
        for (const QString &part : parts) {
            if (part != m_pdfSavePath)
                QFile::remove(part);
        }
        printDidFinish(false);
        return;
    }
    const QList<PdfOutlineItem> outline = PdfPostProcessor::outlineItemsWithRecords(m_docTitlesDataArr);
    auto alive = std::weak_ptr<bool>(m_alive);
    if (std::shared_ptr<JoinRun> run = std::exchange(m_join, nullptr)) {
        // The pieces are in the joiner (or on their way there): what is left is the end.
        m_joinQueue->async([this, alive, run, outline] {
            QString error;
            // The queue runs its units in order, so all pieces have been tried by now and failed
            // has its final value.
            const bool ok = !run->cancelled && !run->failed && run->joiner->finish(outline, &error);
            if (!ok && !error.isEmpty())
                qWarning("PDF export: the printed pieces could not be joined: %s", qPrintable(error));
            run->joiner.reset();
            Dispatch::mainAsync([this, alive, ok] {
                if (alive.lock())
                    printDidFinish(ok);
            });
        });
        return;
    }
    const PdfPostProcessor::Options options = postProcessOptions();
    const QString path = m_pdfSavePath;
    Dispatch::globalAsync([this, alive, parts, path, outline, options] {
        QString error;
        bool ok = true;
        // On a failure fixPDFLinks leaves the destination as it was. For a whole page that is the
        // printed PDF, which can still be shown without its outline, jumps and page numbers.
        if (!PdfPostProcessor::fixPDFLinks(parts, path, outline, options, &error)) {
            // One printed part is still a PDF; pieces that cannot be joined are none.
            ok = parts.size() == 1;
            qWarning("PDF export: the printed PDF was left as printed: %s", qPrintable(error));
        }
        for (const QString &part : parts) {
            if (part != path)
                QFile::remove(part);
        }
        Dispatch::mainAsync([this, alive, ok] {
            if (alive.lock())
                printDidFinish(ok);
        });
    });
}

void QMRSaveToPDFWindowController::printWasOvertaken()
{
    // The page was loaded again or the sheet cancelled: this print's pieces are of no use. The
    // new page prints when it has loaded (or now, when it already asked to).
    dropJoin();
    for (const QString &part : std::as_const(m_printJob.parts)) {
        if (part != m_pdfSavePath)
            QFile::remove(part);
    }
    m_printJob = {};
    // Lowered before the waiting print starts, because createPDFDocument would otherwise only note
    // the request again.
    m_isPrintInFlight = false;
    if (m_isPrintAgain) {
        m_isPrintAgain = false;
        createPDFDocument();
    }
}

void QMRSaveToPDFWindowController::printDidFinish(bool ok)
{
    qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "joined" << ok;
    m_isPrintInFlight = false;
    // The next print of this load measures the idle cores from here. No page was loading in that
    // time, so printPieces adds nothing for loading pages.
    m_cpuSince = velto::platform::CpuUsage::now();
    m_isCpuSinceLoad = false;
    // The settings changed while this print ran, so its PDF is not shown and the new print begins
    // right away.
    if (m_isPrintAgain) {
        m_isPrintAgain = false;
        createPDFDocument();
        return;
    }
    if (ok && m_pdfDocument) {
        // The view asks every page's size when it gets the document: a background thread reads
        // them first (see openPdfForView), and the print stays in flight until the view has it.
        m_pdfDocument->close();
        // Raised again while the file is opened: a new print would begin by removing the file that
        // is being read.
        m_isPrintInFlight = true;
        auto alive = std::weak_ptr<bool>(m_alive);
        // The document is made on a background thread and handed over to the sheet's thread, where
        // the view uses it.
        QThread *mainThread = thread();
        Dispatch::globalAsync([this, alive, path = m_pdfSavePath, mainThread] {
            // Shared only to be carried in the queued call; a sheet gone by then leaves it to go
            // with the call.
            auto document = std::make_shared<std::unique_ptr<QPdfDocument>>(openPdfForView(path, mainThread));
            Dispatch::mainAsync([this, alive, document] {
                if (alive.lock())
                    showPrintedPdf(std::move(*document));
            });
        });
        return;
    }
    finishShowingPdf(ok);
}

void QMRSaveToPDFWindowController::showPrintedPdf(std::unique_ptr<QPdfDocument> document)
{
    m_isPrintInFlight = false;
    // Null means that the written file could not be opened as a PDF, which counts as a failed
    // print.
    const bool ok = document != nullptr;
    if (document && m_pdfView) {
        // The window owns the shown document, as the one it replaces.
        QPdfDocument *shown = document.release();
        shown->setParent(m_pdfView->parent());
        // The view gets the new document before the old one goes, so it does not hold a deleted
        // one.
        m_pdfView->setDocument(shown);
        if (m_pdfDocument)
            m_pdfDocument->deleteLater();
        m_pdfDocument = shown;
    }
    // A change of settings made while the file was opened waited for this point.
    if (m_isPrintAgain) {
        m_isPrintAgain = false;
        createPDFDocument();
        return;
    }
    finishShowingPdf(ok);
}

void QMRSaveToPDFWindowController::finishShowingPdf(bool ok)
{
    qCDebug(lcPdfExport) << m_traceTimer.elapsed() << "shown" << ok;
    if (ok) {
        // From now on a change of layout, margins or paper size prints again
        // (reCreatePDFTOCAction).
        m_isPDFFirstCreated = true;
    } else {
        // Also removes a file that was written but could not be opened, so it cannot be saved or
        // shared.
        QFile::remove(m_pdfSavePath);
        setStatusText(text("The PDF could not be made."));
    }
    hideCreatingPDFInfo();
    Q_EMIT pdfFinished(ok);
}

// ---------------------------------------------------------------------------------------------
// Busy display

void QMRSaveToPDFWindowController::showCreatingPDFInfo()
{
    // Set even when there is no window yet. The buttons are disabled because the file they use is
    // being replaced.
    m_isBusy = true;
    if (!isWindowLoaded())
        return;
    m_btnSentToAction->setEnabled(false);
    m_btnSaveAs->setEnabled(false);
    m_btnPrint->setEnabled(false);
    m_progressCreatingPDF->setVisible(true);
    m_lbCreatingPDF->setText(text("Publish/tranCreatingPDF"));
    m_lbCreatingPDF->setVisible(true);
}

void QMRSaveToPDFWindowController::hideCreatingPDFInfo()
{
    m_isBusy = false;
    if (!isWindowLoaded())
        return;
    m_btnSentToAction->setEnabled(true);
    m_btnSaveAs->setEnabled(true);
    m_btnPrint->setEnabled(true);
    m_progressCreatingPDF->setVisible(false);
    m_lbCreatingPDF->setVisible(false);
}

void QMRSaveToPDFWindowController::setStatusText(const QString &status)
{
    if (!m_lbCreatingPDF)
        return;
    // Kept beside the label's text, which also shows the progress message, so statusText answers
    // only what was set here.
    m_lbCreatingPDF->setProperty("statusText", status);
    if (!status.isEmpty()) {
        m_lbCreatingPDF->setText(status);
        m_lbCreatingPDF->setVisible(true);
    }
}

QString QMRSaveToPDFWindowController::statusText() const
{
    return m_lbCreatingPDF ? m_lbCreatingPDF->property("statusText").toString() : QString();
}

// ---------------------------------------------------------------------------------------------
// Actions

void QMRSaveToPDFWindowController::pdfStyleChangeAction()
{
    // The style is stored by name: a fixed one for the two built-in styles, the entry's title for
    // a theme. The page's style sheet changes with it, so the document is rendered and loaded
    // again.
    const int tag = selectedTag(m_puStyle);
    if (tag == kStyleWriterTag)
        prfs().setExportPDFStyleName(kWriterStyleName);
    else if (tag == kStyleCurrentPreviewTag)
        prfs().setExportPDFStyleName(QString::fromLatin1(QMRPlatformBaseHelper::kCurrentPreviewStyleName));
    else
        prfs().setExportPDFStyleName(m_puStyle->currentText());
    updateContentData();
}

void QMRSaveToPDFWindowController::pdfFontSizeChangeAction()
{
    const QVariant represented = m_puFonts->currentData(kRepresentedObjectRole);
    // An entry with a represented object is a font, and the object is its key. The other entries
    // count as sizes, with the tag as the size.
    if (represented.isValid()) {
        prfs().setExportPDFUseFontsKey(represented.toString());
    } else {
        const int tag = selectedTag(m_puFonts);
        if (tag <= 0)
            return;
        prfs().setExportPDFFontsSize(tag);
    }
    updateContentData();
}

void QMRSaveToPDFWindowController::checkboxIsCreatePDFTOCAction()
{
    prfs().setIsCreateTableOfContentsForPDF(m_checkboxIsCreateTOC->isChecked());
    updateContentData();
}

void QMRSaveToPDFWindowController::reCreatePDFTOCAction(QObject *sender)
{
    if (!m_isPDFFirstCreated)
        return;
    if (sender && sender == m_puLayout)
        prfs().setExportPDFLayoutType(selectedTag(m_puLayout));
    else if (sender && sender == m_puMargins)
        prfs().setExportPDFMarginsType(selectedTag(m_puMargins));
    else if (sender && sender == m_puPaperSize)
        prfs().setExportPDFPaperSizeType(selectedTag(m_puPaperSize));
    // These settings concern only the paper, so the loaded pages are printed again without a new
    // render.
    showPDFToView();
}

QString QMRSaveToPDFWindowController::proposedTitle() const
{
    QString title;
    if (m_exportType == 0) {
        const std::shared_ptr<QMRZNDocument> doc = editorVC() ? editorVC()->document() : nullptr;
        title = doc ? doc->documentTitleRemoveMark() : QString();
    } else if (m_exportType == 1) {
        title = m_exportDocsTitle;
    }
    // A title of nothing but spaces counts as none.
    if (title.trimmed().isEmpty())
        return text("untitled");
    return WindowExportCommands::proposedFileName(title);
}

void QMRSaveToPDFWindowController::saveAsPDFAction()
{
    auto *panel = new QFileDialog(window(), text("Publish/tranSaveAs"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    panel->setDefaultSuffix(QStringLiteral("pdf"));
    panel->setWindowModality(Qt::WindowModal);
    panel->selectFile(proposedTitle() + QStringLiteral(".pdf"));
    // The cached PDF is copied to the chosen place. On an error the sheet stays open, so another
    // place can be tried. After a success it ends the way Cancel ends it.
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &target) {
        QFile cache(m_pdfSavePath);
        QString error;
        if (!cache.open(QIODevice::ReadOnly)) {
            error = cache.errorString();
        } else {
            const velto::platform::Outcome outcome = Files::writeAtomically(target, cache.readAll());
            if (!outcome.ok())
                error = outcome.error();
        }
        if (!error.isEmpty()) {
            QMRCommon::showAlertWithMessage(error, QMRCommon::AlertError, window());
            return;
        }
        cancelButtonAction();
    });
    panel->open();
}

void QMRSaveToPDFWindowController::printPDFAction()
{
    if (!m_pdfDocument || m_pdfDocument->pageCount() == 0)
        return;
    // The dialog opens without blocking, so the printer must outlive this method. The connected
    // handler shares it until the dialog is deleted.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto *dialog = new QPrintDialog(printer.get(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, printer] { printPDFDocumentWithPrinter(*printer); });
    dialog->open();
}

bool QMRSaveToPDFWindowController::printPDFDocumentWithPrinter(QPrinter &printer)
{
    if (!m_pdfDocument || m_pdfDocument->pageCount() == 0)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int dpi = printer.resolution();
    for (int page = 0; page < m_pdfDocument->pageCount(); ++page) {
        // The painter begins on the first page, so a new one is asked for only from the second on.
        if (page > 0 && !printer.newPage())
            return false;
        const QSizeF points = m_pdfDocument->pagePointSize(page);
        const QRect target = painter.viewport();
        // A point is 1/72 inch: an A4 page of 595 by 842 points is 4958 by 7017 pixels at 600 dpi.
        // The size is then fitted to the printable area in the same proportions, larger or
        // smaller.
        QSize pixels = (points * dpi / 72.0).toSize();
        pixels.scale(target.size(), Qt::KeepAspectRatio);
        const QImage image = m_pdfDocument->render(page, pixels);
        painter.drawImage(QRect(target.topLeft(), pixels), image);
    }
    return painter.end();
}

QString QMRSaveToPDFWindowController::sharedFileForSharing()
{
    // Without a finished PDF there is nothing to share, and the answer is a null string.
    if (!QFile::exists(m_pdfSavePath))
        return {};
    // This folder is common to the sheets, unlike the one they print into. It is emptied before
    // each share, so it holds only the copy made last.
    const QString folder = QMRData::applicationCacheDirURL().toLocalFile() + QStringLiteral("/velto_pdfs");
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    QMRData::createURLIfNotExist(QUrl::fromLocalFile(folder));
    // The copy carries the document's title, where the cached file is called untitled.pdf. When
    // copying fails, the cached file is shared under that name.
    const QString copy = folder + QLatin1Char('/') + proposedTitle() + QStringLiteral(".pdf");
    if (QFile::copy(m_pdfSavePath, copy))
        return copy;
    return m_pdfSavePath;
}

void QMRSaveToPDFWindowController::cancelButtonAction()
{
    stopReadinessTimer();
    // The two counters void what is still on its way: the generation the polls and prints, the
    // render run the rendered content.
    ++m_loadGeneration;
    ++m_renderRun;
    // The dropped render will not clear this itself, since its answer returns early.
    m_isRendering = false;
    // In the same order as in beginLoad: the first call may start a waiting print, which the
    // second one drops.
    dropPiecePrint();
    dropPlanningPrint();
    // Cleared first: ending the sheet reports a rejection, which cancels only a live export.
    m_isCreatePDF = false;
    stopExtraPages();
    QMRPublishBaseWindowController::cancelButtonAction();
    if (m_pdfDocument)
        m_pdfDocument->close();
}
