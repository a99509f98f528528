// Cutting rendered HTML into top-level blocks and working out which blocks an update changes.
#include "editor/preview/PreviewBlockSplice.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <iterator>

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
        if (!blocks.isEmpty()) {
            EXPECT_EQ(blocks.join(QString()), html) << c.name;
        }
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

// Cutting an edited text with the blocks of the text before the edit gives the same blocks as
// cutting it afresh: for edits anywhere in a page of blocks, and for texts of random pieces
// (comments, raw text, quotes, tags left open) edited at random.
TEST(PreviewBlockSpliceTest, SplitWithEarlierBlocksMatchesFreshSplit)
{
    QString page;
    for (int k = 0; k < 40; ++k) {
        const int line = 1 + 6 * k;
        page += QStringLiteral("<h2 data-sourcepos=\"%1:1-%1:9\">T %2</h2>\n<p data-sourcepos=\"%3:1-%3:20\">a <em>b</em> "
                               "<a href=\"x?a>b\">c</a></p>\n<!-- n -->\n<pre><code>x < y;\n</code></pre>\n<ul>\n<li>one</li>\n</ul>\n")
                    .arg(line)
                    .arg(k)
                    .arg(line + 2);
    }
    const char *const pieces[] = {"<p>",      "</p>",      "<div class=\"a>b\">", "</div>",   "<br>",         "<hr/>",
                                  "<!--",     "-->",       "<script>",            "</script>", "x",            "\n",
                                  "<",        ">",         "'",                   "\"",       "<li>",         "</li>",
                                  "<!doctype>", "<STYLE>", "</style>",            "<p>a</p>\n", "<h2>t</h2>\n", "<p>b</p>\n"};
    const auto piece = [&](QRandomGenerator &random) {
        return QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
    };
    const auto edit = [&](QRandomGenerator &random, QString text) {
        const int at = random.bounded(int(text.size()) + 1);
        switch (random.bounded(3)) {
        case 0:
            return text.insert(at, piece(random));
        case 1:
            return text.remove(at, random.bounded(1, 12));
        default:
            return text.replace(at, random.bounded(1, 4), piece(random));
        }
    };
    QRandomGenerator random(20251217);
    const QStringList pageBlocks = Splice::split(page);
    for (int k = 0; k < 1500; ++k) {
        const QString edited = edit(random, page);
        ASSERT_EQ(Splice::split(edited, pageBlocks), Splice::split(edited)) << edited.toStdString();
        // And back: the edited blocks serve as the earlier ones.
        EXPECT_EQ(Splice::split(page, Splice::split(edited)), pageBlocks);
    }
    for (int k = 0; k < 5000; ++k) {
        QString text;
        for (int n = random.bounded(1, 30); n > 0; --n)
            text += piece(random);
        const QString edited = edit(random, text);
        ASSERT_EQ(Splice::split(edited, Splice::split(text)), Splice::split(edited))
            << text.toStdString() << " -> " << edited.toStdString();
    }
    // Earlier blocks of another text change nothing.
    EXPECT_EQ(Splice::split(page, {QStringLiteral("<p>z</p>"), QStringLiteral("<p>y</p>")}), pageBlocks);
}

// A long text's blocks by the parts the renderer made them in: a part it kept (same key) keeps its
// blocks without being cut again, and the change worked out by parts is the change worked out over
// all the blocks, for an edit inside a part, new lines (every later part rendered again at its new
// lines), a part added, and content not made in parts (key 0, never taken for another).
TEST(PreviewBlockSpliceTest, PartsKeepTheirBlocksAndGiveTheSameChangeAsAllBlocks)
{
    const auto p = [](int line, const QString &text) {
        return QStringLiteral("<p data-sourcepos=\"%1:1-%1:5\">%2</p>\n").arg(line).arg(text);
    };
    // Part k (key 10 + k) holds three paragraphs on lines from `first` on, two lines apart.
    const auto part = [&](int k, int first, quint64 key, const QString &changed = QString()) {
        QString html;
        for (int i = 0; i < 3; ++i)
            html += p(first + 2 * i, i == 1 && !changed.isEmpty() ? changed : QStringLiteral("t%1-%2").arg(k).arg(i));
        return std::pair<QString, quint64>{html, key};
    };
    QList<std::pair<QString, quint64>> before;
    for (int k = 0; k < 5; ++k)
        before.append(part(k, 1 + 6 * k, 10 + quint64(k)));
    const QList<Splice::CutPart> shown = Splice::cutParts(before, {});
    ASSERT_EQ(Splice::joined(shown).join(QString()), [&] {
        QString all;
        for (const auto &b : before)
            all += b.first;
        return all;
    }());

    // A kept key takes the blocks it had, as they are.
    const QList<Splice::CutPart> sentinel{Splice::CutPart{12, QStringLiteral("<p>kept</p>"), {11}}};
    EXPECT_EQ(Splice::cutParts({part(2, 13, 12)}, sentinel).first().blocks(), sentinel.first().blocks());
    EXPECT_EQ(Splice::cutParts({part(2, 13, 0)}, {Splice::CutPart{0, QStringLiteral("<p>x</p>"), {8}}}).first().count(), 3);

    struct Edit {
        const char *name;
        QList<std::pair<QString, quint64>> after;
        int head;
        int tail;
        int delta;
    };
    QList<std::pair<QString, quint64>> typed = before;
    typed[2] = part(2, 13, 20, QStringLiteral("typed"));
    QList<std::pair<QString, quint64>> newLines = before.mid(0, 2);
    newLines.append(part(2, 13, 21, QStringLiteral("two lines")));
    for (int k = 3; k < 5; ++k)
        newLines.append(part(k, 1 + 6 * k + 2, 30 + quint64(k)));
    newLines[2].first.replace(QStringLiteral("\"17:1-17:5\""), QStringLiteral("\"19:1-19:5\""));
    QList<std::pair<QString, quint64>> added = before;
    added.insert(3, {p(19, QStringLiteral("new")), 40});
    for (int k = 3; k < 5; ++k)
        added[k + 1] = part(k, 1 + 6 * k + 2, 50 + quint64(k));
    const Edit edits[] = {
        {"typed in a part", typed, 7, 7, 0},
        {"new lines", newLines, 7, 7, 2},
        {"a part added", added, 9, 6, 2},
    };
    for (const Edit &e : edits) {
        const QList<Splice::CutPart> fresh = Splice::cutParts(e.after, shown);
        const Splice::Splice byParts = Splice::diff(shown, fresh);
        const Splice::Splice byBlocks = Splice::diff(Splice::joined(shown), Splice::joined(fresh));
        EXPECT_EQ(byParts.head, e.head) << e.name;
        EXPECT_EQ(byParts.tail, e.tail) << e.name;
        EXPECT_EQ(byParts.lineDelta, e.delta) << e.name;
        EXPECT_EQ(byParts.head, byBlocks.head) << e.name;
        EXPECT_EQ(byParts.tail, byBlocks.tail) << e.name;
        EXPECT_EQ(byParts.lineDelta, byBlocks.lineDelta) << e.name;
        EXPECT_EQ(byParts.total, byBlocks.total) << e.name;
        EXPECT_EQ(byParts.html, byBlocks.html) << e.name;
        EXPECT_EQ(byParts.blocks, byBlocks.blocks) << e.name;
    }
    // Content not made in parts is one part of key 0 on both sides: compared block by block.
    const QList<Splice::CutPart> one = Splice::cutParts({{before[0].first + before[2].first, 0}}, {});
    const Splice::Splice s = Splice::diff(one, Splice::cutParts({{before[0].first + typed[2].first, 0}}, one));
    EXPECT_EQ(s.head, 4);
    EXPECT_EQ(s.tail, 1);
    EXPECT_EQ(s.blocks, QStringList{p(15, QStringLiteral("typed"))});
}

// The blocks a long page shows while its content arrives: those around the last block starting at
// or before the line, cut off at the content's ends, across parts.
TEST(PreviewBlockSpliceTest, BlocksAroundALine)
{
    const auto p = [](int line) { return QStringLiteral("<p data-sourcepos=\"%1:1-%1:5\">%1</p>\n").arg(line); };
    // Lines 1, 3, ..., 19 in two parts; a block without a line between.
    QString first, second;
    for (int line = 1; line <= 9; line += 2)
        first += p(line);
    second = QStringLiteral("<hr />\n");
    for (int line = 11; line <= 19; line += 2)
        second += p(line);
    const QList<Splice::CutPart> parts = Splice::cutParts({{first, 1}, {second, 2}}, {});
    ASSERT_EQ(Splice::blockCount(parts), 11);
    const struct {
        qint64 line;
        qsizetype around;
        QString html;
    } cases[] = {
        {0, 1, p(1) + p(3)},                        // before the first line: the first block
        {5, 1, p(3) + p(5) + p(7)},
        {6, 0, p(5)},                               // inside a block's lines
        {10, 1, p(7) + p(9) + QStringLiteral("<hr />\n")}, // across the parts
        {11, 2, p(9) + QStringLiteral("<hr />\n") + p(11) + p(13) + p(15)},
        {500, 1, p(17) + p(19)},                    // past the end: the last block
    };
    for (const auto &c : cases)
        EXPECT_EQ(Splice::blocksAroundLine(parts, c.line, c.around), c.html) << c.line;
}
