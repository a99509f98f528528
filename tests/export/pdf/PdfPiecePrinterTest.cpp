/*
 * Hands a printer its pieces in stages, watches its signals and then reads the text of the files
 * it wrote. The total is given at the start, which lets the printer tell a gap between pieces from
 * the end of the job. A second test fixes how many pages may print at once.
 */
#include "export/pdf/PdfPiecePrinter.h"

#include "common/TestSupport.h"
#include "export/pdf/ExportPdfTestSupport.h"

#include <QMarginsF>
#include <QPageSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velto::test::waitFor;

// The pieces of a long page are cut a few at a time while the first ones print: a page that has
// printed all it was given waits for the next piece, each piece goes to its own file, and the
// print reports once, after the last piece.
TEST(PdfPiecePrinter, PiecesAddedWhileItPrintsArePrintedInOrderAndReportOnce)
{
    QTemporaryDir dir;
    PdfPiecePrinter printer;
    PdfPiecePrinter::Job job;
    job.before = QStringLiteral("<!DOCTYPE html><html><body><div id=\"markdown_content\">");
    job.after = QStringLiteral("</div></body></html>");
    job.pieces = {QStringLiteral("<p>Piece zero</p>")};
    // Three pieces are announced but one is handed over, so the printer must keep running after
    // piece zero.
    job.count = 3;
    job.baseURL = QUrl::fromLocalFile(dir.path() + QStringLiteral("/"));
    job.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10));
    job.folder = dir.filePath(QStringLiteral("parts"));
    QList<int> printed;
    int finished = 0;
    bool ok = false;
    QStringList parts;
    QObject::connect(&printer, &PdfPiecePrinter::piecePrinted, &printer,
                     [&](int index, const QString &) { printed.append(index); });
    QObject::connect(&printer, &PdfPiecePrinter::finished, &printer, [&](bool printedAll, const QStringList &files) {
        ++finished;
        ok = printedAll;
        parts = files;
    });

    printer.start(job);
    ASSERT_TRUE(waitFor([&] { return !printed.isEmpty(); }, std::chrono::seconds(60)));
    // The condition is never true, so this waits out the full time and lets an early finished
    // signal show itself.
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(printed, QList<int>{0});
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(printer.isRunning());

    printer.addPieces({QStringLiteral("<p>Piece one</p>")});
    printer.addPieces({QStringLiteral("<p>Piece two</p>")});
    ASSERT_TRUE(waitFor([&] { return finished > 0; }, std::chrono::seconds(60)));
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(ok);
    // Only the number is checked, so pieces one and two may finish in either order; the list of
    // files must still follow piece order.
    EXPECT_EQ(printed.size(), 3);
    ASSERT_EQ(parts.size(), 3);
    const QStringList words = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")};
    for (int i = 0; i < 3; ++i) {
        const auto text = velto::test::runProgram(QStringLiteral("pdftotext"), {parts[i], QStringLiteral("-")});
        ASSERT_TRUE(text.has_value()) << i;
        EXPECT_TRUE(QString::fromUtf8(*text).contains(QStringLiteral("Piece ") + words[i])) << i;
    }

    // Pieces added once the print is over (or cancelled) are dropped.
    printer.addPieces({QStringLiteral("<p>Late</p>")});
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(printer.isRunning());
}

// The rows fit the larger of half the cores and the rounded idle count, cut to one less than the
// cores and to 8, but never below 1. With 8 cores, 7.9 idle rounds to 8 and is cut to 7; 32 cores
// give 16, cut to 8. A negative idle count leaves half the cores.
TEST(PdfPiecePrinter, PrintsOnHalfTheCoresOrOnAsManyAsStoodIdleLeavingOneForTheRest)
{
    struct Row
    {
        int cores;
        double idle;
        int pages;
    } rows[] = {
        {8, -1, 4},  {8, 0.2, 4},  {8, 4.6, 5},  {8, 7.9, 7},   {4, 4, 3},
        {16, 15, 8}, {2, 2, 1},    {1, 1, 1},    {1, -1, 1},    {32, -1, 8},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PdfPiecePrinter::pagesAtOnce(row.cores, row.idle), row.pages) << row.cores << " cores, " << row.idle << " idle";
}
