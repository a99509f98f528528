/*
 * Checks the pass that finishes a printed PDF, and the text helpers around it. Hidden links get a
 * placeholder address in the HTML, and their key text is later read back from the URL to pair
 * links with their targets. Heading records become outline items, whose levels decide the nesting,
 * and fixPDFLinks() rewrites the file in place with jumps, outline and page numbers. The link and
 * numbering tests build a PDF, run that pass and compare a dump of the result, while the last test
 * makes the pass fail and looks for an unchanged file.
 */
#include "export/pdf/PdfPostProcessor.h"

#include "export/pdf/ExportPdfTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using velto::test::annotAt;
using velto::test::annotsOf;
using velto::test::dumpPdf;
using velto::test::expectJump;
using velto::test::link;
using velto::test::makePdf;

namespace {

// No size is given here, so makePdf() chooses it; the numbering test below counts on a width of
// 595.
QJsonObject page(const QJsonArray &links = {})
{
    return QJsonObject{{QStringLiteral("links"), links}};
}

// The level is stored as an offset in nodeType: level 1 becomes 10 and level 3 becomes 12. The
// outline code has to undo the same offset, so the two must change together.
QMRMarkNodeDataPtr heading(int level, const QString &title, const QString &mark)
{
    auto record = std::make_shared<QMRMarkNodeData>();
    record->nodeType = quint64(level + 9);
    record->titleStr = title;
    record->sourcePosStr = mark;
    return record;
}

} // namespace

TEST(PdfPostProcessor, ReadsTheKeyTextOfHiddenLinks)
{
    const struct
    {
        QString url;
        QString key;
        bool isNull;
    } rows[] = {
        {velto::test::hiddenLink(QStringLiteral("positionMark-1_2:1_2:9")), QStringLiteral("positionMark-1_2:1_2:9"), false},
        {QStringLiteral("#rirozovu_pdf_hidden_link//fnp1_fnref-a_ref"), QStringLiteral("fnp1_fnref-a_ref"), false},
        {velto::test::hiddenLink(QString()), QString(QLatin1String("")), false},
        {QStringLiteral("https://example.com/#frag"), QString(), true},
        {QString(), QString(), true},
    };
    for (const auto &row : rows) {
        const QString key = PdfPostProcessor::pdfLinkFragmentByURL(row.url);
        // A null key means the URL is no hidden link, while an empty one means a hidden link
        // without text. QString's == treats null and empty as equal, so the difference needs its
        // own check.
        EXPECT_EQ(key.isNull(), row.isNull) << row.url.toStdString();
        EXPECT_EQ(key, row.key) << row.url.toStdString();
    }
}

TEST(PdfPostProcessor, StripsTagsUntilNoneIsLeft)
{
    EXPECT_EQ(PdfPostProcessor::strippingHTMLWithString(QStringLiteral("A <b>bold</b> <i>c</i>")),
              QStringLiteral("A bold c"));
    EXPECT_EQ(PdfPostProcessor::strippingHTMLWithString(QStringLiteral("<p><b>x</b><img src='a.png'></p>")),
              QStringLiteral("x"));
    // Whatever stands between < and a later > counts as a tag, so "< b >" goes and the spaces on
    // both sides of it stay. In "1 < 2" nothing closes the bracket and the text is kept.
    EXPECT_EQ(PdfPostProcessor::strippingHTMLWithString(QStringLiteral("a < b > c")), QStringLiteral("a  c"));
    EXPECT_EQ(PdfPostProcessor::strippingHTMLWithString(QStringLiteral("1 < 2")), QStringLiteral("1 < 2"));
}

TEST(PdfPostProcessor, PutsThePlaceholderAddressBeforeHiddenLinksOnly)
{
    const QString html = QStringLiteral("<a href=\"#rirozovu_pdf_hidden_link//fnp1_fnref-a\">1</a>"
                                        "<a href=\"#local\">l</a><a href=\"https://x.org/\">x</a>");
    // Only an href that begins with the hidden-link fragment is changed; the ordinary fragment and
    // the web address come back as they were.
    EXPECT_EQ(PdfPostProcessor::withHiddenLinksKeptByPrinting(html),
              QStringLiteral("<a href=\"https://rirozovu.invalid/#rirozovu_pdf_hidden_link//fnp1_fnref-a\">1</a>"
                             "<a href=\"#local\">l</a><a href=\"https://x.org/\">x</a>"));
}

TEST(PdfPostProcessor, PlacesOutlineItemsByLevel)
{
    // The result gives each item the index of its parent, with -1 for the root. A deeper item goes
    // under the one just before it; otherwise the chain of parents is climbed to an item of the
    // same level, whose parent is shared. When the chain has none, the item goes to the root: in
    // 1,3,4,2 the climb passes 4, 3 and 1 without meeting a 2, so the last item gets -1 and not 0.
    const struct
    {
        const char *name;
        QList<int> levels;
        QList<int> parents;
    } rows[] = {
        {"deeper by two goes under the previous", {1, 3}, {-1, 0}},
        {"back to level 2 after 1,2,3,4 is a sibling of the level-2 item", {1, 2, 3, 4, 2}, {-1, 0, 1, 2, 0}},
        {"back to level 2 after 1,3,4 goes under the root", {1, 3, 4, 2}, {-1, 0, 1, -1}},
        {"the first item goes under the root whatever its level", {3, 4, 1, 2}, {-1, 0, -1, 2}},
        {"same level is a sibling", {2, 2, 3, 3}, {-1, -1, 1, 1}},
        {"level 1 always under the root", {1, 2, 3, 1}, {-1, 0, 1, -1}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(PdfPostProcessor::outlineParents(row.levels), row.parents) << row.name;
}

TEST(PdfPostProcessor, MakesOneOutlineItemPerMark)
{
    // Five records give three items. The first record with a given mark wins, so "Intro again" is
    // dropped, and a missing mark counts as a mark of its own, so only the first of the two
    // headings without one stays.
    const QMRMarkNodeDataList records = {
        heading(1, QStringLiteral("  Intro <em>now</em>\n"), QStringLiteral("positionMark-1_1:1_1:9")),
        heading(1, QStringLiteral("Intro again"), QStringLiteral("positionMark-1_1:1_1:9")),
        heading(3, QStringLiteral("标题"), QStringLiteral("positionMark-1_5:1_5:9")),
        heading(2, QStringLiteral("No mark"), QString()),
        heading(2, QStringLiteral("No mark either"), QString()),
    };
    const QList<PdfOutlineItem> items = PdfPostProcessor::outlineItemsWithRecords(records);
    ASSERT_EQ(items.size(), 3);
    // Tags are removed and the spaces and line break at the ends are trimmed.
    EXPECT_EQ(items[0].title, QStringLiteral("Intro now"));
    EXPECT_EQ(items[0].level, 1);
    EXPECT_EQ(items[1].title, QStringLiteral("标题"));
    // The level is taken from the record as it is, although no level 2 comes before it; nesting is
    // settled later by outlineParents().
    EXPECT_EQ(items[1].level, 3);
    EXPECT_EQ(items[2].title, QStringLiteral("No mark"));
    EXPECT_EQ(items[2].mark, QString(QLatin1String("")));
}

TEST(PdfPostProcessor, TurnsHiddenLinksIntoJumpsAndDropsMarksAndOrphans)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    // Each kind of link appears with and without its counterpart. The contents entry finds its
    // mark on page 1 and footnote a is linked both ways between pages 0 and 2, while b, c and
    // "nosuch" have nothing to lead to.
    const QJsonObject spec{
        {QStringLiteral("pages"),
         QJsonArray{
             page({link(velto::test::hiddenLink(QStringLiteral("positionMark-1_1:1_1:5")), 40, 700, 2),
                   link(velto::test::hiddenLink(QStringLiteral("1_3:1_3:7")), 40, 650),   // table of contents entry
                   link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-a")), 100, 500), // footnote reference
                   link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-b")), 120, 500), // reference without back-reference
                   link(velto::test::hiddenLink(QStringLiteral("nosuch")), 140, 500),       // internal link without target
                   link(QStringLiteral("https://example.com/page"), 160, 500)}),
             page({link(velto::test::hiddenLink(QStringLiteral("positionMark-1_3:1_3:7")), 50, 600, 2)}),
             page({link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-a_ref")), 60, 300),
                   link(velto::test::hiddenLink(QStringLiteral("fnp1_fnref-c_ref")), 80, 300)}), // back-reference without reference
         }}};
    ASSERT_TRUE(makePdf(spec, path));

    const QList<PdfOutlineItem> outline = {{QStringLiteral("One"), QStringLiteral("positionMark-1_1:1_1:5"), 1},
                                           {QStringLiteral("Two"), QStringLiteral("positionMark-1_3:1_3:7"), 2},
                                           {QStringLiteral("Lost"), QStringLiteral("positionMark-9_9:9_9:9"), 1}};
    QString error;
    // Outline on, page numbers off: a number would be one more annotation and upset the counts
    // below.
    ASSERT_TRUE(PdfPostProcessor::fixPDFLinks(path, outline, {true, false}, &error)) << error.toStdString();
    const QJsonObject dump = dumpPdf(path);
    ASSERT_FALSE(dump.isEmpty());

    // No position mark is left; the other links are there (or gone when they lead nowhere).
    for (int p = 0; p < 3; ++p) {
        for (const QJsonValue &annot : annotsOf(dump, p))
            EXPECT_FALSE(annot.toObject()[QStringLiteral("uri")].toString().contains(QStringLiteral("positionMark")));
    }
    // Of the six links on page 0 the contents entry, footnote a and the web link stay. Page 1 held
    // only a mark and ends up empty, and page 2 keeps the way back to footnote a.
    EXPECT_EQ(annotsOf(dump, 0).size(), 3);
    EXPECT_EQ(annotsOf(dump, 1).size(), 0);
    EXPECT_EQ(annotsOf(dump, 2).size(), 1);

    // A contents entry jumps 60 points above the mark, from 600 to 660; footnotes jump 30 above
    // the other link, from 300 to 330 and from 500 to 530.
    expectJump(annotAt(dump, 0, 40, 650), 1, 50, 660);
    expectJump(annotAt(dump, 0, 100, 500), 2, 60, 330);
    expectJump(annotAt(dump, 2, 60, 300), 0, 100, 530);
    EXPECT_EQ(annotAt(dump, 0, 160, 500)[QStringLiteral("uri")].toString(), QStringLiteral("https://example.com/page"));
    EXPECT_TRUE(annotAt(dump, 0, 120, 500).isEmpty());
    EXPECT_TRUE(annotAt(dump, 0, 140, 500).isEmpty());
    EXPECT_TRUE(annotAt(dump, 2, 80, 300).isEmpty());

    // The outline: "Two" under "One", each jumping 60 points above its mark; "Lost" without a jump.
    const QJsonArray top = dump[QStringLiteral("outline")].toArray();
    // "One" and "Lost" are level 1 and stand at the top; "Two" is level 2 and belongs under "One".
    // An item whose mark is not found keeps its place in the outline.
    ASSERT_EQ(top.size(), 2);
    const QJsonObject one = top[0].toObject();
    EXPECT_EQ(one[QStringLiteral("title")].toString(), QStringLiteral("One"));
    expectJump(one, 0, 40, 760);
    const QJsonArray children = one[QStringLiteral("children")].toArray();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Two"));
    expectJump(children[0].toObject(), 1, 50, 660);
    EXPECT_EQ(top[1].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Lost"));
    EXPECT_TRUE(top[1].toObject()[QStringLiteral("jump")].isNull());

    EXPECT_TRUE(velto::test::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).has_value());
}

TEST(PdfPostProcessor, NumbersEveryPageCentredNearTheBottom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.pdf"));
    QJsonArray pages;
    for (int i = 0; i < 5; ++i)
        pages.append(page());
    // One landscape page among portrait ones shows that the centre is worked out for each page and
    // not once for the file.
    pages[3] = QJsonObject{{QStringLiteral("size"), QJsonArray{842, 595}}};
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), pages}}, path));
    ASSERT_TRUE(PdfPostProcessor::fixPDFLinks(path, {}, {false, true}));
    const QJsonObject dump = dumpPdf(path);
    for (int p = 0; p < 5; ++p) {
        const QJsonArray annots = annotsOf(dump, p);
        // The fields below are read from the first annotation, so there must be exactly one.
        ASSERT_EQ(annots.size(), 1) << p;
        const QJsonObject number = annots[0].toObject();
        EXPECT_EQ(number[QStringLiteral("subtype")].toString(), QStringLiteral("/FreeText"));
        EXPECT_EQ(number[QStringLiteral("contents")].toString(), QStringLiteral("%1 / 5").arg(p + 1));
        // Among PDF annotation flags the value 4 is Print, which makes the number appear on paper
        // as well as on screen.
        EXPECT_EQ(number[QStringLiteral("flags")].toInt(), 4);
        EXPECT_TRUE(number[QStringLiteral("appearance")].toBool());
        const QJsonArray rect = number[QStringLiteral("rect")].toArray();
        const double pageWidth = p == 3 ? 842 : 595;
        // A PDF rectangle lists left, bottom, right and top, so the box starts 10 points above the
        // lower edge of the page.
        EXPECT_NEAR(rect[1].toDouble(), 10, 0.01);
        EXPECT_NEAR((rect[0].toDouble() + rect[2].toDouble()) / 2, pageWidth / 2, 0.01);
        // The box is as wide as the text in Helvetica at size 10, plus 6 points. Its width
        // therefore follows the digits, and the centre has to be computed from it.
        EXPECT_NEAR(rect[2].toDouble() - rect[0].toDouble(),
                    PdfPostProcessor::helveticaTextWidth(PdfPostProcessor::pageNumberText(p + 1, 5), 10) + 6, 0.01);
    }
    EXPECT_TRUE(velto::test::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).has_value());
    // Without page numbers (and outline) the file is rewritten without any annotation.
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), QJsonArray{page(), page()}}}, plain));
    ASSERT_TRUE(PdfPostProcessor::fixPDFLinks(plain, {}, {false, false}));
    EXPECT_TRUE(annotsOf(dumpPdf(plain), 0).isEmpty());
    EXPECT_TRUE(annotsOf(dumpPdf(plain), 1).isEmpty());
}

TEST(PdfPostProcessor, LeavesAFileItCannotReadOrWriteAsItWas)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.pdf"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a pdf at all");
    // The text must be on disk before the pass reads it, and QFile has to be closed before it can
    // be opened again for reading.
    file.close();
    QString error;
    EXPECT_FALSE(PdfPostProcessor::fixPDFLinks(garbage, {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a pdf at all"));
    file.close();
    EXPECT_FALSE(PdfPostProcessor::fixPDFLinks(dir.filePath(QStringLiteral("missing.pdf")), {}, {}));
    // A failed run must not leave an empty file under the name it was given.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.pdf"))));

    // A folder that takes no new files: the temporary file cannot be written.
    const QString pdf = dir.filePath(QStringLiteral("ro/a.pdf"));
    QDir().mkpath(dir.filePath(QStringLiteral("ro")));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), QJsonArray{page()}}}, pdf));
    // Without write permission on the folder no file can be created in it, though the PDF itself
    // can still be read. The failure thus comes when the result is written, not when the input is
    // opened.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray before = [&] {
        QFile f(pdf);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    if (::geteuid() != 0) { // root writes anyway
        // EXPECT lets the test go on after a failure, so the permissions are still put back at the
        // end.
        EXPECT_FALSE(PdfPostProcessor::fixPDFLinks(pdf, {}, {}));
        QFile f(pdf);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before);
    }
    // QTemporaryDir can only delete the PDF inside this folder once the folder is writable again.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
