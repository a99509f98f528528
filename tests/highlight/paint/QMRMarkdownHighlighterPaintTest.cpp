#include "highlight/paint/HighlighterTestSupport.h"

#include "common/TestSupport.h"
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "highlight/collect/HighlightParseTree.h"
#include "highlight/paint/HighlightBlockData.h"

#include <QElapsedTimer>
#include <climits>
#include <functional>
#include <future>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

using velto::test::colorOfType;
using velto::test::formatAt;
using velto::test::HighlighterFixture;
using velto::test::RecordingImageHost;
using velto::test::waitFor;

namespace {

const char *const kSample = "# Title\n"
                            "\n"
                            "Some **bold** and *it* and ~~gone~~ and <u>under</u> and `code` here.\n"
                            "A [link](https://example.com/page) and > not a quote.\n"
                            "\n"
                            "> quoted\n"
                            "\n"
                            "- [x] done\n"
                            "- item\n"
                            "  continued line\n"
                            "\n"
                            "| a | b |\n"
                            "|---|---|\n"
                            "| 1 | 2 |\n"
                            "\n"
                            "```python\n"
                            "import os  # note\n"
                            "x = \"str\" + 42\n"
                            "```\n"
                            "\n"
                            "```mermaid\n"
                            "graph TD\n"
                            "```\n";

QColor colorAt(HighlighterFixture &f, int position)
{
    return formatAt(f.document(), position).foreground().color();
}

// How a block looks: its formats merged character by character, as runs.
QList<std::pair<int, QTextCharFormat>> resolvedRuns(const QTextBlock &block)
{
    QList<std::pair<int, QTextCharFormat>> runs;
    const QList<QTextLayout::FormatRange> formats = QMRMarkdownHighlighter::formatsOf(block);
    for (int i = 0; i < block.length() - 1; ++i) {
        QTextCharFormat merged;
        for (const auto &range : formats) {
            if (i >= range.start && i < range.start + range.length)
                merged.merge(range.format);
        }
        if (runs.isEmpty() || runs.last().second != merged)
            runs.append({i, merged});
    }
    return runs;
}

QString sections(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("## Section %1\n\nSome **bold** and a [link](https://example.com/%1).\n"
                               "- [x] done\n- item\n  continued *it*\n\n").arg(i);
        if (i % 50 == 7)
            text += QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n```python\nx = \"str\" + 42\n```\n\n");
    }
    return text;
}

// A document whose text read goes into its storage piece by piece at the end.
class FillingDocument : public QMRZNDocumentBaseInfo
{
public:
    bool filling = true;
    bool isTextBundleDocument() const override { return false; }
    bool isTextFilling() const override { return filling; }
    std::optional<QMRFileWrapper> textBundleFileWrapperByFileName(const QString &) const override { return {}; }
};

} // namespace

TEST(QMRMarkdownHighlighterPaintTest, ElementFormatsAtSamplePositions)
{
    HighlighterFixture f(QString::fromUtf8(kSample));
    ASSERT_TRUE(f.paintAll());
    QTextDocument *doc = f.document();

    EXPECT_EQ(colorAt(f, f.position("Title")), colorOfType(10));
    EXPECT_EQ(formatAt(doc, f.position("Title")).fontWeight(), QFont::Bold);
    EXPECT_EQ(colorAt(f, f.position("bold")), colorOfType(27));
    EXPECT_EQ(formatAt(doc, f.position("bold")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(doc, f.position("it*")).fontItalic());
    EXPECT_TRUE(formatAt(doc, f.position("gone")).fontStrikeOut());
    EXPECT_EQ(formatAt(doc, f.position("under</u>")).underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(colorAt(f, f.position("<u>")), colorOfType(24));
    EXPECT_EQ(colorAt(f, f.position("`code`")), colorOfType(23));
    EXPECT_EQ(colorAt(f, f.position("[link")), colorOfType(28));
    // The parenthesised destination takes the link-destination style.
    EXPECT_EQ(colorAt(f, f.position("(https://example")), colorOfType(31));
    EXPECT_EQ(colorAt(f, f.position("> quoted")), colorOfType(1));
    // Plain text keeps the base format: the default font and the text colour.
    EXPECT_EQ(colorAt(f, f.position("Some")), QColor(10, 20, 30));
    EXPECT_FALSE(formatAt(doc, f.position("Some")).fontItalic());
    EXPECT_EQ(colorAt(f, f.position("| a |")), colorOfType(18));

    // Code tokens of the python block.
    EXPECT_EQ(colorAt(f, f.position("import")), colorOfType(100008));
    EXPECT_EQ(colorAt(f, f.position("# note")), colorOfType(100002));
    EXPECT_EQ(colorAt(f, f.position("\"str\"")), colorOfType(100005));
    EXPECT_EQ(colorAt(f, f.position("42")), colorOfType(100007));
    // Outside the tokens the block's own style holds.
    EXPECT_EQ(colorAt(f, f.position("x = ")), colorOfType(7));

    // Painting is no edit.
    EXPECT_FALSE(doc->isModified());
    EXPECT_FALSE(doc->isUndoAvailable());
    EXPECT_FALSE(doc->isRedoAvailable());
}

// A long text is parsed in parts that keep no tree, and its records reach the painter a few
// thousand at a time: the painting is the one of a text parsed at once with all its records.
TEST(QMRMarkdownHighlighterPaintTest, ALongTextPaintsAsOneParsedAtOnce)
{
    const QString text = sections(700);
    using velto::highlight::HighlightParseTree;
    const int textLines = HighlightParseTree::partTextLines();
    const int partLines = HighlightParseTree::partLines();
    HighlightParseTree::setPartParse(INT_MAX, INT_MAX);
    HighlighterFixture atOnce(text);
    bool painted = atOnce.paintAll();
    HighlightParseTree::setPartParse(0, 50);
    HighlighterFixture inParts(text);
    painted = inParts.paintAll() && painted;
    HighlightParseTree::setPartParse(textLines, partLines);
    ASSERT_TRUE(painted);

    const auto resolved = resolvedRuns;
    QTextBlock a = atOnce.document()->begin();
    QTextBlock b = inParts.document()->begin();
    int differing = 0;
    for (; a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        if (resolved(a) != resolved(b) && differing++ < 3)
            ADD_FAILURE() << "block " << a.blockNumber() << ": " << qPrintable(a.text());
    }
    EXPECT_EQ(differing, 0);
    for (const QString &needle : {QStringLiteral("[link](https://example.com/699)"), QStringLiteral("| 1 | 2 |"),
                                  QStringLiteral("[x] done")}) {
        const int at = atOnce.position(needle, int(text.size() / 2));
        EXPECT_EQ(bool(atOnce.highlighter().linkAt(at)), bool(inParts.highlighter().linkAt(at)));
        EXPECT_EQ(bool(atOnce.highlighter().tableAt(at)), bool(inParts.highlighter().tableAt(at)));
        EXPECT_EQ(bool(atOnce.highlighter().clickableLinkAt(at + 1)), bool(inParts.highlighter().clickableLinkAt(at + 1)));
    }
    EXPECT_EQ(inParts.highlighter().highlightedCodeRangeArr(), atOnce.highlighter().highlightedCodeRangeArr());
}

// A long text read goes into the view's storage piece by piece at its end, after its first
// screens: the pass over the part already in paints it while the rest goes in (each piece
// changes the text), and the pass once it is whole paints every block as one pass over the whole
// does, the blocks whose look hangs on later text (a reference defined at the end) included.
TEST(QMRMarkdownHighlighterPaintTest, TheFirstPartOfATextGoingInIsPaintedBeforeTheRestIsIn)
{
    const QString text = QStringLiteral("# Top\n\nA [reference][r] here.\n\n") + sections(400)
                         + QStringLiteral("\n[r]: https://example.com/r\n");
    HighlighterFixture whole(text);
    ASSERT_TRUE(whole.paintAll());

    const qsizetype firstPiece = text.indexOf(QStringLiteral("## Section 100\n"));
    const qsizetype secondPiece = text.indexOf(QStringLiteral("## Section 200\n"));
    HighlighterFixture filling(text.left(firstPiece));
    auto document = std::make_shared<FillingDocument>();
    filling.highlighter().setDoc(document);
    QTextDocument *shown = filling.document();
    const auto append = [&](qsizetype from, qsizetype to) {
        QTextCursor end(shown);
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(from, to - from));
    };
    // The pass over the first piece is under way when the next piece goes in.
    bool firstPassEnded = false;
    filling.highlighter().firstHighlightTextStorage(shown, {}, [&] { firstPassEnded = true; });
    append(firstPiece, secondPiece);
    ASSERT_TRUE(waitFor([&] { return firstPassEnded; }));
    const int referenceBlock = shown->findBlock(int(text.indexOf(QStringLiteral("[reference]")))).blockNumber();
    const int firstPieceBlocks = shown->findBlock(int(firstPiece)).blockNumber();
    int painted = 0;
    int differing = 0;
    for (QTextBlock a = shown->begin(), b = whole.document()->begin(); a.blockNumber() < firstPieceBlocks;
         a = a.next(), b = b.next()) {
        painted += QMRMarkdownHighlighter::formatsOf(a).isEmpty() ? 0 : 1;
        if (a.blockNumber() != referenceBlock && resolvedRuns(a) != resolvedRuns(b) && differing++ < 3)
            ADD_FAILURE() << "while filling, block " << a.blockNumber() << ": " << qPrintable(a.text());
    }
    EXPECT_GT(painted, firstPieceBlocks / 2);
    EXPECT_EQ(differing, 0);
    // Nothing of the later pieces was painted by the first part's pass.
    EXPECT_TRUE(QMRMarkdownHighlighter::formatsOf(shown->findBlock(int(secondPiece) - 20)).isEmpty());

    append(secondPiece, text.size());
    document->filling = false;
    const int ended = filling.didEndCount();
    filling.highlighter().highlightTextStorage(shown);
    ASSERT_TRUE(filling.waitForDidEnd(ended + 1));
    filling.settle();
    ASSERT_EQ(shown->toPlainText(), text);
    differing = 0;
    for (QTextBlock a = shown->begin(), b = whole.document()->begin(); a.isValid() && b.isValid();
         a = a.next(), b = b.next()) {
        if (resolvedRuns(a) != resolvedRuns(b) && differing++ < 3)
            ADD_FAILURE() << "once whole, block " << a.blockNumber() << ": " << qPrintable(a.text());
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(bool(filling.highlighter().linkAt(filling.position(QStringLiteral("reference]")))),
              bool(whole.highlighter().linkAt(whole.position(QStringLiteral("reference]")))));
}

TEST(QMRMarkdownHighlighterPaintTest, CodeFontInSeveralFontsMode)
{
    HighlighterFixture f(QStringLiteral("text `code` and\n\n```\nblock\n```\n"));
    QFont code(QStringLiteral("DejaVu Sans Mono"));
    code.setPointSizeF(12);
    f.highlighter().style().setCodeFont(code);
    f.highlighter().style().setIsUseMutilFonts(true);
    f.highlighter().styleDidChange();
    ASSERT_TRUE(f.paintAll());
    EXPECT_EQ(formatAt(f.document(), f.position("code`")).font().family(), code.family());
    EXPECT_EQ(formatAt(f.document(), f.position("block")).font().family(), code.family());
    EXPECT_NE(formatAt(f.document(), f.position("text")).font().family(), code.family());
}

TEST(QMRMarkdownHighlighterPaintTest, ListBodiesCarryTheirHangingIndent)
{
    HighlighterFixture f(QStringLiteral("- item\n  continued\n\n10. ten\n"));
    ASSERT_TRUE(f.paintAll());
    const QFontMetricsF metrics(f.highlighter().style().defaultFont());
    const auto indentOf = [&](int blockNumber) {
        const auto *data = dynamic_cast<HighlightBlockData *>(f.document()->findBlockByNumber(blockNumber).userData());
        return data ? data->headIndent : -1.0;
    };
    EXPECT_DOUBLE_EQ(indentOf(0), metrics.horizontalAdvance(QStringLiteral("- ")));
    EXPECT_DOUBLE_EQ(indentOf(1), metrics.horizontalAdvance(QStringLiteral("- ")));
    EXPECT_DOUBLE_EQ(indentOf(2), 0.0);
    EXPECT_DOUBLE_EQ(indentOf(3), metrics.horizontalAdvance(QStringLiteral("10. ")));
    const auto *data = dynamic_cast<HighlightBlockData *>(f.document()->findBlockByNumber(2).userData());
    ASSERT_NE(data, nullptr);
    EXPECT_DOUBLE_EQ(data->minimumLineHeight, f.highlighter().style().paragraphStyle().minimumLineHeight);
}

TEST(QMRMarkdownHighlighterPaintTest, MarkersAnswerLinksTablesChartsAndTaskBoxes)
{
    HighlighterFixture f(QString::fromUtf8(kSample));
    ASSERT_TRUE(f.paintAll());
    QMRMarkdownHighlighter &h = f.highlighter();

    const auto link = h.linkAt(f.position("link]"));
    ASSERT_TRUE(link && link->value.link);
    EXPECT_EQ(link->value.link->url, QStringLiteral("https://example.com/page"));
    EXPECT_EQ(link->effectiveRange.location, f.position("[link"));
    EXPECT_FALSE(h.linkAt(f.position("Some")));

    const auto table = h.tableAt(f.position("| 1 |"));
    ASSERT_TRUE(table && table->table);
    EXPECT_EQ(table->table->range.location, f.position("| a |"));
    EXPECT_EQ(table->effectiveRange, table->table->range);

    const auto chart = h.linkAt(f.position("graph TD"));
    ASSERT_TRUE(chart && chart->value.codeBlock);
    EXPECT_EQ(chart->value.codeBlock->langName, QStringLiteral("mermaid"));
    // An ordinary code block carries no marker.
    EXPECT_FALSE(h.linkAt(f.position("import")));

    const auto box = h.clickableLinkAt(f.position("[x]") + 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->url, QStringLiteral("[x]"));
    EXPECT_EQ(box->effectiveRange, (velto::platform::TextRange{f.position("[x]"), 3}));
}

TEST(QMRMarkdownHighlighterPaintTest, LinksBecomeClickableOnlyInTheVisiblePart)
{
    QString text = QStringLiteral("[top](https://top.example) text\n");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    text += QStringLiteral("[bottom](https://bottom.example)\n");
    HighlighterFixture f(text);
    ASSERT_TRUE(f.paintAll());
    QMRMarkdownHighlighter &h = f.highlighter();
    EXPECT_FALSE(h.clickableLinkAt(1));

    // The editor turns links clickable while Ctrl is held.
    QTest::keyPress(f.edit().viewport(), Qt::Key_Control);
    h.makeVisibleRectLinkIsCanClicked(true);
    const auto top = h.clickableLinkAt(1);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->url, QStringLiteral("https://top.example"));
    // Only the bracketed text is clickable, up to and including "]".
    EXPECT_EQ(top->effectiveRange, (velto::platform::TextRange{0, 5}));
    EXPECT_FALSE(h.clickableLinkAt(8));
    EXPECT_FALSE(h.clickableLinkAt(f.position("[bottom") + 1));

    QTest::keyRelease(f.edit().viewport(), Qt::Key_Control);
    h.makeVisibleRectLinkIsCanClicked(false);
    EXPECT_FALSE(h.clickableLinkAt(1));
}

TEST(QMRMarkdownHighlighterPaintTest, PicturesAreHandedToTheHost)
{
    const QString text = QStringLiteral("![one](a.png)\n\n"
                                        "- ![indented](b.png)\n\n"
                                        "| x |\n|---|\n| ![cell](c.png) |\n\n"
                                        "![ref][r]\n\n[r]: d.png\n");
    struct Case
    {
        qint64 displayType;
        QStringList urls;
        double width;
    };
    for (const Case &c : {Case{0, {"a.png", "b.png"}, 0.0}, Case{1, {"a.png", "b.png"}, 360.0}, Case{2, {}, 0.0},
                          Case{3, {}, 0.0}}) {
        HighlighterFixture f(text, c.displayType);
        RecordingImageHost host;
        f.highlighter().setInlineImageHost(&host);
        ASSERT_TRUE(f.paintAll());
        ASSERT_FALSE(host.updates.isEmpty());
        EXPECT_EQ(host.lastURLs(), c.urls) << c.displayType;
        for (const auto &image : host.updates.last().images)
            EXPECT_DOUBLE_EQ(image.imageSetingWidth, c.width);
        if (c.urls.size() == 2) {
            const QFontMetricsF metrics(f.highlighter().style().defaultFont());
            EXPECT_DOUBLE_EQ(host.updates.last().images.at(0).headIndent, 0.0);
            const double prefix = metrics.horizontalAdvance(QStringLiteral("- "));
            EXPECT_DOUBLE_EQ(host.updates.last().images.at(1).headIndent, prefix > 6.0 ? prefix + 2.0 : 0.0);
            EXPECT_EQ(host.updates.last().images.at(0).position, f.position("\n"));
        }
        // The reference-form image and the one in the table still carry the link marker.
        const auto reference = f.highlighter().linkAt(f.position("![ref]"));
        ASSERT_TRUE(reference && reference->value.link);
        EXPECT_TRUE(reference->value.link->isImage);
        EXPECT_TRUE(f.highlighter().linkAt(f.position("![cell]")));
        f.highlighter().setInlineImageHost(nullptr);
    }
}

TEST(QMRMarkdownHighlighterPaintTest, DisplayTypeChangesReachTheHost)
{
    HighlighterFixture f(QStringLiteral("![one](a.png)\n"));
    RecordingImageHost host;
    f.highlighter().setInlineImageHost(&host);
    f.highlighter().setImageDisplayType(1);
    f.highlighter().setImageDisplayType(2);
    EXPECT_EQ(host.calls, (QStringList{"reCal 360", "removeAll"}));
    f.settle();
    f.highlighter().setInlineImageHost(nullptr);
}

TEST(QMRMarkdownHighlighterPaintTest, TypingIsRepaintedWithoutTouchingUndo)
{
    HighlighterFixture f(QStringLiteral("# Head\n\nplain text here\n"));
    ASSERT_TRUE(f.paintAll());
    QObject::connect(f.document(), &QTextDocument::contentsChanged, &f.highlighter(),
                     [&f] { f.highlighter().highlightMarkdown(); });
    QTextCursor cursor = f.edit().textCursor();
    cursor.movePosition(QTextCursor::End);
    f.edit().setTextCursor(cursor);
    const int before = f.didEndCount();
    QTest::keyClicks(f.edit().viewport(), QStringLiteral("a *b* c"));
    ASSERT_TRUE(velto::test::waitFor([&] {
        f.settle();
        return f.didEndCount() > before && formatAt(f.document(), f.position("b* c")).fontItalic();
    }));
    EXPECT_EQ(f.edit().toPlainText(), QStringLiteral("# Head\n\nplain text here\na *b* c"));
    // The heading, painted before the typing, kept its format.
    EXPECT_EQ(colorAt(f, f.position("Head")), colorOfType(10));
    // Undo removes the typing, not any formatting.
    const int steps = f.document()->availableUndoSteps();
    f.edit().undo();
    EXPECT_EQ(f.document()->availableUndoSteps(), steps - 1);
    while (f.document()->isUndoAvailable())
        f.edit().undo();
    EXPECT_EQ(f.edit().toPlainText(), QStringLiteral("# Head\n\nplain text here\n"));
    EXPECT_TRUE(f.document()->isRedoAvailable());
    f.settle();
    EXPECT_TRUE(f.document()->isRedoAvailable());
}

TEST(QMRMarkdownHighlighterPaintTest, EditedBlockFormatsFollowTheEditAtOnce)
{
    HighlighterFixture f(QStringLiteral("x **bold** y\n"));
    ASSERT_TRUE(f.paintAll());
    QTextCursor cursor(f.document());
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("abc"));
    // No pass has run: the formats moved with the text.
    EXPECT_EQ(formatAt(f.document(), f.position("bold")).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(f.document(), 1).fontWeight(), QFont::Bold);
    f.settle();
}

// Blocks far from the view keep their formats in their block data (a layout of their own would
// cost about a kilobyte each), and get them on their layouts, as the view draws them, when they
// come near it: by scrolling, by a taller view, or by an edit that pulls them up into it.
namespace {

QString manyParagraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("para %1 **b%1** tail\n\n").arg(i);
    return text;
}

const HighlightBlockData *dataOf(const QTextBlock &block)
{
    return dynamic_cast<const HighlightBlockData *>(block.userData());
}

bool formatsOnLayout(const QTextBlock &block)
{
    const auto *data = dataOf(block);
    return data && data->formatsOnLayout;
}

// What the view draws a block with: its layout's formats (read only where they are on it).
QList<QTextLayout::FormatRange> drawnFormats(const QTextBlock &block)
{
    return formatsOnLayout(block) ? block.layout()->formats() : QList<QTextLayout::FormatRange>{};
}

int blocksWithFormatsOnLayouts(QTextDocument *document)
{
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        count += formatsOnLayout(block);
    return count;
}

} // namespace

TEST(QMRMarkdownHighlighterPaintTest, BlocksFarFromTheViewGetTheirFormatsWhenTheViewScrollsToThem)
{
    HighlighterFixture f(manyParagraphs(3000));
    ASSERT_TRUE(f.paintAll());
    QTextDocument *document = f.document();
    const int blocks = document->blockCount();
    // The shown blocks are drawn painted; most of the text waits, its formats read all the same.
    EXPECT_FALSE(drawnFormats(document->firstBlock()).isEmpty());
    EXPECT_LT(blocksWithFormatsOnLayouts(document), blocks / 4);
    const QTextBlock last = document->findBlock(f.position(QStringLiteral("para 2999")));
    EXPECT_FALSE(formatsOnLayout(last));
    const QList<QTextLayout::FormatRange> waiting = QMRMarkdownHighlighter::formatsOf(last);
    EXPECT_EQ(formatAt(document, f.position("b2999**")).fontWeight(), QFont::Bold);

    // Scrolled to the end: what was waiting is what the view draws there, before it paints.
    QScrollBar *bar = f.edit().verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(drawnFormats(last), waiting);
    QCoreApplication::processEvents();
    EXPECT_EQ(drawnFormats(last), waiting);
    // The middle of the text is far from both places the view has been.
    EXPECT_FALSE(formatsOnLayout(document->findBlockByNumber(blocks / 2)));
    EXPECT_LT(blocksWithFormatsOnLayouts(document), blocks / 2);

    // A whole pass over the scrolled view paints the blocks on its layouts in place, the rest
    // waiting again, and reads the same.
    ASSERT_TRUE(f.paintAll());
    EXPECT_EQ(drawnFormats(last), waiting);
    EXPECT_EQ(formatAt(document, f.position("b1500**")).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatsOnLayout(document->findBlockByNumber(blocks / 2)));
}

TEST(QMRMarkdownHighlighterPaintTest, BlocksComingIntoATallerViewOrPulledUpByAnEditAreDrawnPainted)
{
    HighlighterFixture f(manyParagraphs(2000));
    ASSERT_TRUE(f.paintAll());
    QTextDocument *document = f.document();
    const QTextBlock below = document->findBlockByNumber(700);
    ASSERT_FALSE(formatsOnLayout(below));
    ASSERT_FALSE(QMRMarkdownHighlighter::formatsOf(below).isEmpty());
    f.edit().resize(500, 3000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(formatsOnLayout(below));
    EXPECT_FALSE(drawnFormats(below).isEmpty());

    // Deleting most of the text brings its end into view without a scroll.
    const QTextBlock end = document->findBlock(f.position(QStringLiteral("para 1999")));
    ASSERT_FALSE(formatsOnLayout(end));
    const QList<QTextLayout::FormatRange> waiting = QMRMarkdownHighlighter::formatsOf(end);
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(2).position());
    cursor.setPosition(document->findBlockByNumber(document->blockCount() - 10).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ASSERT_EQ(f.edit().verticalScrollBar()->value(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(formatsOnLayout(end));
    EXPECT_EQ(drawnFormats(end), waiting);
    f.settle();
}

// An edit far from the view (a replacement, a command over the whole text) moves the waiting
// formats of its block at once, and its pass repaints them there, without a layout.
TEST(QMRMarkdownHighlighterPaintTest, EditsFarFromTheViewMoveAndRepaintTheWaitingFormats)
{
    HighlighterFixture f(manyParagraphs(3000));
    ASSERT_TRUE(f.paintAll());
    QTextCursor cursor(f.document());
    cursor.setPosition(f.position(QStringLiteral("para 2500 ")) + 10);
    cursor.insertText(QStringLiteral("*new* "));
    const QTextBlock edited = cursor.block();
    EXPECT_FALSE(formatsOnLayout(edited));
    EXPECT_EQ(formatAt(f.document(), f.position("b2500**")).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(f.document(), f.position("** tail", f.position("b2500")) + 3).fontWeight(), QFont::Bold);

    const int before = f.didEndCount();
    f.highlighter().highlightMarkdown();
    ASSERT_TRUE(f.waitForDidEnd(before + 1));
    EXPECT_TRUE(formatAt(f.document(), f.position("new*")).fontItalic());
    EXPECT_EQ(formatAt(f.document(), f.position("b2500**")).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatsOnLayout(edited));

    const QList<QTextLayout::FormatRange> waiting = QMRMarkdownHighlighter::formatsOf(edited);
    f.edit().setTextCursor(cursor);
    f.edit().ensureCursorVisible();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawnFormats(edited), waiting);
}

// ---- Passes and supersession ----

TEST(QMRMarkdownHighlighterPassTest, OfTwoPassesBackToBackOnlyTheSecondPaints)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("para %1 text\n\n").arg(i);
    HighlighterFixture f(text);
    ASSERT_TRUE(f.paintAll());
    QMRMarkdownHighlighter &h = f.highlighter();
    const int before = f.didEndCount();

    QTextCursor cursor(f.document());
    const int first = f.position("para 10 ");
    cursor.setPosition(first);
    cursor.insertText(QStringLiteral("*a* "));
    h.highlightMarkdown();
    h.waitForWorker(); // the first pass is collected; its painting waits on the main queue
    // The edit at 130 is within 300 characters of the start: its window starts at 0.
    EXPECT_EQ(h.waitForHighlightRangeArr(), (QList<velto::platform::TextRange>{{std::max(first - 300, 0), 604}}));

    cursor.setPosition(f.position("para 300 "));
    cursor.insertText(QStringLiteral("**b** "));
    h.highlightMarkdown();
    ASSERT_TRUE(f.waitForDidEnd(before + 1));
    f.settle();
    // The first pass painted nothing; the second joined the first one's window and painted both.
    EXPECT_EQ(f.didEndCount(), before + 1);
    EXPECT_TRUE(formatAt(f.document(), f.position("a* ")).fontItalic());
    EXPECT_EQ(formatAt(f.document(), f.position("b** ")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(h.waitForHighlightRangeArr().isEmpty());
}

TEST(QMRMarkdownHighlighterPassTest, PassStaleByRevisionPaintsNothing)
{
    HighlighterFixture f(QStringLiteral("plain\n"));
    ASSERT_TRUE(f.paintAll());
    QMRMarkdownHighlighter &h = f.highlighter();
    const int before = f.didEndCount();
    QTextCursor cursor(f.document());
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("*a* "));
    h.highlightMarkdown();
    // Changed again without a pass (a bare replacement of the text).
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("zz"));
    f.settle();
    EXPECT_EQ(f.didEndCount(), before);
    EXPECT_FALSE(formatAt(f.document(), 3).fontItalic());
    EXPECT_FALSE(h.waitForHighlightRangeArr().isEmpty());
    // The next pass covers what the stale one would have painted.
    h.highlightMarkdown();
    ASSERT_TRUE(f.waitForDidEnd(before + 1));
    EXPECT_TRUE(formatAt(f.document(), 3).fontItalic());
}

TEST(QMRMarkdownHighlighterPassTest, EmptyTextStillEndsThePainting)
{
    HighlighterFixture f(QString{});
    EXPECT_TRUE(f.paintAll());
    EXPECT_EQ(f.didEndCount(), 1);
    bool called = false;
    f.highlighter().firstHighlightTextStorage(nullptr, {}, [&] { called = true; });
    EXPECT_TRUE(called);
}

TEST(QMRMarkdownHighlighterPassTest, RememberedPictureSizesServeTheFirstPaintingOnly)
{
    HighlighterFixture f(QStringLiteral("![one](a.png)\n"));
    RecordingImageHost host;
    f.highlighter().setInlineImageHost(&host);
    bool done = false;
    f.highlighter().firstHighlightTextStorage(f.document(), {{QStringLiteral("a.png"), QSizeF(120, 80)}},
                                              [&] { done = true; });
    ASSERT_TRUE(velto::test::waitFor([&] { return done; }));
    ASSERT_EQ(host.updates.last().images.size(), 1);
    EXPECT_EQ(host.updates.last().images.at(0).firstCalImageSize, QSizeF(120, 80));
    EXPECT_TRUE(f.highlighter().dicImagesSizeData().isEmpty());
    ASSERT_TRUE(f.paintAll());
    EXPECT_FALSE(host.updates.last().images.at(0).firstCalImageSize.has_value());
    f.highlighter().setInlineImageHost(nullptr);
}

// A text of a million characters and more reaches the worker only when the event loop runs again
// (after the view's first painting). An edit, a wait or the first painting asked for before then
// must see the text as it is, each edit counted once: a strong span off by the length of an edit
// shows as a bold neighbour or a plain first letter.
TEST(QMRMarkdownHighlighterPassTest, LongTextReachesTheWorkerLaterWithEveryEditOnce)
{
    QString text;
    for (int i = 0; text.size() <= (1 << 20) + 1000; ++i)
        text += QStringLiteral("para %1 **b%1** %2\n\n").arg(i).arg(QString(900, u'x'));
    const auto expectStrongExactly = [](HighlighterFixture &f, const QString &inner) {
        const int start = f.position(QStringLiteral("**%1**").arg(inner));
        ASSERT_GT(start, 0) << qPrintable(inner);
        EXPECT_NE(formatAt(f.document(), start - 1).fontWeight(), QFont::Bold) << qPrintable(inner);
        EXPECT_EQ(formatAt(f.document(), start + 2).fontWeight(), QFont::Bold) << qPrintable(inner);
        EXPECT_EQ(formatAt(f.document(), start + 2 + int(inner.size()) - 1).fontWeight(), QFont::Bold)
            << qPrintable(inner);
        EXPECT_NE(formatAt(f.document(), start + 4 + int(inner.size())).fontWeight(), QFont::Bold)
            << qPrintable(inner);
    };

    enum class Before { Nothing, Edit, EditThenWait, TwoEdits };
    for (const Before before : {Before::Nothing, Before::Edit, Before::EditThenWait, Before::TwoEdits}) {
        SCOPED_TRACE(int(before));
        HighlighterFixture f(text);
        QMRMarkdownHighlighter &h = f.highlighter();
        QTextCursor cursor(f.document());
        if (before != Before::Nothing) {
            cursor.setPosition(f.position(QStringLiteral("para 600 ")));
            cursor.insertText(QStringLiteral("*new* "));
        }
        if (before == Before::EditThenWait)
            h.waitForWorker();
        if (before == Before::TwoEdits) {
            cursor.setPosition(f.position(QStringLiteral("para 20 ")));
            cursor.insertText(QStringLiteral("**two** "));
        }
        ASSERT_TRUE(f.paintAll());
        expectStrongExactly(f, QStringLiteral("b10"));
        expectStrongExactly(f, QStringLiteral("b1100"));
        if (before != Before::Nothing) {
            EXPECT_TRUE(formatAt(f.document(), f.position(QStringLiteral("new*"))).fontItalic());
        }
        if (before == Before::TwoEdits)
            expectStrongExactly(f, QStringLiteral("two"));

        // Edits after the hand-over go to the worker one by one, as for any text.
        const int painted = f.didEndCount();
        cursor.setPosition(f.position(QStringLiteral("para 900 ")));
        cursor.insertText(QStringLiteral("**late** "));
        h.highlightMarkdown();
        ASSERT_TRUE(f.waitForDidEnd(painted + 1));
        expectStrongExactly(f, QStringLiteral("late"));
        expectStrongExactly(f, QStringLiteral("b1100"));
    }
}

namespace {

// Paragraphs "para N **bN** xxx…" of about 920 characters each, past `length` characters in all.
QString longParagraphs(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() <= length; ++i)
        text += QStringLiteral("para %1 **b%1** %2\n\n").arg(i).arg(QString(900, u'x'));
    return text;
}

} // namespace

// The copy for the worker does not run ahead of it: while the worker is held up, the slices stop
// after a few pieces (instead of the main thread filling fresh memory with the whole text), and
// the copy goes on once the worker takes them.
TEST(QMRMarkdownHighlighterPassTest, ALongTextIsCopiedNoFasterThanTheWorkerTakesIt)
{
    const QString text = longParagraphs(5 << 19);
    HighlighterFixture f(text);
    QMRMarkdownHighlighter &h = f.highlighter();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool isReleased = false;
    const auto letGo = [&] {
        if (!std::exchange(isReleased, true))
            release.set_value();
    };
    // The worker must not stay held whatever fails below (the highlighter waits for it as it goes).
    struct Guard
    {
        std::function<void()> atEnd;
        ~Guard() { atEnd(); }
    } guard{letGo};
    h.runOnWorker([released] { released.wait(); });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qsizetype copied = h.textHandOverProgress();
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, text.size() / 2);

    letGo();
    ASSERT_TRUE(f.paintAll());
    EXPECT_EQ(h.textHandOverProgress(), -1);
    for (const int i : {1, 1200, 2500}) {
        const int start = f.position(QStringLiteral("**b%1**").arg(i));
        ASSERT_GT(start, 0) << i;
        EXPECT_EQ(formatAt(f.document(), start + 2).fontWeight(), QFont::Bold) << i;
    }
}

// A long text is copied for the worker a slice at a time: edits made while it is partly copied,
// inside the part copied, across its end and past it, reach the worker once each.
TEST(QMRMarkdownHighlighterPassTest, EditsWhileALongTextIsPartlyCopiedReachTheWorker)
{
    HighlighterFixture f(longParagraphs(3 << 19));
    QMRMarkdownHighlighter &h = f.highlighter();
    EXPECT_EQ(h.textHandOverProgress(), 0); // nothing copied before the event loop turns
    QElapsedTimer timer;
    timer.start();
    while (h.textHandOverProgress() == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents();
    const qsizetype copied = h.textHandOverProgress();
    EXPECT_NE(copied, 0);

    QTextCursor cursor(f.document());
    cursor.setPosition(f.position(QStringLiteral("para 2 ")));
    cursor.insertText(QStringLiteral("*inside* "));
    if (copied > 0) {
        // A paragraph break in the middle of the copy's end: both halves stay plain text.
        cursor.setPosition(int(copied) - 3);
        cursor.setPosition(int(copied) + 3, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral(" *across*\n\n"));
    }
    cursor.setPosition(f.position(QStringLiteral("para 1500 ")));
    cursor.insertText(QStringLiteral("*past* "));

    ASSERT_TRUE(f.paintAll());
    EXPECT_EQ(h.textHandOverProgress(), -1);
    for (const char *word : {"inside*", "past*", "across*"}) {
        const int at = f.position(QString::fromLatin1(word));
        if (at < 0)
            continue; // "across" only when the copy was partial
        EXPECT_TRUE(formatAt(f.document(), at).fontItalic()) << word;
        EXPECT_FALSE(formatAt(f.document(), at - 2).fontItalic()) << word;
    }
    for (const int i : {1, 2, 900, 1500}) {
        const int start = f.position(QStringLiteral("**b%1**").arg(i));
        ASSERT_GT(start, 0);
        EXPECT_NE(formatAt(f.document(), start - 1).fontWeight(), QFont::Bold) << i;
        EXPECT_EQ(formatAt(f.document(), start + 2).fontWeight(), QFont::Bold) << i;
        EXPECT_NE(formatAt(f.document(), start + 5 + int(QString::number(i).size())).fontWeight(), QFont::Bold) << i;
    }
}
