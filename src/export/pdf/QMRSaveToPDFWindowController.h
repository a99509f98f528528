#pragma once

#include "export/base/QMRPublishBaseWindowController.h"
#include "export/pdf/PdfPageAssembler.h"
#include "export/pdf/PdfPaperList.h"
#include "export/pdf/PdfPiecePrinter.h"
#include "export/pdf/PdfPostProcessor.h"
#include "export/pdf/PdfPrintPieces.h"
#include "markdown/front/QMRMarkNodeData.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/CpuUsage.h"
#include "platform/Timer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPdfDocument>
#include <QPageLayout>
#include <QPdfView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

class QPrinter;

namespace velto::platform {
class SerialQueue;
class TimerDriver;
}

// The PDF export sheet: renders the editor's document (exportType 0) or a list of library
// documents (exportType 1) to one page, waits for the page's math, prints it to a PDF file of
// its own in the caches folder, post-processes it (links, outline, page numbers) off the main
// thread and shows it; from there the style, fonts, layout, margins and paper change, and the
// PDF is saved, printed or shared.
//
// A long page prints in pieces (PdfPrintPieces): the web engine's print of one long page grows
// much faster than the page. The pieces are taken out of the page a few at a time, the first
// printing while the next are taken. Each piece prints as a page of its own, a few at once
// (PdfPiecePrinter), and each printed piece goes in order to the joiner (PdfJoiner), which writes
// it out and post-processes the whole once the last piece is in. A page loaded in several pages
// prints from each of them as soon as it has loaded, whichever loads first (the pages before it
// may still load: the join puts the pieces back in the document's order). A new load or a cancel
// during a print in pieces drops that print.
//
// The render of the Markdown and the putting together of the pages run on a pool thread; a newer
// load or a cancel drops what they return.
//
// Printing is asynchronous: the sheet stays busy until the file is written and post-processed;
// a print asked for meanwhile (a layout, margins or paper change) runs once more after it, with
// the latest settings. A page that fails to load prints nothing and says so; a failed print shows
// no older file.
//
// Threading: main thread; the post-processing runs on a global queue with copies of its inputs.
class QMRSaveToPDFWindowController : public QMRPublishBaseWindowController
{
    Q_OBJECT

public:
    static constexpr int kMaxReadinessPolls = 30;
    static constexpr qint64 kReadinessPollIntervalMs = 100;
    // Ticks that pass while a poll is still unanswered count as polls only after this many: a
    // page busy typesetting answers late, and a page that never answers still gets printed.
    static constexpr int kMaxUnansweredTicks = 100;

    // `papers` lists the papers (the default printer's when none); `timerDriver` runs the
    // readiness polls (the main loop's when none).
    explicit QMRSaveToPDFWindowController(std::shared_ptr<PaperSource> papers = {},
                                          velto::platform::TimerDriver *timerDriver = nullptr,
                                          QObject *parent = nullptr);
    ~QMRSaveToPDFWindowController() override;

    void setEditorVC(QMREditorVC *editor) override;
    // A list export of the library documents at `documents` (base: the library's documents folder).
    void setupExportLibraryDocs(const QList<QUrl> &documents, const QUrl &baseURL);

    void updateContentData() override;
    void loadTheHTMLContentWithURL(const QUrl &baseURL) override;
    void cancelButtonAction() override;

    // ---- actions ----
    void saveAsPDFAction();
    void printPDFAction();
    void pdfStyleChangeAction();
    void pdfFontSizeChangeAction();
    void checkboxIsCreatePDFTOCAction();
    // The layout, margins or paper pop-up (or nothing) asks for a new print of the loaded page.
    void reCreatePDFTOCAction(QObject *sender);
    // Prints the shown PDF's pages on `printer` (what the print dialog's OK runs).
    bool printPDFDocumentWithPrinter(QPrinter &printer);

    // ---- state ----
    qint64 exportType() const { return m_exportType; }
    const QList<QUrl> &docsForExportArr() const { return m_docsForExportArr; }
    QUrl webBaseURL() const { return m_webBaseURL; }
    QString exportDocsTitle() const { return m_exportDocsTitle; }
    const QMRMarkNodeDataList &docTitlesDataArr() const { return m_docTitlesDataArr; }
    const QList<PdfPaper> &paperSizeArr() const { return m_paperList.entries; }
    bool isCreatePDF() const { return m_isCreatePDF; }
    bool isPDFFirstCreated() const { return m_isPDFFirstCreated; }
    bool isBusy() const { return m_isBusy; }
    qint64 mathjaxTimerTime() const { return m_mathjaxTimerTime; }
    bool isReadinessPollInFlight() const { return m_isPollInFlight; }
    // This sheet's cache file (a folder of its own below the caches folder).
    QString pdfSaveURL() const { return m_pdfSavePath; }
    // The name the save panel proposes and the shared copy carries (without ".pdf").
    QString proposedTitle() const;
    // The text the sheet shows after a failure, or "".
    QString statusText() const;
    // The size (characters) of the pieces a long page prints in (see PdfPrintPieces).
    int printPieceSize() const { return m_printPieceSize; }
    void setPrintPieceSize(int size) { m_printPieceSize = std::max(1, size); }
    // The size (characters of HTML) of the parts a long page without math, scripts or styles of
    // its own loads in, each a page of its own (PdfPageAssembler::loadChunks). Each more page costs
    // a process and some CPU time: a page of 1 MB of Markdown (about 6 MB of HTML) still loads
    // whole, a page of 2 MB in three, of 10 MB in four.
    static constexpr qsizetype kLoadChunkSize = 4'000'000;
    static constexpr int kMaxLoadPages = 4;
    qsizetype loadChunkSize() const { return m_loadChunkSize; }
    void setLoadChunkSize(qsizetype size) { m_loadChunkSize = std::max<qsizetype>(1, size); }
    // How many pages the latest load was loaded in, and page `i` of them (0 is webView()).
    int loadPageCount() const { return m_pageCount; }
    ExportPageLoader *loadedPage(int i) const;
    // How long the page's scripts took to cut the last print in pieces (ms, from each script's
    // call to its answer), or -1.
    qint64 lastCuttingMs() const { return m_lastCuttingMs; }
    // How many pieces of the last print in pieces printed at once, or 0.
    int lastPagesAtOnce() const { return m_lastPagesAtOnce; }

    // ---- outlets (made with the window) ----
    QPdfView *pdfView() const { return m_pdfView; }
    QPdfDocument *pdfDocument() const { return m_pdfDocument; }
    QCheckBox *checkboxIsCreateTOC() const { return m_checkboxIsCreateTOC; }
    QComboBox *puLayout() const { return m_puLayout; }
    QComboBox *puMargins() const { return m_puMargins; }
    QComboBox *puPaperSize() const { return m_puPaperSize; }
    QComboBox *puFonts() const { return m_puFonts; }
    QComboBox *puStyle() const { return m_puStyle; }
    QPushButton *btnSaveAs() const { return m_btnSaveAs; }
    QPushButton *btnPrint() const { return m_btnPrint; }
    QToolButton *btnSentToAction() const { return m_btnSentToAction; }

    // Item data roles of the pop-ups: the tag, the represented object (font-set key).
    static constexpr int kTagRole = Qt::UserRole;
    static constexpr int kRepresentedObjectRole = Qt::UserRole + 1;

Q_SIGNALS:
    // A print ended: the PDF is shown (ok) or the sheet says it could not be made.
    void pdfFinished(bool ok);
    // The page of a render could not be loaded; nothing is printed.
    void pageLoadFailed();

protected:
    void buildWindow(QDialog &window) override;
    void windowDidLoad() override;
    QString sharedFileForSharing() override;

private:
    void translateUI();
    void setupData();
    void setupFontsPU();
    void setupPUStyleMenu();
    void buildPaperSizePuItems();
    void renderLibraryDocuments();
    // Renders the page's content on a pool thread (`render`, with the page's content wrappers made
    // there too), then loads it (loadPage). A newer load or a cancel drops it.
    void renderInBackground(std::function<PdfRenderedContent()> render, const QUrl &baseURL);
    // `wrappers`: the content in the pages it loads in (PdfPageAssembler::contentWrapper);
    // `isDeferred`: the page will print in pieces (PdfPrintPieces::deferredLayoutStyle). The
    // pages are put together in UTF-8 on a pool thread too, then loaded (loadPages).
    void loadPage(const QStringList &wrappers, bool isDeferred, const QMRMarkdownToHTMLInfo &info, const QUrl &baseURL);
    void loadPages(const QList<QByteArray> &pages, const QUrl &baseURL);
    // What every load does first (the render, then the load of its pages): the page in hand and
    // its print are dropped.
    void beginLoad();
    // One page of the load reported (`ok` false: it could not be loaded); pageDidLoad follows
    // once all did.
    void loadPageDidLoad(bool ok);
    void pageDidLoad(bool ok);
    // Empties the pages of a load in several beyond the first (a new load, a cancel).
    void stopExtraPages(int from = 1);
    // Forgets the piece plans of every page of the load.
    void forgetPiecePlans();
    void doCheckMathJaxIsReady();
    void stopReadinessTimer();
    void showPDFToView();
    void createPDFDocument();
    // Prints the loaded page as it is (a page short enough to print in one piece).
    void printWholePage();
    // Takes the page around the pieces out of loaded page `page` (the first one planned), then
    // the pieces' HTML out of the loaded pages, and prints them (PdfPiecePrinter).
    void printPieces(int page = 0);
    // Takes the next few pieces out of the first planned page in order that has pieces left, each
    // few printing while the next are taken; `run` is the cut they belong to (m_cutRun).
    void cutPieces(quint64 run);
    static constexpr int kPiecesPerCut = 4;
    quint64 m_cutRun = 0;
    // All parts printed (or one failed): ends the join of the pieces, or post-processes the whole
    // page's print, off the main thread.
    void finishPieces(bool printed);
    // A print in pieces in progress is dropped (a new load or a cancel).
    void dropPiecePrint();
    // A new load or a cancel came during the print: drops it without a result.
    void printWasOvertaken();
    void printDidFinish(bool ok);
    // Puts the printed PDF, opened off the main thread (null when it could not be opened), in the
    // view, then ends the print.
    void showPrintedPdf(std::unique_ptr<QPdfDocument> document);
    void finishShowingPdf(bool ok);
    void showCreatingPDFInfo();
    void hideCreatingPDFInfo();
    void setStatusText(const QString &text);

    std::shared_ptr<PaperSource> m_paperSource;
    velto::platform::Timer m_mathjaxReadyTimer;

    qint64 m_exportType = 0;
    QList<QUrl> m_docsForExportArr;
    QUrl m_webBaseURL;
    QString m_exportDocsTitle;
    QMRMarkNodeDataList m_docTitlesDataArr;
    PdfPaperList m_paperList;
    bool m_isCreatePDF = false;
    // The render of the latest load is on its way (renderInBackground), and which one it is.
    bool m_isRendering = false;
    quint64 m_renderRun = 0;
    bool m_isPDFFirstCreated = false;
    qint64 m_mathjaxTimerTime = 0;
    // Readiness: one page call at a time, and answers only for the latest load.
    bool m_isPollInFlight = false;
    int m_unansweredTicks = 0;
    quint64 m_loadGeneration = 0;
    // Printing: one print at a time; a request meanwhile prints once more after it.
    bool m_isPrintInFlight = false;
    bool m_isPrintAgain = false;
    // The print in flight: the load it prints, its pieces and the parts printed so far.
    struct PrintJob
    {
        quint64 generation = 0;
        // Tells this print's answers from those of an earlier print of the same load.
        quint64 serial = 0;
        // All pieces, once every page is planned (-1 until then).
        int pieceCount = 1;
        // How many pieces each loaded page has (-1: not planned yet), and how many of them were
        // cut so far.
        QList<int> pageCounts;
        QList<int> cutCounts;
        // The pages planned so far (in any order) and their pieces, and the pieces cut so far.
        int plannedPages = 0;
        int plannedPieces = 0;
        int cutPieces = 0;
        // The pieces in the order they went to the printer, which numbers them so: each one's
        // loaded page and its place among that page's pieces.
        QList<std::pair<int, int>> printOrder;
        // The pieces' pages were made and the cutting began (printPieces).
        bool isStarted = false;
        // The pages are still being planned, or the page around the pieces taken: nothing prints
        // yet.
        bool isPlanning = false;
        // The cutting waits for a page to be planned.
        bool isCutWaiting = false;
        QPageLayout layout;
        QStringList parts;
    };
    quint64 m_printSerial = 0;
    // Which pages of the latest load have loaded (a load in several pages prints from each page
    // as it is ready).
    QList<bool> m_pageLoaded;
    // The load whose pages began to print as they loaded.
    quint64 m_earlyPrintGeneration = 0;
    // Plans loaded page `i`'s pieces for the print in flight.
    void planPage(int i);
    // Page `i` answered its plan: the pieces of the pages planned in order so far are cut and
    // printed.
    void pagePlanned(int i, int count);
    // The print in pieces in flight fails: it ends without a PDF.
    void failPiecePrint();
    // A print still planning (PrintJob::isPlanning) ends without a report: a new load prints on
    // its own, a cancel wants none. Its answers, should they still come, find it gone.
    void dropPlanningPrint();
    PrintJob m_printJob;
    PdfPiecePrinter m_piecePrinter;
    // The pieces' PDFs are joined as they are printed, in order, on a queue of their own (see
    // PdfJoiner): the join of the print in flight, or none.
    struct JoinRun;
    std::shared_ptr<JoinRun> m_join;
    std::unique_ptr<velto::platform::SerialQueue> m_joinQueue;
    PdfPostProcessor::Options postProcessOptions() const;
    void startJoin(PdfPostProcessor::Options options);
    void joinPrintedPiece(int index, const QString &part);
    void dropJoin();
    // What the loaded page was loaded with (the piece pages load their files the same way).
    std::weak_ptr<QMRZNDocumentBaseInfo> m_pageDoc;
    QUrl m_pageBaseURL;
    int m_printPieceSize = PdfPrintPieces::kPieceSize;
    qsizetype m_loadChunkSize = kLoadChunkSize;
    // The pages beyond webView() a long page is loaded in (kept for the next load), how many
    // pages the latest load uses, and how many of them reported.
    std::vector<std::unique_ptr<ExportPageLoader>> m_extraPages;
    int m_pageCount = 1;
    int m_pagesLoaded = 0;
    bool m_pagesOk = true;
    // The time the page's scripts took to cut the print in flight: the plan, the page around
    // the pieces and each few pieces, from each script's call to its answer.
    QElapsedTimer m_cutTimer;
    // Since the latest render began (the phases' times in the trace).
    QElapsedTimer m_traceTimer;
    // The machine's CPU times when the page started loading or the last print ended: how many
    // cores stood idle since then decides how many pieces print at once.
    velto::platform::CpuUsage::Times m_cpuSince;
    bool m_isCpuSinceLoad = false;
    qint64 m_cutMs = 0;
    qint64 m_lastCuttingMs = -1;
    int m_lastPagesAtOnce = 0;
    bool m_isBusy = false;
    QString m_pdfSaveFolder;
    QString m_pdfSavePath;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QPointer<QPdfView> m_pdfView;
    QPointer<QPdfDocument> m_pdfDocument;
    QPointer<QCheckBox> m_checkboxIsCreateTOC;
    QPointer<QProgressBar> m_progressCreatingPDF;
    QPointer<QLabel> m_lbCreatingPDF;
    QPointer<QPushButton> m_btnSaveAs;
    QPointer<QPushButton> m_btnPrint;
    QPointer<QToolButton> m_btnSentToAction;
    QPointer<QPushButton> m_tranCancel;
    QPointer<QComboBox> m_puLayout;
    QPointer<QComboBox> m_puMargins;
    QPointer<QComboBox> m_puPaperSize;
    QPointer<QComboBox> m_puFonts;
    QPointer<QComboBox> m_puStyle;
    QPointer<QLabel> m_tranLayout;
    QPointer<QLabel> m_tranMargins;
    QPointer<QLabel> m_tranPaperSize;
    QPointer<QLabel> m_tranFonts;
    QPointer<QLabel> m_lbStyle;
};
