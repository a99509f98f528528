#include "foundation/web/ExportPageLoader.h"
#include "export/pdf/QMRSaveToPDFWindowController.h"

#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"
#include "editor/controller/EditorTestSupport.h"
#include "export/pdf/ExportPdfTestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/ManualTimerDriver.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using velto::test::dumpPdf;
using velto::test::runProgram;
using velto::test::waitFor;

namespace {

class FakePapers : public PaperSource
{
public:
    explicit FakePapers(QList<PdfPaper> papers = {})
        : m_papers(std::move(papers))
    {
    }
    QList<PdfPaper> papers() override { return m_papers; }

private:
    QList<PdfPaper> m_papers;
};

// Counts the prints a sheet finished and whether the last one succeeded.
struct PrintWatch
{
    int finished = 0;
    bool lastOk = false;

    explicit PrintWatch(QMRSaveToPDFWindowController &sheet)
    {
        QObject::connect(&sheet, &QMRSaveToPDFWindowController::pdfFinished, &sheet, [this](bool ok) {
            ++finished;
            lastOk = ok;
        });
    }
    bool waitForPrint(int count = 1, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        return waitFor([&] { return finished >= count; }, limit);
    }
};

QString pdfText(const QString &path, int page = 0)
{
    QStringList arguments;
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << path << QStringLiteral("-");
    return QString::fromUtf8(runProgram(QStringLiteral("pdftotext"), arguments).value_or(QByteArray()));
}

int pdfPageCount(const QString &path)
{
    const QString info = QString::fromUtf8(runProgram(QStringLiteral("pdfinfo"), {path}).value_or(QByteArray()));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Whether the first page has this size (Chromium prints sizes up to a point or so smaller).
bool hasPageSize(const QString &path, double width, double height)
{
    const QString info = QString::fromUtf8(runProgram(QStringLiteral("pdfinfo"), {path}).value_or(QByteArray()));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    return qAbs(match.captured(1).toDouble() - width) < 1.5 && qAbs(match.captured(2).toDouble() - height) < 1.5;
}

// A document titled `title` with `parts` sections, "## Part n" each with its line "Text of part n.".
QByteArray documentOfParts(const char *title, int parts)
{
    QByteArray text = QByteArray("# ") + title + "\n\n";
    for (int part = 1; part <= parts; ++part)
        text += "## Part " + QByteArray::number(part) + "\n\nText of part " + QByteArray::number(part) + ".\n\n";
    return text;
}

QStringList outlineTitles(const QJsonArray &items)
{
    QStringList titles;
    for (const QJsonValue &value : items) {
        titles.append(value.toObject()[QStringLiteral("title")].toString());
        titles.append(outlineTitles(value.toObject()[QStringLiteral("children")].toArray()));
    }
    return titles;
}

// Checks that every page of a dumped PDF carries its one page number ("n / total") and no link to
// the placeholder address; answers the number of jumps within the document.
int expectPageNumbersAndCountJumps(const QJsonArray &pageDumps, int pages)
{
    int jumps = 0;
    for (int p = 0; p < pages; ++p) {
        int numbers = 0;
        for (const QJsonValue &value : pageDumps[p].toObject()[QStringLiteral("annots")].toArray()) {
            const QJsonObject annot = value.toObject();
            EXPECT_FALSE(annot[QStringLiteral("uri")].toString().contains(QStringLiteral("rirozovu")));
            if (annot.contains(QStringLiteral("jump")))
                ++jumps;
            if (annot[QStringLiteral("subtype")].toString() == QStringLiteral("/FreeText")) {
                ++numbers;
                EXPECT_EQ(annot[QStringLiteral("contents")].toString(), QStringLiteral("%1 / %2").arg(p + 1).arg(pages));
            }
        }
        EXPECT_EQ(numbers, 1) << "page " << p + 1;
    }
    return jumps;
}

// Checks that the outline has one top item with `chapters` children, and that the
// item of chapter `chapter` jumps to the page that shows its text.
void expectChapterJumpsToItsText(const QJsonObject &dump, const QString &pdf, int chapters, int chapter)
{
    const QJsonArray top = dump[QStringLiteral("outline")].toArray();
    ASSERT_EQ(top.size(), 1);
    const QJsonArray items = top[0].toObject()[QStringLiteral("children")].toArray();
    ASSERT_EQ(items.size(), chapters);
    const int page = items[chapter - 1].toObject()[QStringLiteral("jump")].toObject()[QStringLiteral("page")].toInt();
    EXPECT_TRUE(pdfText(pdf, page + 1).contains(QStringLiteral("Text of chapter %1").arg(chapter)));
}

// The PDF y (from the bottom) of the lower edge of the first word `word` on the page, from
// pdftotext's word boxes; -1 when absent.
double wordBottom(const QString &path, int page, const QString &word, double pageHeight)
{
    const QString html = QString::fromUtf8(
        runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                                 QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")})
            .value_or(QByteArray()));
    const QRegularExpression box(QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"[\\d.]+\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">%1</word>")
                                     .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch match = box.match(html);
    return match.hasMatch() ? pageHeight - match.captured(1).toDouble() : -1;
}

class PdfExportSheet : public velto::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        MyPreferences &prfs = MyPreferences::sharedInstance();
        prfs.setIsEnableMath(false);
        prfs.setIsMathUseCodeSyntaxOnly(false);
        prfs.setIsCreateTableOfContentsForPDF(true);
        prfs.setIsNotAddPageNumInPDF(false);
        prfs.setExportPDFLayoutType(0);
        prfs.setExportPDFMarginsType(1);
        prfs.setExportPDFPaperSizeType(-1);
        prfs.setExportPDFUseFontsKey(QString());
        prfs.setIsRenderTOC(true);
    }

    std::unique_ptr<QMRSaveToPDFWindowController> makeSheet(velto::platform::TimerDriver *driver = nullptr)
    {
        auto sheet = std::make_unique<QMRSaveToPDFWindowController>(std::make_shared<FakePapers>(), driver);
        m_parent.show();
        return sheet;
    }

    QUrl writeDoc(const QString &name, const QByteArray &text) { return QUrl::fromLocalFile(write(name, text)); }

    QWidget m_parent;
};

} // namespace

TEST_F(PdfExportSheet, ExportsAnEditorDocumentWithLinksOutlineAndPageNumbers)
{
    MyPreferences::sharedInstance().setIsEnableMath(true);
    QDir().mkpath(path(QStringLiteral("doc/img")));
    ASSERT_TRUE(velto::test::writePng(path(QStringLiteral("doc/img/a.png")), 40, 30));
    auto opened = openEditor(QStringLiteral("doc/paper.md"),
                             "# Intro\n\n[TOC]\n\nSee the note[^a].\n\n![pic](img/a.png)\n\n$$E = mc^2$$\n\n"
                             "```mermaid\ngraph TD; A-->B;\n```\n\n"
                             "## 中文标题\n\n<div style=\"page-break-after: always;\"></div>\n\n"
                             "## Second\n\nMore text.\n\n[^a]: The note itself.\n");
    ASSERT_TRUE(opened.editor);
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->setEditorVC(opened.editor.get());
    sheet->updateContentData();
    sheet->beginSheet(&m_parent);
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_TRUE(sheet->isPDFFirstCreated());
    EXPECT_EQ(sheet->proposedTitle(), QStringLiteral("paper"));

    const QString pdf = sheet->pdfSaveURL();
    const int pages = pdfPageCount(pdf);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(sheet->pdfDocument()->pageCount(), pages);
    // The view shows the document opened off the main thread, which now lives on it.
    EXPECT_EQ(sheet->pdfView()->document(), sheet->pdfDocument());
    EXPECT_EQ(sheet->pdfDocument()->thread(), sheet->thread());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Intro")));
    EXPECT_TRUE(text.contains(QStringLiteral("The note itself.")));
    EXPECT_FALSE(text.contains(QStringLiteral("E = mc^2"))) << "math left untypeset";
    EXPECT_TRUE(pdfText(pdf, pages).contains(QStringLiteral("Second")));

    const QJsonObject dump = dumpPdf(pdf);
    EXPECT_EQ(outlineTitles(dump[QStringLiteral("outline")].toArray()),
              (QStringList{QStringLiteral("Intro"), QStringLiteral("中文标题"), QStringLiteral("Second")}));
    const QJsonArray top = dump[QStringLiteral("outline")].toArray();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].toObject()[QStringLiteral("children")].toArray().size(), 2);

    // Jumps: the table of contents entry "Second" lands on its heading (±20 points), the
    // footnote reference on the note's back-reference; no hidden link is left as an address.
    const QJsonArray pageDumps = dump[QStringLiteral("pages")].toArray();
    int jumps = 0;
    bool secondFound = false;
    for (int p = 0; p < pageDumps.size(); ++p) {
        const QJsonObject pageDump = pageDumps[p].toObject();
        const double height = pageDump[QStringLiteral("mediabox")].toArray()[3].toDouble();
        for (const QJsonValue &value : pageDump[QStringLiteral("annots")].toArray()) {
            const QJsonObject annot = value.toObject();
            EXPECT_FALSE(annot[QStringLiteral("uri")].toString().contains(QStringLiteral("rirozovu")));
            if (annot.contains(QStringLiteral("jump")))
                ++jumps;
            if (annot[QStringLiteral("subtype")].toString() == QStringLiteral("/FreeText")) {
                EXPECT_EQ(annot[QStringLiteral("contents")].toString(), QStringLiteral("%1 / %2").arg(p + 1).arg(pages));
                // The number is drawn: dark pixels inside its box.
                const QString image = m_files.filePath(QStringLiteral("page-%1").arg(p + 1));
                runProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                        QString::number(p + 1), QStringLiteral("-l"),
                                                        QString::number(p + 1), QStringLiteral("-png"),
                                                        QStringLiteral("-singlefile"), pdf, image});
                const QImage rendered(image + QStringLiteral(".png"));
                ASSERT_FALSE(rendered.isNull());
                const QJsonArray rect = annot[QStringLiteral("rect")].toArray();
                int ink = 0;
                for (int x = int(rect[0].toDouble()); x < int(rect[2].toDouble()); ++x)
                    for (int y = int(height - rect[3].toDouble()); y < int(height - rect[1].toDouble()); ++y)
                        ink += qGray(rendered.pixel(x, y)) < 128 ? 1 : 0;
                EXPECT_GT(ink, 10) << "page " << p + 1;
            }
        }
        Q_UNUSED(height);
    }
    EXPECT_GE(jumps, 5); // three TOC entries, the footnote pair
    // The outline item "Second" jumps 60 points above its heading's mark, and so does the table
    // of contents entry for it.
    const QJsonObject secondJump = top[0].toObject()[QStringLiteral("children")].toArray()[1].toObject()[QStringLiteral("jump")].toObject();
    ASSERT_EQ(secondJump[QStringLiteral("page")].toInt(), pages - 1);
    const double lastHeight = pageDumps[pages - 1].toObject()[QStringLiteral("mediabox")].toArray()[3].toDouble();
    const double headingBottom = wordBottom(pdf, pages, QStringLiteral("Second"), lastHeight);
    ASSERT_GT(headingBottom, 0);
    EXPECT_NEAR(secondJump[QStringLiteral("y")].toDouble() - 60, headingBottom, 20);
    for (const QJsonValue &value : pageDumps[0].toObject()[QStringLiteral("annots")].toArray()) {
        if (value.toObject()[QStringLiteral("jump")].toObject() == secondJump)
            secondFound = true;
    }
    EXPECT_TRUE(secondFound);
    EXPECT_TRUE(runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).has_value());

    // The shown PDF prints page by page.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_files.filePath(QStringLiteral("printed.pdf")));
    ASSERT_TRUE(sheet->printPDFDocumentWithPrinter(printer));
    EXPECT_EQ(pdfPageCount(printer.outputFileName()), pages);
}

TEST_F(PdfExportSheet, ListExportStartsEachDocumentOnANewPageUnderOneOutline)
{
    const QList<QUrl> docs = {writeDoc(QStringLiteral("lib/1.md"), "# First doc\n\nalpha\n"),
                              writeDoc(QStringLiteral("lib/2.md"), "# Second doc\n\nbeta\n"),
                              writeDoc(QStringLiteral("lib/3.md"), "# Third doc\n\ngamma\n")};
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("lib"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk);
    EXPECT_EQ(sheet->exportType(), 1);
    EXPECT_EQ(sheet->exportDocsTitle(), QStringLiteral("First doc"));
    EXPECT_EQ(sheet->proposedTitle(), QStringLiteral("First doc"));
    const QString pdf = sheet->pdfSaveURL();
    ASSERT_EQ(pdfPageCount(pdf), 3);
    EXPECT_TRUE(pdfText(pdf, 1).contains(QStringLiteral("First doc")));
    EXPECT_TRUE(pdfText(pdf, 2).contains(QStringLiteral("Second doc")));
    EXPECT_TRUE(pdfText(pdf, 3).contains(QStringLiteral("Third doc")));
    const QJsonArray outline = dumpPdf(pdf)[QStringLiteral("outline")].toArray();
    ASSERT_EQ(outline.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outline[i].toObject()[QStringLiteral("jump")].toObject()[QStringLiteral("page")].toInt(), i);
}

TEST_F(PdfExportSheet, ListPageOverTwoMegabytesPrints)
{
    const QByteArray filler = "<!-- " + QByteArray(2200 * 1024, 'x') + " -->\n\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("big/1.md"), "# Big one\n\n" + filler + "end of big\n")};
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("big"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk);
    EXPECT_TRUE(pdfText(sheet->pdfSaveURL()).contains(QStringLiteral("end of big")));
}

TEST_F(PdfExportSheet, MathReadinessIsPolledUntilYesOrThirtyPolls)
{
    MyPreferences::sharedInstance().setIsEnableMath(true);
    // The page's own script answers the readiness poll with whatever window.answer holds.
    const QList<QUrl> docs = {writeDoc(
        QStringLiteral("math/1.md"),
        "# Math\n\n$x^2$\n\n<script>window.answer = 'no'; window.theVeltoMathJaxRenderIsReady = function(){ "
        "window.polls = (window.polls || 0) + 1; return window.answer; };</script>\n")};
    enum class Page { AnswersYes, NeverYes, BusyThenYes };
    for (const Page kind : {Page::AnswersYes, Page::NeverYes, Page::BusyThenYes}) {
        SCOPED_TRACE(static_cast<int>(kind));
        velto::platform::ManualTimerDriver driver;
        auto sheet = makeSheet(&driver);
        PrintWatch watch(*sheet);
        sheet->window();
        sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("math"))));
        ASSERT_TRUE(waitFor([&] { return driver.pendingCount() > 0; }, std::chrono::seconds(20)));
        QWebEnginePage &page = *sheet->webView()->page();
        // One tick of the poll timer, and the page's answer to the poll it sent.
        const auto tick = [&] {
            driver.advance(QMRSaveToPDFWindowController::kReadinessPollIntervalMs);
            waitFor([&] { return !sheet->isReadinessPollInFlight(); }, std::chrono::seconds(20));
        };
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(sheet->mathjaxTimerTime(), 5);
        EXPECT_EQ(watch.finished, 0);
        EXPECT_TRUE(sheet->isBusy());
        if (kind == Page::AnswersYes) {
            velto::test::runScript(page, QStringLiteral("window.answer = 'yes'; 1"));
            tick();
            ASSERT_TRUE(watch.waitForPrint());
            EXPECT_EQ(sheet->mathjaxTimerTime(), 6);
        } else if (kind == Page::NeverYes) {
            while (sheet->mathjaxTimerTime() < QMRSaveToPDFWindowController::kMaxReadinessPolls)
                tick();
            EXPECT_EQ(watch.finished, 0);
            EXPECT_EQ(velto::test::runScript(page, QStringLiteral("window.polls")).toInt(),
                      QMRSaveToPDFWindowController::kMaxReadinessPolls);
            tick(); // the 31st tick prints whatever the page shows
            ASSERT_TRUE(watch.waitForPrint());
        } else {
            // The page is busy (as when it typesets a lot of math on a loaded machine): the
            // ticks while its answer is on its way are not polls, so they do not use up the 30.
            page.runJavaScript(QStringLiteral("window.answer = 'yes'; const end = Date.now() + 1000; "
                                              "while (Date.now() < end) {} 1"));
            driver.advance(QMRSaveToPDFWindowController::kReadinessPollIntervalMs);
            for (int i = 0; i < QMRSaveToPDFWindowController::kMaxReadinessPolls; ++i)
                driver.advance(QMRSaveToPDFWindowController::kReadinessPollIntervalMs);
            EXPECT_EQ(sheet->mathjaxTimerTime(), 6);
            EXPECT_GT(driver.pendingCount(), 0) << "gave up on the busy page before it could answer";
            ASSERT_TRUE(watch.waitForPrint());
            EXPECT_EQ(sheet->mathjaxTimerTime(), 6);
        }
        EXPECT_TRUE(watch.lastOk);
        EXPECT_EQ(driver.pendingCount(), 0);
    }
}

TEST_F(PdfExportSheet, PageScriptsGetNoFilesNoNavigationAndNoWindows)
{
    const QList<QUrl> docs = {writeDoc(
        QStringLiteral("evil/1.md"),
        "# Evil\n\n<p id=\"out\">start</p>\n\n<script>\n"
        "fetch('file:///etc/hostname').then(r => r.text()).then(t => { document.getElementById('out').textContent = "
        "'LEAKED ' + t; }, () => {});\n"
        "window.open('https://example.invalid/');\n"
        "setTimeout(() => { location.href = 'https://example.invalid/'; }, 0);\n</script>\n")};
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("evil"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk);
    const QString text = pdfText(sheet->pdfSaveURL());
    EXPECT_TRUE(text.contains(QStringLiteral("Evil")));
    EXPECT_FALSE(text.contains(QStringLiteral("LEAKED")));
    EXPECT_EQ(sheet->webView()->page()->url(), sheet->webView()->currentPageURL());
}

TEST_F(PdfExportSheet, SavesAtomicallySharesACopyAndCancelEmptiesTheView)
{
    const QList<QUrl> docs = {writeDoc(QStringLiteral("save/1.md"), "# Saved / Title\n\nbody\n")};
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("save"))));
    ASSERT_TRUE(watch.waitForPrint());
    QFile cache(sheet->pdfSaveURL());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    cache.close();

    // Share: a copy named by the title in the caches' "velto_pdfs" folder.
    Q_EMIT sheet->shareMenu()->aboutToShow();
    const QString shared = QMRData::applicationCacheDirURL().toLocalFile() + QStringLiteral("/velto_pdfs/Saved - Title.pdf");
    EXPECT_EQ(sheet->sharedFilePath(), shared);
    QFile copy(shared);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);

    // An unwritable target (its folder is a file) alerts and the sheet stays.
    write(QStringLiteral("save/notafolder"), "x");
    sheet->saveAsPDFAction();
    auto *panel = sheet->window()->findChild<QFileDialog *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(QStringLiteral("Saved - Title.pdf")));
    Q_EMIT panel->fileSelected(path(QStringLiteral("save/notafolder/out.pdf")));
    panel->close();
    EXPECT_NE(sheet->window()->findChild<QMessageBox *>(), nullptr);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_TRUE(sheet->isCreatePDF());
    qDeleteAll(sheet->window()->findChildren<QMessageBox *>());

    // A writable target gets the cache file's bytes, and the sheet closes.
    sheet->saveAsPDFAction();
    panel = sheet->window()->findChild<QFileDialog *>();
    ASSERT_NE(panel, nullptr);
    Q_EMIT panel->fileSelected(path(QStringLiteral("save/out.pdf")));
    QFile saved(path(QStringLiteral("save/out.pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_FALSE(sheet->isCreatePDF());
    EXPECT_EQ(sheet->pdfDocument()->pageCount(), 0);
}

TEST_F(PdfExportSheet, LayoutChangesPrintAgainOnlyAfterTheFirstPdfAndTheLatestWins)
{
    const QList<QUrl> docs = {writeDoc(QStringLiteral("layout/1.md"), "# Layout\n\nbody\n")};
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->window();
    MyPreferences &prfs = MyPreferences::sharedInstance();

    // Before the first PDF: nothing is stored and nothing printed.
    sheet->puLayout()->setCurrentIndex(1);
    sheet->reCreatePDFTOCAction(sheet->puLayout());
    EXPECT_EQ(prfs.exportPDFLayoutType(), 0);
    EXPECT_EQ(watch.finished, 0);

    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("layout"))));
    ASSERT_TRUE(watch.waitForPrint());
    EXPECT_TRUE(hasPageSize(sheet->pdfSaveURL(), 595, 842));

    // Two changes while a print runs: one more print after it, with the latest settings.
    sheet->puLayout()->setCurrentIndex(1);
    sheet->reCreatePDFTOCAction(sheet->puLayout());
    const int a3 = sheet->puPaperSize()->findText(QStringLiteral("A3"));
    ASSERT_GE(a3, 0);
    sheet->puPaperSize()->setCurrentIndex(a3);
    sheet->reCreatePDFTOCAction(sheet->puPaperSize());
    EXPECT_EQ(prfs.exportPDFLayoutType(), 1);
    EXPECT_EQ(prfs.exportPDFPaperSizeType(), sheet->puPaperSize()->currentData(QMRSaveToPDFWindowController::kTagRole).toInt());
    ASSERT_TRUE(watch.waitForPrint(2));
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(watch.finished, 2);
    EXPECT_TRUE(hasPageSize(sheet->pdfSaveURL(), 1191, 842));
}

TEST_F(PdfExportSheet, CancelledWhileItsPiecesAreCutItPrintsWholeWhenOpenedAgain)
{
    // The pieces are taken out of the page a few at a time while the first print: a cancel in
    // between drops the print, and the next one has every piece once and leaves no piece file.
    const QList<QUrl> docs = {writeDoc(QStringLiteral("cut/1.md"), documentOfParts("Cut", 120))};
    const QUrl base = QUrl::fromLocalFile(path(QStringLiteral("cut")));
    auto sheet = makeSheet();
    sheet->setPrintPieceSize(60);
    PrintWatch watch(*sheet);
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(waitFor(
        [&] {
            return velto::test::runScript(*sheet->webView()->page(), QStringLiteral("!!window.__veltoPrintPieces")).toBool();
        },
        std::chrono::seconds(30)));
    sheet->cancelButtonAction();
    const int before = watch.finished;
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(watch.waitForPrint(before + 1));
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    const QString pdf = sheet->pdfSaveURL();
    const QString all = pdfText(pdf);
    qsizetype at = 0;
    for (int part = 1; part <= 120; ++part) {
        const QRegularExpression entry(QStringLiteral("Text of part %1\\b").arg(part));
        const qsizetype found = all.indexOf(entry, at);
        ASSERT_GE(found, 0) << part;
        EXPECT_EQ(all.count(entry), 1) << part;
        at = found;
    }
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList(QDir::Files), QStringList{QFileInfo(pdf).fileName()});
}

TEST_F(PdfExportSheet, ARenderCancelledOrOvertakenBeforeItsPageLoadsIsDropped)
{
    // The render runs on a pool thread: its result must not load once a cancel or a newer render
    // came after it.
    const QList<QUrl> first = {writeDoc(QStringLiteral("overtaken/1.md"), "# First render\n\nalpha\n")};
    const QList<QUrl> second = {writeDoc(QStringLiteral("overtaken/2.md"), "# Second render\n\nbeta\n")};
    const QUrl base = QUrl::fromLocalFile(path(QStringLiteral("overtaken")));
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(first, base);
    sheet->cancelButtonAction();
    EXPECT_FALSE(sheet->isCreatePDF());
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(first, base);
    sheet->setupExportLibraryDocs(second, base);
    ASSERT_TRUE(watch.waitForPrint());
    waitFor([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(watch.finished, 1);
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    const QString text = pdfText(sheet->pdfSaveURL());
    EXPECT_TRUE(text.contains(QStringLiteral("Second render")));
    EXPECT_FALSE(text.contains(QStringLiteral("First render")));
    EXPECT_EQ(sheet->exportDocsTitle(), QStringLiteral("Second render"));
}

TEST_F(PdfExportSheet, CancelledWhileItsPagesStillLoadItPrintsWholeWhenOpenedAgain)
{
    // A page loaded in several pages begins to print from the first one loaded: a cancel then
    // ends that print, and the next one has every part once.
    const QList<QUrl> docs = {writeDoc(QStringLiteral("loads/1.md"), documentOfParts("Loads", 80))};
    const QUrl base = QUrl::fromLocalFile(path(QStringLiteral("loads")));
    auto sheet = makeSheet();
    sheet->setPrintPieceSize(200);
    sheet->setLoadChunkSize(800);
    PrintWatch watch(*sheet);
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    // A load in several pages and a print after a cancel take long on a loaded machine: the
    // limits leave room for both within the test's own time limit.
    ASSERT_TRUE(waitFor([&] { return sheet->loadPageCount() > 1 && !sheet->webView()->isLoading(); },
                        std::chrono::seconds(60)));
    sheet->cancelButtonAction();
    const int before = watch.finished;
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(watch.waitForPrint(before + 1, std::chrono::seconds(100)));
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    const QString all = pdfText(sheet->pdfSaveURL());
    for (int part = 1; part <= 80; ++part)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("Text of part %1\\b").arg(part))), 1) << part;
}

TEST_F(PdfExportSheet, CancelledOrDeletedWhileItPrintsTheApplicationRunsOn)
{
    // Cancel (or Escape) while the sheet printed, and a sheet deleted with its window while it
    // printed, took the whole application down.
    QByteArray text = "# Long export\n\n";
    for (int i = 0; i < 300; ++i)
        text += "A paragraph of the long export, printed on several pages.\n\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("cancel/1.md"), text)};
    const QUrl base = QUrl::fromLocalFile(path(QStringLiteral("cancel")));

    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(waitFor([&] { return sheet->webView()->isPrinting(); }, std::chrono::seconds(30)));
    sheet->cancelButtonAction();
    EXPECT_FALSE(sheet->isCreatePDF());
    EXPECT_FALSE(sheet->window()->isVisible());
    ASSERT_TRUE(waitFor([&] { return sheet->webView()->page()->url() == QUrl(QStringLiteral("about:blank")); },
                        std::chrono::seconds(30)));
    // Opened again, it prints the document.
    const int before = watch.finished;
    sheet->beginSheet(&m_parent);
    sheet->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(watch.waitForPrint(before + 1));
    EXPECT_TRUE(watch.lastOk);
    EXPECT_TRUE(pdfText(sheet->pdfSaveURL()).contains(QStringLiteral("Long export")));

    auto doomed = makeSheet();
    doomed->beginSheet(&m_parent);
    doomed->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(waitFor([&] { return doomed->webView()->isPrinting(); }, std::chrono::seconds(30)));
    doomed.reset();
    waitFor([] { return false; }, std::chrono::milliseconds(1500));
    auto next = makeSheet();
    PrintWatch nextWatch(*next);
    next->beginSheet(&m_parent);
    next->setupExportLibraryDocs(docs, base);
    ASSERT_TRUE(nextWatch.waitForPrint());
    EXPECT_TRUE(nextWatch.lastOk);
}

TEST_F(PdfExportSheet, FontPopUpMarksAndStoresTheChosenItem)
{
    MyPreferences &prfs = MyPreferences::sharedInstance();
    prfs.setExportPDFUseFontsKey(QStringLiteral("editorMutilFonts02"));
    prfs.setExportPDFFontsSize(14);
    auto sheet = makeSheet();
    sheet->window();
    QComboBox *fonts = sheet->puFonts();
    const int chosen = fonts->currentIndex();
    EXPECT_EQ(fonts->itemData(chosen, QMRSaveToPDFWindowController::kRepresentedObjectRole).toString(),
              QStringLiteral("editorMutilFonts02"));
    const int size14 = fonts->findData(14, QMRSaveToPDFWindowController::kTagRole);
    EXPECT_EQ(fonts->itemData(size14, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(fonts->itemData(0, QMRSaveToPDFWindowController::kRepresentedObjectRole).isValid()); // header

    // The default item stores the empty key; a size item stores its size.
    const int defaultItem = fonts->findData(QString(QLatin1String("")), QMRSaveToPDFWindowController::kRepresentedObjectRole);
    ASSERT_EQ(defaultItem, 1);
    fonts->setCurrentIndex(defaultItem);
    sheet->pdfFontSizeChangeAction();
    EXPECT_EQ(prfs.exportPDFUseFontsKey(), QString());
    EXPECT_EQ(sheet->puFonts()->currentIndex(), 1);
    fonts->setCurrentIndex(fonts->findData(20, QMRSaveToPDFWindowController::kTagRole));
    sheet->pdfFontSizeChangeAction();
    EXPECT_EQ(prfs.exportPDFFontsSize(), 20);
}

// Long style and paper names do not widen the sheet: at 1280 × 800 it shows all its settings and
// its Save button.
TEST_F(PdfExportSheet, TheSheetFitsASmallScreenWhateverItsEntries)
{
    auto sheet = makeSheet();
    QDialog *window = sheet->window();
    const QString longName = QStringLiteral("A rather long style sheet name from the user's folder ").repeated(3);
    for (QComboBox *popUp : {sheet->puStyle(), sheet->puPaperSize(), sheet->puLayout(), sheet->puMargins(), sheet->puFonts()})
        popUp->addItem(longName);
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1280);
    EXPECT_LE(least.height(), 800);
    window->resize(std::min(window->sizeHint().width(), 1280), std::min(window->sizeHint().height(), 800));
    window->show();
    QCoreApplication::processEvents();
    EXPECT_LE(window->width(), 1280);
    const QRect save = sheet->btnSaveAs()->geometry();
    EXPECT_TRUE(sheet->btnSaveAs()->isVisible());
    EXPECT_LE(save.right(), window->width());
    EXPECT_LE(save.bottom(), window->height());
    window->hide();
}

TEST_F(PdfExportSheet, TwoSheetsPrintingAtOnceKeepTheirOwnResults)
{
    const QList<QUrl> one = {writeDoc(QStringLiteral("two/1.md"), "# Only in one\n")};
    const QList<QUrl> other = {writeDoc(QStringLiteral("two/2.md"), "# Only in other\n")};
    auto first = makeSheet();
    auto second = makeSheet();
    PrintWatch firstWatch(*first);
    PrintWatch secondWatch(*second);
    first->window();
    second->window();
    first->setupExportLibraryDocs(one, QUrl::fromLocalFile(path(QStringLiteral("two"))));
    second->setupExportLibraryDocs(other, QUrl::fromLocalFile(path(QStringLiteral("two"))));
    ASSERT_TRUE(firstWatch.waitForPrint());
    ASSERT_TRUE(secondWatch.waitForPrint());
    EXPECT_NE(first->pdfSaveURL(), second->pdfSaveURL());
    EXPECT_TRUE(pdfText(first->pdfSaveURL()).contains(QStringLiteral("Only in one")));
    EXPECT_TRUE(pdfText(second->pdfSaveURL()).contains(QStringLiteral("Only in other")));
}

TEST_F(PdfExportSheet, AnEditedDocumentIsSavedBeforeItIsRendered)
{
    auto opened = openEditor(QStringLiteral("edit/doc.md"), "# Saved\n\nold words\n");
    ASSERT_TRUE(opened.editor);
    setText(*opened.document, QStringLiteral("# Saved\n\nfresh words\n"));
    ASSERT_TRUE(opened.document->isDocumentEdited());
    auto sheet = makeSheet();
    PrintWatch watch(*sheet);
    sheet->setEditorVC(opened.editor.get());
    sheet->beginSheet(&m_parent);
    ASSERT_TRUE(watch.waitForPrint());
    EXPECT_FALSE(opened.document->isDocumentEdited());
    QFile file(path(QStringLiteral("edit/doc.md")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("fresh words"));
    EXPECT_TRUE(pdfText(sheet->pdfSaveURL()).contains(QStringLiteral("fresh words")));
}

TEST_F(PdfExportSheet, PiecesPrintWhatThePageScriptsMadeWithoutRunningThemAgain)
{
    // Each piece prints from a copy of the loaded page: what a script wrote is there once, a
    // picture drawn on a canvas is kept, and nothing the script does runs in the piece pages.
    QByteArray text = "# Scripted\n\n<p id=\"made\">start</p>\n\n"
                      "<canvas id=\"drawn\" width=\"120\" height=\"40\"></canvas>\n\n"
                      "<script>\nvar made = document.getElementById('made');\n"
                      "made.textContent = made.textContent + ' then scripted';\n"
                      "document.getElementById('drawn').getContext('2d').fillRect(0, 0, 120, 40);\n</script>\n\n";
    for (int line = 0; line < 80; ++line)
        text += "Line " + QByteArray::number(line) + " after the script.\n\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("scripted/1.md"), text)};
    auto sheet = makeSheet();
    sheet->setPrintPieceSize(300);
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("scripted"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    const QString pdf = sheet->pdfSaveURL();
    const QString all = pdfText(pdf);
    EXPECT_EQ(all.count(QStringLiteral("start then scripted")), 1) << all.left(400).toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("scripted then scripted")));
    EXPECT_EQ(all.count(QStringLiteral("Line 79 after the script.")), 1);
    EXPECT_GT(pdfPageCount(pdf), 1);
    // The canvas printed with its drawing: a dark picture.
    const QString prefix = path(QStringLiteral("scripted/image"));
    ASSERT_TRUE(runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix}).has_value());
    bool dark = false;
    for (const QFileInfo &file : QDir(path(QStringLiteral("scripted"))).entryInfoList({QStringLiteral("image*.png")})) {
        const QImage image(file.filePath());
        if (!image.isNull() && qGray(image.pixel(image.width() / 2, image.height() / 2)) < 64 && qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 0)
            dark = true;
    }
    EXPECT_TRUE(dark);
}

TEST_F(PdfExportSheet, ALongPagePrintsInPiecesThatJoinIntoOneDocument)
{
    // Small pieces so that a short document prints in several: cuts fall before headings and
    // inside the long ordered list and the footnote list, which keep their numbers.
    QByteArray text = "# Book\n\n[TOC]\n\n";
    for (int chapter = 1; chapter <= 6; ++chapter) {
        text += "## Chapter " + QByteArray::number(chapter) + "\n\nText of chapter " + QByteArray::number(chapter)
            + " with a note[^c" + QByteArray::number(chapter) + "].\n\n";
        for (int line = 0; line < 12; ++line)
            text += "Line " + QByteArray::number(line) + " of chapter " + QByteArray::number(chapter) + ".\n\n";
    }
    text += "## Steps\n\n";
    for (int step = 1; step <= 60; ++step)
        text += QByteArray::number(step) + ". Step" + QByteArray::number(step) + "done\n";
    text += "\n> quoted start\n>\n> quoted end\n\n";
    for (int chapter = 1; chapter <= 6; ++chapter)
        text += "[^c" + QByteArray::number(chapter) + "]: Note of chapter " + QByteArray::number(chapter) + ".\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("pieces/1.md"), text)};

    auto whole = makeSheet();
    PrintWatch wholeWatch(*whole);
    whole->window();
    whole->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("pieces"))));
    ASSERT_TRUE(wholeWatch.waitForPrint());
    ASSERT_TRUE(wholeWatch.lastOk);
    const int wholePages = pdfPageCount(whole->pdfSaveURL());

    // In pieces of one loaded page, and in pieces of the page loaded in several pages.
    for (const qsizetype loadChunkSize : {QMRSaveToPDFWindowController::kLoadChunkSize, qsizetype(1500)}) {
    SCOPED_TRACE(loadChunkSize);
    auto sheet = makeSheet();
    sheet->setPrintPieceSize(500);
    sheet->setLoadChunkSize(loadChunkSize);
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("pieces"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    EXPECT_EQ(sheet->loadPageCount() > 1, loadChunkSize < QMRSaveToPDFWindowController::kLoadChunkSize);
    const QString pdf = sheet->pdfSaveURL();
    const int pages = pdfPageCount(pdf);
    // Each piece starts a page: more pages than the whole page printed at once, not many more.
    EXPECT_GT(pages, wholePages);
    EXPECT_LE(pages, wholePages * 3);
    EXPECT_EQ(sheet->pdfDocument()->pageCount(), pages);
    // The pages are whole again (the last one holds the notes), and no piece file is left
    // beside the PDF.
    for (int i = 0; i < sheet->loadPageCount(); ++i)
        EXPECT_EQ(velto::test::runScript(*sheet->loadedPage(i)->page(),
                                         QStringLiteral("document.querySelectorAll('li[value]').length")).toInt(),
                  0);
    EXPECT_TRUE(velto::test::runScript(*sheet->loadedPage(sheet->loadPageCount() - 1)->page(),
                                       QStringLiteral("document.getElementById('markdown_content').textContent.indexOf("
                                                      "'Note of chapter 6') >= 0"))
                    .toBool());
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList(QDir::Files), QStringList{QFileInfo(pdf).fileName()});

    // Everything is there once, in order, and the list numbers and footnote numbers go on
    // across the cuts.
    const QString all = pdfText(pdf);
    qsizetype at = 0;
    for (const QString &word : {QStringLiteral("Text of chapter 1"), QStringLiteral("Line 11 of chapter 3"),
                                QStringLiteral("Text of chapter 6"), QStringLiteral("Step1done"), QStringLiteral("Step60done"),
                                QStringLiteral("quoted end"), QStringLiteral("Note of chapter 1"),
                                QStringLiteral("Note of chapter 6")}) {
        const qsizetype found = all.indexOf(word, at);
        ASSERT_GE(found, 0) << word.toStdString();
        EXPECT_EQ(all.indexOf(word, found + word.size()), -1) << word.toStdString();
        at = found;
    }
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("\\b60\\.\\s*Step60done"))));
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("\\b6\\.\\s*Note of chapter 6"))));

    // Outline, jumps and page numbers are made over the joined document.
    const QJsonObject dump = dumpPdf(pdf);
    const QStringList titles = outlineTitles(dump[QStringLiteral("outline")].toArray());
    EXPECT_EQ(titles.size(), 8) << titles.join(u',').toStdString();
    const QJsonArray pageDumps = dump[QStringLiteral("pages")].toArray();
    ASSERT_EQ(pageDumps.size(), pages);
    EXPECT_GE(expectPageNumbersAndCountJumps(pageDumps, pages), 8 + 12); // the contents' entries, six footnote pairs
    // The last chapter's outline item jumps to the page that shows its heading.
    expectChapterJumpsToItsText(dump, pdf, 7, 6);
    EXPECT_TRUE(runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).has_value());
    }
}

TEST_F(PdfExportSheet, PagesLoadedBeforeTheFirstPrintFirstAndJoinInTheDocumentsOrder)
{
    // The first of the pages a long document loads in waits for a slow picture: the pages after
    // it load and are planned first, their pieces print while it still loads, and the joined
    // document still holds everything once, in order, with its outline and page numbers.
    velto::test::LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    ASSERT_TRUE(peer.addRoute(QJsonObject{{"method", "GET"},
                                          {"path", "^/slow\\.png$"},
                                          {"status", 200},
                                          {"delay", 6},
                                          {"headers", QJsonObject{{"Content-Type", "image/png"}}},
                                          {"bodyBase64", QString::fromLatin1(png.toBase64())}}));
    QByteArray text = "# Book\n\n";
    for (int chapter = 1; chapter <= 8; ++chapter) {
        text += "## Chapter " + QByteArray::number(chapter) + "\n\nText of chapter " + QByteArray::number(chapter)
            + " with a note[^c" + QByteArray::number(chapter) + "].\n\n";
        if (chapter == 1)
            text += "![dot](" + peer.url(QStringLiteral("/slow.png")).toEncoded() + ")\n\n";
        for (int line = 0; line < 12; ++line)
            text += "Line " + QByteArray::number(line) + " of chapter " + QByteArray::number(chapter) + ".\n\n";
    }
    for (int chapter = 1; chapter <= 8; ++chapter)
        text += "[^c" + QByteArray::number(chapter) + "]: Note of chapter " + QByteArray::number(chapter) + ".\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("early/1.md"), text)};

    auto sheet = makeSheet();
    sheet->setPrintPieceSize(500);
    sheet->setLoadChunkSize(1500);
    PrintWatch watch(*sheet);
    sheet->window();
    sheet->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("early"))));
    ASSERT_TRUE(waitFor([&] { return sheet->loadPageCount() > 1; }, std::chrono::seconds(60)));
    const QDir folder(QFileInfo(sheet->pdfSaveURL()).path());
    bool printedBeforeTheFirstLoaded = false;
    ASSERT_TRUE(waitFor(
        [&] {
            if (sheet->webView()->isLoading() && !folder.entryList({QStringLiteral("piece-*.pdf")}, QDir::Files).isEmpty())
                printedBeforeTheFirstLoaded = true;
            return watch.finished >= 1;
        },
        std::chrono::seconds(120)));
    ASSERT_TRUE(watch.lastOk) << sheet->statusText().toStdString();
    // Whether the later pages printed before the first one loaded depends on the machine's
    // speed; the result must be the same either way.
    std::printf("pieces printed before the first page loaded: %s\n", printedBeforeTheFirstLoaded ? "yes" : "no");
    const QString pdf = sheet->pdfSaveURL();
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{QFileInfo(pdf).fileName()});
    const QString all = pdfText(pdf);
    qsizetype at = 0;
    for (int chapter = 1; chapter <= 8; ++chapter) {
        for (const QString &word : {QStringLiteral("Text of chapter %1").arg(chapter),
                                    QStringLiteral("Line 11 of chapter %1").arg(chapter)}) {
            const qsizetype found = all.indexOf(word, at);
            ASSERT_GE(found, 0) << word.toStdString();
            EXPECT_EQ(all.indexOf(word, found + word.size()), -1) << word.toStdString();
            at = found;
        }
    }
    for (int chapter = 1; chapter <= 8; ++chapter) {
        const QString word = QStringLiteral("Note of chapter %1").arg(chapter);
        const qsizetype found = all.indexOf(word, at);
        ASSERT_GE(found, 0) << word.toStdString();
        at = found;
    }
    const QJsonObject dump = dumpPdf(pdf);
    const QJsonArray pageDumps = dump[QStringLiteral("pages")].toArray();
    const int pages = pdfPageCount(pdf);
    ASSERT_EQ(pageDumps.size(), pages);
    expectPageNumbersAndCountJumps(pageDumps, pages);
    // The last chapter's outline item jumps to the page that shows its heading.
    expectChapterJumpsToItsText(dump, pdf, 8, 8);
    EXPECT_TRUE(runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).has_value());
}

TEST_F(PdfExportSheet, ALongTableOfContentsIsDividedWithoutRepeatingItsItems)
{
    // The table of contents is one list item (the title) holding the list of every heading: with
    // small pieces it is divided across several, and each entry prints once.
    QByteArray text = "# Book\n\n[TOC]\n\n";
    for (int topic = 1; topic <= 40; ++topic)
        text += "## Topic " + QByteArray::number(topic) + "\n\nAbout topic " + QByteArray::number(topic) + ".\n\n";
    const QList<QUrl> docs = {writeDoc(QStringLiteral("toc/1.md"), text)};
    auto pieces = makeSheet();
    pieces->setPrintPieceSize(150);
    PrintWatch watch(*pieces);
    pieces->window();
    pieces->setupExportLibraryDocs(docs, QUrl::fromLocalFile(path(QStringLiteral("toc"))));
    ASSERT_TRUE(watch.waitForPrint());
    ASSERT_TRUE(watch.lastOk) << pieces->statusText().toStdString();
    const QString piecesText = pdfText(pieces->pdfSaveURL());

    // The plan divides the list item: its entries fall in several pieces, each once; where the
    // item goes on it shows no second marker.
    QWebEnginePage &page = *pieces->webView()->page();
    ASSERT_GT(velto::test::runScript(page, PdfPrintPieces::planScript(150)).toInt(), 3);
    const QStringList html =
        velto::test::runScript(page, PdfPrintPieces::piecesScript(0, 1000)).toStringList();
    velto::test::runScript(page, PdfPrintPieces::restoreScript());
    int piecesWithEntries = 0;
    for (const QString &piece : html) {
        if (piece.contains(QStringLiteral("velto_toc")))
            ++piecesWithEntries;
    }
    EXPECT_EQ(html.join(QString()).count(QStringLiteral(">Book</a>")), 1);
    EXPECT_GT(piecesWithEntries, 1);
    EXPECT_EQ(html.join(QString()).count(QStringLiteral("list-style-type: none")), piecesWithEntries - 1);
    for (int topic = 1; topic <= 40; ++topic) {
        const QRegularExpression entry(QStringLiteral("\\bTopic %1\\b").arg(topic));
        EXPECT_EQ(html.join(QString()).count(entry), 2) << topic; // the entry and the heading
        EXPECT_EQ(piecesText.count(entry), 2) << topic;
    }
    EXPECT_EQ(piecesText.count(QStringLiteral("Book")), 2);
}
