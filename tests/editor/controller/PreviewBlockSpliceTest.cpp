// Cutting rendered HTML into top-level blocks and working out which blocks an update changes.
#include "editor/preview/PreviewBlockSplice.h"

#include <gtest/gtest.h>

namespace Splice = velto::editor::PreviewBlockSplice;

namespace {

struct SplitCase {
    const char *name;
    const char *html;
    int blocks;
};

} // namespace

TEST(PreviewBlockSpliceTest, SplitCutsTopLevelElementsAndJoinsBack)
{
    const SplitCase cases[] = {
        {"empty", "", 0},
        {"whitespace only", "\n \n", 0},
        {"paragraphs", "<p data-sourcepos=\"1:1-1:5\">a</p>\n<p>b</p>\n", 2},
        {"nested lists", "<ul>\n<li><p>x</p><ul><li>y</li></ul></li>\n</ul>\n<h2>t</h2>\n", 2},
        {"void and self-closing", "<hr />\n<p>a<br>b</p>\n<img src=\"x.png\">\n", 3},
        {"quoted >", "<p title=\"a > b\">x</p><p>y</p>", 2},
        {"comment between", "<p>a</p>\n<!-- <div> -->\n<p>b</p>", 2},
        {"raw text", "<script>if (a < b) { x = '<div>'; }</script>\n<style>p > a {}</style>\n<p>c</p>", 3},
        {"element left open", "<p>a</p>\n<div>\n<p>b</p>\n<p>c</p>\n", 2},
        {"stray end tag", "<p>a</p>\n</div>\n<p>b</p>", 2},
        {"text only", "just text", 1},
        {"lone less-than", "<p>1 < 2</p><p>3</p>", 2},
    };
    for (const SplitCase &c : cases) {
        const QString html = QString::fromUtf8(c.html);
        const QStringList blocks = Splice::split(html);
        EXPECT_EQ(blocks.size(), c.blocks) << c.name;
        if (!blocks.isEmpty())
            EXPECT_EQ(blocks.join(QString()), html) << c.name;
    }
    // Each block begins with its element; what follows it (whitespace, comments) stays with it.
    const QStringList blocks = Splice::split(QStringLiteral("<p>a</p>\n<!--c-->\n<p>b</p>\n"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0], QStringLiteral("<p>a</p>\n<!--c-->\n"));
    EXPECT_EQ(blocks[1], QStringLiteral("<p>b</p>\n"));
}

TEST(PreviewBlockSpliceTest, DiffKeepsUnchangedBlocksAtBothEnds)
{
    const auto p = [](int line, const char *text) {
        return QStringLiteral("<p data-sourcepos=\"%1:1-%1:5\">%2</p>\n").arg(line).arg(QString::fromUtf8(text));
    };
    const QStringList shown{p(1, "a"), p(3, "b"), p(5, "c"), p(7, "d")};

    // One block changed in the middle; the lines stay.
    Splice::Splice s = Splice::diff(shown, {p(1, "a"), p(3, "B"), p(5, "c"), p(7, "d")});
    EXPECT_EQ(s.head, 1);
    EXPECT_EQ(s.tail, 2);
    EXPECT_EQ(s.lineDelta, 0);
    EXPECT_EQ(s.html, p(3, "B"));
    EXPECT_EQ(s.total, 4);

    // A block inserted: the ones after it moved two lines down and are kept.
    s = Splice::diff(shown, {p(1, "a"), p(3, "new"), p(5, "b"), p(7, "c"), p(9, "d")});
    EXPECT_EQ(s.head, 1);
    EXPECT_EQ(s.tail, 3);
    EXPECT_EQ(s.lineDelta, 2);
    EXPECT_EQ(s.html, p(3, "new"));

    // Blocks removed at the end; nothing new.
    s = Splice::diff(shown, {p(1, "a"), p(3, "b")});
    EXPECT_EQ(s.head, 2);
    EXPECT_EQ(s.tail, 0);
    EXPECT_TRUE(s.html.isEmpty());

    // Blocks that moved by different amounts are not all kept.
    s = Splice::diff(shown, {p(1, "x"), p(4, "b"), p(6, "c"), p(7, "d")});
    EXPECT_EQ(s.head, 0);
    EXPECT_EQ(s.tail, 1);
    EXPECT_EQ(s.html, p(1, "x") + p(4, "b") + p(6, "c"));

    // A column change is a change.
    s = Splice::diff({QStringLiteral("<p data-sourcepos=\"1:1-1:5\">a</p>")}, {QStringLiteral("<p data-sourcepos=\"1:2-1:5\">a</p>")});
    EXPECT_EQ(s.head + s.tail, 0);
}
