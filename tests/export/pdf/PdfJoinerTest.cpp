/*
 * Joins small PDFs made on the spot into one document and reads a dump of the result back. The
 * parts carry hidden links whose text is either a key to jump to or a mark that gives a place, and
 * a key in one part may need a mark from a later one. Parts are therefore appended in order, and
 * links, outline and page numbers are checked only after finish(). The second test ends joins
 * early in three ways and expects the file already at the target to survive them.
 */
#include "export/pdf/PdfJoiner.h"

#include "export/pdf/ExportPdfTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velto::test::annotAt;
using velto::test::annotsOf;
using velto::test::dumpPdf;
using velto::test::expectJump;
using velto::test::link;
using velto::test::makePdf;

namespace {

// The default size is A4 portrait in points; the PDF size array holds width first, then height.
QJsonObject page(const QJsonArray &links, QJsonArray size = {595, 842})
{
    return QJsonObject{{QStringLiteral("links"), links}, {QStringLiteral("size"), size}};
}

} // namespace

// Parts printed from the pieces of one page: the links of the first lead into later parts (a
// table of contents, a footnote whose note is further on), and the outline, the page numbers
// and the page sizes are those of the whole document.
TEST(PdfJoiner, JoinsPartsWhoseLinksLeadIntoLaterParts)
{
    QTemporaryDir dir;
    const QStringList parts = {dir.filePath(QStringLiteral("a.pdf")), dir.filePath(QStringLiteral("b.pdf")),
                               dir.filePath(QStringLiteral("c.pdf"))};
    // A key and its target differ by a fixed pattern: 1_9:1_9:4 leads to the mark
    // positionMark-1_9:1_9:4, while fnp1_fnref-a and fnp1_fnref-a_ref lead to each other.
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"),
                          QJsonArray{page({link(velto::test::hiddenLink(QStringLiteral("1_9:1_9:4")), 40, 700),    // to part c
                                           link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-a")), 60, 500)}), // to part b
                                     page({link(velto::test::hiddenLink(QStringLiteral("nosuch")), 80, 400),
                                           link(QStringLiteral("https://example.com/"), 100, 400)})}}},
                        parts[0]));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"),
                          QJsonArray{page({link(velto::test::hiddenLink(QStringLiteral("positionMark-1_5:1_5:3")), 30, 600),
                                           link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-a_ref")), 50, 200),
                                           link(velto::test::hiddenLink(QStringLiteral("1_5:1_5:3")), 70, 100)})}}},
                        parts[1]));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"),
                          QJsonArray{page({link(velto::test::hiddenLink(QStringLiteral("positionMark-1_9:1_9:4")), 20, 300)},
                                          {842, 595})}}},
                        parts[2]));

    const QString path = dir.filePath(QStringLiteral("joined.pdf"));
    // The first flag asks for the outline, the second for the page numbers.
    PdfJoiner joiner(path, {true, true});
    for (const QString &part : parts) {
        QString error;
        ASSERT_TRUE(joiner.appendFile(part, &error)) << error.toStdString();
    }
    // Part a has two pages and parts b and c one each, so joined pages 0 and 1 come from a, 2 from
    // b and 3 from c. The page indexes below rely on this.
    EXPECT_EQ(joiner.pageCount(), 4);
    EXPECT_FALSE(QFile::exists(path)) << "the document takes its place only at the end";
    // The last value is the level: 2 after 1 puts "Nine" under "Five".
    const QList<PdfOutlineItem> outline = {{QStringLiteral("Five"), QStringLiteral("positionMark-1_5:1_5:3"), 1},
                                           {QStringLiteral("Nine"), QStringLiteral("positionMark-1_9:1_9:4"), 2}};
    QString error;
    ASSERT_TRUE(joiner.finish(outline, &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());

    const QJsonObject dump = dumpPdf(path);
    const QJsonArray pages = dump[QStringLiteral("pages")].toArray();
    ASSERT_EQ(pages.size(), 4);
    // The expected values are page, x and y. A jump to a heading lands 60 points above its mark,
    // so the mark at y 300 in part c gives page 3, y 360.
    expectJump(annotAt(dump, 0, 40, 700), 3, 20, 360);
    // Footnote jumps land 30 points above the other link, not 60: 200 becomes 230 here, and the
    // way back goes from 500 to 530.
    expectJump(annotAt(dump, 0, 60, 500), 2, 50, 230);
    expectJump(annotAt(dump, 2, 50, 200), 0, 60, 530);
    // This link and its mark share a page of part b, yet the jump still has to count the two pages
    // that come before it.
    expectJump(annotAt(dump, 2, 70, 100), 2, 30, 660);
    EXPECT_TRUE(annotAt(dump, 1, 80, 400).isEmpty()) << "a hidden link without a target is dropped";
    EXPECT_EQ(annotAt(dump, 1, 100, 400)[QStringLiteral("uri")].toString(), QStringLiteral("https://example.com/"));
    EXPECT_TRUE(annotAt(dump, 2, 30, 600).isEmpty()) << "a heading's mark is not shown";

    // One page number per page, "n / 4", centred on that page's width.
    for (int p = 0; p < 4; ++p) {
        int numbers = 0;
        for (const QJsonValue &value : annotsOf(dump, p)) {
            const QJsonObject annot = value.toObject();
            if (annot[QStringLiteral("subtype")].toString() != QStringLiteral("/FreeText"))
                continue;
            ++numbers;
            EXPECT_EQ(annot[QStringLiteral("contents")].toString(), QStringLiteral("%1 / 4").arg(p + 1));
            const QJsonArray rect = annot[QStringLiteral("rect")].toArray();
            // The middle of the box must be half the page width: 842 / 2 = 421 on the landscape
            // last page, 595 / 2 = 297.5 on the others.
            EXPECT_NEAR((rect[0].toDouble() + rect[2].toDouble()) / 2, p == 3 ? 421 : 297.5, 0.01);
        }
        EXPECT_EQ(numbers, 1) << "page " << p + 1;
    }
    EXPECT_EQ(pages[3].toObject()[QStringLiteral("mediabox")].toArray()[2].toDouble(), 842);

    const QJsonArray top = dump[QStringLiteral("outline")].toArray();
    ASSERT_EQ(top.size(), 1);
    expectJump(top[0].toObject(), 2, 30, 660);
    const QJsonArray children = top[0].toObject()[QStringLiteral("children")].toArray();
    ASSERT_EQ(children.size(), 1);
    expectJump(children[0].toObject(), 3, 20, 360);
    EXPECT_TRUE(velto::test::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).has_value());
}

// A part that cannot be read ends the join: nothing is written where the document goes, no
// temporary file stays, and the joiner takes nothing more.
TEST(PdfJoiner, APartThatCannotBeReadLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), QJsonArray{page({})}}}, good));
    const QString garbage = dir.filePath(QStringLiteral("garbage.pdf"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a pdf at all");
    // QFile buffers what is written, so the file is closed before the joiner reads it.
    file.close();
    const QString path = dir.filePath(QStringLiteral("joined.pdf"));
    QFile previous(path);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("the previous PDF");
    previous.close();

    {
        // Each joiner has its own block, so its destructor has run before the folder is searched
        // for temporary files.
        PdfJoiner joiner(path, {});
        QString error;
        ASSERT_TRUE(joiner.appendFile(good, &error)) << error.toStdString();
        EXPECT_FALSE(joiner.appendFile(garbage, &error));
        EXPECT_FALSE(error.isEmpty());
        // The same file was accepted two calls earlier, so the refusal comes from the failure in
        // between.
        EXPECT_FALSE(joiner.appendFile(good));
        EXPECT_FALSE(joiner.finish({}));
    }
    {
        // Given up without finish() (a cancelled print).
        PdfJoiner joiner(path, {});
        ASSERT_TRUE(joiner.appendFile(good));
    }
    {
        PdfJoiner joiner(path, {});
        QString error;
        EXPECT_FALSE(joiner.finish({}, &error)) << "nothing appended";
        EXPECT_FALSE(error.isEmpty());
    }
    // One look after all three joiners is enough: had any of them replaced or emptied the file, it
    // would show here.
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("the previous PDF"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
}
