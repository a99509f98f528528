/*
 * Checks how PDF export chooses its papers, lays out a page for printing and puts the HTML of a
 * page together. The paper tests feed made-up printer papers to PdfPaperList::build and compare
 * two results that belong together: the entries, which hold sizes and margins, and the menu rows,
 * whose tags are indexes into the entries. The assembler tests compare HTML strings, and one of
 * them joins Markdown files written to a temporary folder.
 */
#include "export/pdf/PdfPageAssembler.h"
#include "export/pdf/PdfPaperList.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Gives the first count papers of a fixed table of five, so count must stay between 0 and 5. No
// name here holds A3 or A4, which lets the tests tell what build adds by itself.
QList<PdfPaper> printerPapers(int count)
{
    const PdfPaper all[] = {
        {QStringLiteral("Letter"), QSizeF(612, 792), QMarginsF(12, 12, 12, 12)},
        {QStringLiteral("Legal"), QSizeF(612, 1008), QMarginsF(12, 12, 12, 12)},
        {QStringLiteral("Executive"), QSizeF(522, 756), QMarginsF(12, 12, 12, 12)},
        {QStringLiteral("Tabloid"), QSizeF(792, 1224), QMarginsF(12, 12, 12, 12)},
        {QStringLiteral("Statement"), QSizeF(396, 612), QMarginsF(12, 12, 12, 12)},
    };
    return QList<PdfPaper>(all, all + count);
}

QStringList titles(const PdfPaperList &list)
{
    QStringList result;
    for (const PdfPaperMenuRow &row : list.rows)
        result.append(row.isSeparator ? QStringLiteral("--") : row.title);
    return result;
}

// Returns the full path of the written file. The file is closed when the local QFile goes out of
// scope, so the bytes are written before the caller opens it. The path is good only while dir
// exists, since dir deletes its folder.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(PdfPaperList, FewPrinterPapersGetTheBuiltInTableAfterASeparator)
{
    // With 3 printer papers there are 17 entries and 18 rows: the papers at rows 0 to 2, the
    // separator at row 3, and the 14 table papers at rows 4 to 17 with tags 3 to 16. With 0 papers
    // the separator is still there, as row 0.
    for (int count : {0, 3}) {
        const PdfPaperList list = PdfPaperList::build(printerPapers(count));
        ASSERT_EQ(list.entries.size(), count + 14) << count;
        ASSERT_EQ(list.rows.size(), count + 15) << count;
        EXPECT_TRUE(list.rows[count].isSeparator);
        // Tags follow the entries, skipping the separator; no extra A3 or A4 is appended.
        EXPECT_EQ(list.rows[count + 1].tag, count);
        EXPECT_EQ(list.rows.last().tag, count + 13);
        EXPECT_EQ(titles(list).count(QStringLiteral("A4")), 1);
        EXPECT_EQ(titles(list).count(QStringLiteral("A3")), 1);
        // The table's margin texts read as left, top, right, bottom.
        const PdfPaper &letter = list.entries[count + 2];
        EXPECT_EQ(letter.name, QStringLiteral("US Letter"));
        EXPECT_EQ(letter.size, QSizeF(612, 792));
        EXPECT_EQ(letter.margins, QMarginsF(18, 18, 18, 40));
    }
}

TEST(PdfPaperList, ManyPrinterPapersWithoutA3OrA4GetBothAppended)
{
    const PdfPaperList list = PdfPaperList::build(printerPapers(5));
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("Letter"), QStringLiteral("Legal"), QStringLiteral("Executive"),
                                         QStringLiteral("Tabloid"), QStringLiteral("Statement"), QStringLiteral("A3"),
                                         QStringLiteral("A4")}));
    EXPECT_EQ(list.rows[5].tag, 5);
    EXPECT_EQ(list.rows[6].tag, 6);
    EXPECT_EQ(list.entries[5].size, QSizeF(842, 1191));
    EXPECT_EQ(list.entries[5].margins, QMarginsF(18, 18, 18, 18));
    EXPECT_EQ(list.entries[6].size, QSizeF(595, 842));
    EXPECT_EQ(list.entries[6].margins, QMarginsF(18, 18, 18, 41));

    // A printer paper whose name holds "A4" (but not "A3") counts as A4.
    QList<PdfPaper> papers = printerPapers(4);
    papers.append({QStringLiteral("ISO A4"), QSizeF(595, 842), QMarginsF()});
    // Again five papers, now with one that counts as A4. mid(5) drops those five titles, and A3
    // alone is left.
    EXPECT_EQ(titles(PdfPaperList::build(papers)).mid(5), QStringList{QStringLiteral("A3")});
}

TEST(PdfPaperList, PrintLayoutFollowsPaperIndexAndMarginType)
{
    const QList<PdfPaper> entries = {{QStringLiteral("Letter"), QSizeF(612, 792), QMarginsF(11, 12, 13, 14)},
                                     {QStringLiteral("Small"), QSizeF(300, 400), QMarginsF(1, 2, 3, 4)}};
    const struct
    {
        const char *name;
        // An index into entries. The rows with -1 and 2 lie just outside the two entries and fall
        // back to 595 x 842 points, with margins of 30 for margin type 0.
        qint64 paper;
        QSizeF size;
        QMarginsF paperMargins;
    } papers[] = {
        {"negative index", -1, QSizeF(595, 842), QMarginsF(30, 30, 30, 30)},
        {"index 0 prints entry 0", 0, QSizeF(612, 792), QMarginsF(11, 12, 13, 14)},
        {"valid index", 1, QSizeF(300, 400), QMarginsF(1, 2, 3, 4)},
        {"index too large", 2, QSizeF(595, 842), QMarginsF(30, 30, 30, 30)},
    };
    // Indexed by margin type: type 2 gives 40 points on all sides. The 0 in front just fills the
    // place of type 0, which takes the paper's own margins instead.
    const double sides[] = {0, 30, 40, 50};
    for (const auto &paper : papers) {
        for (qint64 marginsType = 0; marginsType < 4; ++marginsType) {
            const QPageLayout layout = pdfPrintPageLayout(entries, paper.paper, marginsType, 0);
            EXPECT_EQ(layout.pageSize().size(QPageSize::Point), paper.size) << paper.name;
            const QMarginsF expected = marginsType == 0
                ? paper.paperMargins
                : QMarginsF(sides[marginsType], sides[marginsType], sides[marginsType], sides[marginsType]);
            EXPECT_EQ(layout.margins(QPageLayout::Point), expected) << paper.name << " margins " << marginsType;
            EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
        }
    }
    // The last argument was 0 in the loop and gave portrait. Both 1 and 7 give landscape, so it
    // does not have to be exactly 1.
    EXPECT_EQ(pdfPrintPageLayout(entries, 0, 1, 1).orientation(), QPageLayout::Landscape);
    EXPECT_EQ(pdfPrintPageLayout(entries, 0, 1, 7).orientation(), QPageLayout::Landscape);
}

// The link in the body points into the same page by its fragment alone. It comes out with a host
// under .invalid in front, a reserved ending that does not resolve, and with the fragment
// unchanged.
TEST(PdfPageAssembler, AssemblesThePageInHeadOrder)
{
    const QString page = PdfPageAssembler::pageHTML(
        QStringLiteral("<p><a href=\"#rirozovu_pdf_hidden_link//fnp1_fnref-a\">1</a></p>"), QStringLiteral("body{}"),
        QStringLiteral("<style>html{font-size:12px;}</style>"), QStringLiteral("<style>f</style>"),
        QStringLiteral("<script src=\"s.js\"></script>"));
    const qsizetype css = page.indexOf(QStringLiteral("<style>body{}</style><style>html{font-size:12px;}</style> "
                                                      "<style>f</style> <script src=\"s.js\"></script>"));
    EXPECT_GE(css, 0);
    const qsizetype body = page.indexOf(QStringLiteral(
        "<div id='markdown_content' class='markdown-body'><p><a "
        "href=\"https://rirozovu.invalid/#rirozovu_pdf_hidden_link//fnp1_fnref-a\">1</a></p></div>"));
    // indexOf gives -1 for text that is not found, so this also fails when the body is missing.
    EXPECT_GT(body, css);
}

TEST(PdfPageAssembler, RootSourcesOfMediaFoldersLoseTheirSlash)
{
    EXPECT_EQ(PdfPageAssembler::removingRootSlashOfSources(
                  QStringLiteral("<img src=\"/media/a.png\"><img src='/b.png'><img src=\"c.png\">")),
              QStringLiteral("<img src=\"media/a.png\"><img src='/b.png'><img src=\"c.png\">"));
}

TEST(PdfPageAssembler, JoinsListedDocumentsWithPageBreaksByPosition)
{
    QTemporaryDir dir;
    const QUrl a = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("a.md"), "# Alpha\n\none\n"));
    const QUrl b = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("b.md"), "# Beta\n\ntwo\n"));
    const QUrl c = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("c.md"), "# Gamma\n\nthree\n"));
    // These bytes are not valid UTF-8: the file exists but counts as unreadable, just like the
    // missing one.
    const QUrl bad = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("bad.md"), "\xff\xfe\xfa broken"));
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.md")));
    // The title callback gets the Markdown source, not the HTML, which is why the expected titles
    // keep their "# ".
    const auto firstLine = [](const QString &content) { return content.section(QLatin1Char('\n'), 0, 0); };
    const PdfRenderOptions options;

    // A break follows a readable document unless it is the last one listed, whether or not the
    // later ones can be read. For {a, b, bad} that makes breaks after a and b, so the result ends
    // with one; for {missing, b, c} there is one, after b.
    const struct
    {
        const char *name;
        QList<QUrl> documents;
        int parts;
        int breaks;
        bool endsWithBreak;
        QString title;
    } rows[] = {
        {"three readable", {a, b, c}, 3, 2, false, QStringLiteral("# Alpha")},
        {"last unreadable", {a, b, bad}, 2, 2, true, QStringLiteral("# Alpha")},
        {"first unreadable gives the title of the next", {missing, b, c}, 2, 1, false, QStringLiteral("# Beta")},
        {"a document listed twice", {a, b, a}, 3, 2, false, QStringLiteral("# Alpha")},
        {"nothing readable", {bad, missing}, 0, 0, false, QString()},
    };
    for (const auto &row : rows) {
        const PdfRenderedContent joined = PdfPageAssembler::joinDocuments(row.documents, options, firstLine);
        EXPECT_EQ(joined.html.count(QStringLiteral("<h1")), row.parts) << row.name;
        EXPECT_EQ(joined.html.count(PdfPageAssembler::kPageBreak), row.breaks) << row.name;
        EXPECT_EQ(joined.html.endsWith(PdfPageAssembler::kPageBreak), row.endsWithBreak) << row.name;
        EXPECT_EQ(joined.title, row.title) << row.name;
        // A null QString equals an empty one in Qt, so the comparison above cannot tell them
        // apart. When nothing was readable the title must be empty but not null.
        EXPECT_FALSE(joined.title.isNull()) << row.name;
        // Each heading is recorded twice (enter and exit), with its position mark.
        EXPECT_EQ(joined.records.size(), row.parts * 2) << row.name;
    }
}

TEST(PdfPageAssembler, ALongBodyLoadsInRunsOfWholeBlocksStartingBeforeHeadings)
{
    QString body;
    for (int i = 0; i < 40; ++i) {
        if (i % 5 == 0)
            body += QStringLiteral("<h2>Part %1</h2>\n").arg(i);
        body += QStringLiteral("<p>Paragraph %1 <em>with</em> text.</p>\n<ul>\n<li>a</li>\n</ul>\n").arg(i, 3, 10, QLatin1Char('0'));
    }
    const QStringList runs = PdfPageAssembler::loadChunks(body, body.size() / 3, 4);
    ASSERT_GE(runs.size(), 3);
    EXPECT_LE(runs.size(), 4);
    EXPECT_EQ(runs.join(QString()), body);
    for (qsizetype i = 1; i < runs.size(); ++i) {
        // Each run starts with a whole block, here a heading: none is cut in two.
        EXPECT_TRUE(runs[i].startsWith(QStringLiteral("<h2>"))) << runs[i].left(40).toStdString();
        EXPECT_GT(runs[i].size(), body.size() / 10) << i;
    }
    // At most that many runs, however small the size.
    EXPECT_EQ(PdfPageAssembler::loadChunks(body, 10, 3).size(), 3);

    // Bodies that load whole.
    EXPECT_EQ(PdfPageAssembler::loadChunks(body, body.size() / 2, 4), QStringList{body}); // not over twice the size
    EXPECT_EQ(PdfPageAssembler::loadChunks(body, 100, 1), QStringList{body});
    // A body with a script or style of its own is kept whole, whatever the letter case of the tag;
    // split up, the parts would no longer all share it.
    for (const QString &own : {QStringLiteral("<script>var x;</script>"), QStringLiteral("<SCRIPT src=\"a.js\"></SCRIPT>"),
                               QStringLiteral("<style>h2{color:red}</style>")}) {
        const QString withOwn = body + own;
        EXPECT_EQ(PdfPageAssembler::loadChunks(withOwn, 100, 4), QStringList{withOwn}) << own.toStdString();
    }
    // Inside one outer div there is no place between top-level blocks where the body could be
    // divided.
    const QString oneBlock = QStringLiteral("<div>") + body + QStringLiteral("</div>");
    EXPECT_EQ(PdfPageAssembler::loadChunks(oneBlock, 100, 4), QStringList{oneBlock});
}

TEST(PdfPageAssembler, ALongBodyWithAHeadingInEverySectionLoadsInRunsOfAboutEvenSize)
{
    // The pages load side by side, so the largest run decides how long the load takes.
    QString body;
    for (int i = 0; i < 2000; ++i)
        body += QStringLiteral("<h2>Heading %1</h2>\n<p>Some text %1.</p>\n<ul>\n<li>one</li>\n</ul>\n").arg(i);
    for (const int chunks : {3, 4}) {
        // The + 1 rounds the size up, so that the wanted number of runs can hold the whole body:
        // 100 characters in 3 runs need 34 each, as 3 x 33 is only 99.
        const QStringList runs = PdfPageAssembler::loadChunks(body, body.size() / chunks + 1, 4);
        ASSERT_EQ(runs.size(), chunks);
        EXPECT_EQ(runs.join(QString()), body);
        for (const QString &run : runs) {
            EXPECT_TRUE(run.startsWith(QStringLiteral("<h2>"))) << chunks;
            // Allows a tenth of the even share as deviation, since the cuts have to fall before a
            // heading.
            EXPECT_LT(std::abs(run.size() - body.size() / chunks), body.size() / chunks / 10) << chunks;
        }
    }
}
