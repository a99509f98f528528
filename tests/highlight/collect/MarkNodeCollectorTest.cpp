#include "highlight/collect/HighlightCollectSupport.h"
#include "highlight/collect/HighlightParseTree.h"
#include "highlight/collect/HighlightWindow.h"
#include "highlight/collect/MarkNodeCollector.h"

#include "common/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using velto::highlight::HighlightParseTree;
using velto::highlight::HighlightWindow;
using velto::highlight::MarkNodeCollector;
using velto::platform::TextRange;
using velto::test::collectWhole;
using velto::test::recordTexts;

namespace {

QString fixture(const QString &name)
{
    QFile file(velto::test::fixturePath(QStringLiteral("highlight/documents/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
    return QString::fromUtf8(file.readAll());
}

QStringList collectRange(const QString &text, TextRange range)
{
    return recordTexts(MarkNodeCollector::collectText(text, range, {}));
}

// How the tree under test parses a whole text: at once, keeping the engine's tree, or as a long
// text is parsed, in parts of a few lines that keep no tree, each collection making the nodes of
// a few blocks at a time. Set for a scope.
struct ParseMode
{
    const char *name;
    int textLines;
    int partLines;
};
const ParseMode kParseModes[] = {{"parsed at once", 16384, 4096}, {"parsed in parts", 0, 5}};

class ParseModeScope
{
public:
    explicit ParseModeScope(const ParseMode &mode)
        : m_textLines(HighlightParseTree::partTextLines()), m_partLines(HighlightParseTree::partLines())
    {
        HighlightParseTree::setPartParse(mode.textLines, mode.partLines);
    }
    ~ParseModeScope() { HighlightParseTree::setPartParse(m_textLines, m_partLines); }

private:
    int m_textLines;
    int m_partLines;
};

// The tree of a text parsed at once, whatever the mode: the reference.
HighlightParseTree parsedAtOnce(const QString &text)
{
    ParseModeScope scope(kParseModes[0]);
    return HighlightParseTree::parsed(text);
}

} // namespace

// ---- The window of a pass ----

struct WindowCase
{
    const char *name;
    qsizetype textLength;
    qsizetype location;
    qsizetype length;
    QList<TextRange> pending;
    QList<TextRange> codeRanges;
    TextRange editWindow;
    TextRange parseRange;
};

TEST(HighlightWindowTest, ParseRangeFollowsTheEditPendingWindowsAndCodeRanges)
{
    const WindowCase cases[] = {
        {"typing in the middle", 10000, 5000, 1, {}, {}, {4700, 601}, {4700, 601}},
        {"typing near the start of a short text", 800, 100, 1, {}, {}, {0, 601}, {0, 800}},
        {"typing near the start of a long text", 10000, 100, 1, {}, {}, {0, 601}, {0, 601}},
        {"paste of 400 stays local", 100000, 50000, 400, {}, {}, {49700, 1000}, {49700, 1000}},
        {"paste of 401 repaints all", 100000, 50000, 401, {}, {}, {49700, 1001}, {0, 100000}},
        {"location not found", 10000, HighlightWindow::kNotFound, 0, {}, {}, {0, 600}, {0, 600}},
        {"window cut at the end", 1000, 900, 1, {}, {}, {600, 400}, {600, 400}},
        {"pending window joined", 10000, 5000, 1, {{1000, 601}}, {}, {4700, 601}, {1000, 4301}},
        {"code range met is joined", 10000, 5000, 1, {}, {{5200, 2000}, {100, 50}}, {4700, 601}, {4700, 2500}},
        {"code range only touching is not joined", 10000, 5000, 1, {}, {{5301, 10}}, {4700, 601}, {4700, 601}},
        // 0.7 of 1000 is 700 characters; in single precision 0.699999988, so 700 is over it.
        {"exactly seven tenths", 1000, 500, 1, {{150, 700}}, {}, {200, 601}, {0, 1000}},
        {"below seven tenths", 1000, 500, 1, {{201, 698}}, {}, {200, 601}, {200, 699}},
        {"empty text", 0, 0, 0, {}, {}, {0, 0}, {0, 0}},
    };
    for (const WindowCase &c : cases) {
        const HighlightWindow window =
            HighlightWindow::compute(c.textLength, c.location, c.length, c.pending, c.codeRanges);
        EXPECT_EQ(window.editWindow, c.editWindow) << c.name;
        EXPECT_EQ(window.parseRange, c.parseRange) << c.name << " got " << window.parseRange.location << "+"
                                                   << window.parseRange.length;
    }
}

// ---- Records of snippets ----

struct GoldenCase
{
    const char *markdown;
    QStringList records;
};

TEST(MarkNodeCollectorTest, RecordsOfSnippets)
{
    const GoldenCase cases[] = {
        {"`code` x", {"23@0+6"}},
        {"a `c` b", {"23@2+3"}},
        {"a ``x`` b", {"7@2+5 math"}},
        {"- a\n    *b* c\n",
         {"4@0+13", "5@0+1", "6@0+13 prefix(0+2)", "26@8+3", "26@8+3", "5@0+1", "6@0+13 prefix(0+2)", "4@0+13"}},
        {"- [x] done\n- [X] up\n- [ ]\n",
         {"4@0+25", "5@0+5 task(2+3)", "6@0+10 prefix(0+2)", "5@0+5 task(2+3)", "6@0+10 prefix(0+2)",
          "5@11+5 task(13+3)", "6@11+8 prefix(11+2)", "5@11+5 task(13+3)", "6@11+8 prefix(11+2)", "5@20+1",
          "6@20+5 prefix(20+2)", "5@20+1", "6@20+5 prefix(20+2)", "4@0+25"}},
        {"> a\n> b\n>\n> c\n", {"1@0+1", "1@4+1", "1@8+1", "1@10+1"}},
        {"x <u>under</u> y", {"24@2+3", "25@5+5", "24@10+4"}},
        {"```swift copy\nlet a = 1\n```\n", {"7@0+27 lang=swift copy"}},
        {"[t](http://a.b \"T\") ![i](p.png)", {"28@0+19 dark(3+16)", "29@20+11 dark(24+7)"}},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", {"18@0+29"}},
        {"# 标题 😀 *x*\n", {"10@0+11", "26@8+3", "26@8+3", "10@0+11"}},
        {"**s** _e_ ~~d~~\n", {"27@0+5", "27@0+5", "26@6+3", "26@6+3", "19@10+5", "19@10+5"}},
        {"1. one\n", {"2@0+6", "3@0+2", "6@0+6 prefix(0+3)", "3@0+2", "6@0+6 prefix(0+3)", "2@0+6"}},
        {"Title\n---\n\n***\n", {"11@0+10", "11@0+10", "16@11+3"}},
        {"", {}},
    };
    for (const GoldenCase &c : cases)
        EXPECT_EQ(collectWhole(QString::fromUtf8(c.markdown)), c.records) << c.markdown;
}

TEST(MarkNodeCollectorTest, DollarMathIsAddedAndSortedWhenEnabled)
{
    const QString text = QStringLiteral("*a* $x$ b");
    EXPECT_EQ(collectWhole(text, false), (QStringList{"26@0+3", "26@0+3"}));
    const QStringList withMath = collectWhole(text, true);
    ASSERT_EQ(withMath.size(), 3);
    EXPECT_TRUE(withMath.at(2).startsWith(QStringLiteral("7@4+3"))) << qPrintable(withMath.join(u", "));
}

TEST(MarkNodeCollectorTest, RangeKeepsTheLinesAroundItAndFootnotesAfter)
{
    // Lines: 0 heading, 1 blank, 2 para, 3 blank, 4 para with emphasis, 5 blank, 6 footnote.
    const QString text = QStringLiteral("# H\n\nfirst *a*[^1]\n\nsecond *b*\n\n[^1]: note *c*\n");
    const qsizetype second = text.indexOf(u"second");
    const QStringList records = collectRange(text, {second, 3});
    // The line window reaches the line after the range (its start exceeds the range's end).
    EXPECT_FALSE(records.contains(QStringLiteral("10@0+3")));
    EXPECT_TRUE(records.contains(QStringLiteral("26@%1+3").arg(second + 7)));
    // The footnote definition is kept although it starts after the window; its emphasis is not.
    // (The engine places a footnote definition at its text, after the label.)
    const qsizetype note = text.indexOf(u"note");
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const QString &r) { return r.startsWith(QStringLiteral("17@%1+").arg(note)); }))
        << qPrintable(records.join(u", "));
    EXPECT_FALSE(records.contains(QStringLiteral("26@%1+3").arg(text.indexOf(u"*c*"))));
}

TEST(MarkNodeCollectorTest, TableReachingIntoTheWindowWidensItToTheWholeTable)
{
    QString text = QStringLiteral("# Head\n\n| a | b |\n|---|---|\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("| *x%1* | y |\n").arg(i);
    text += QStringLiteral("\nafter *z*\n");
    const qsizetype after = text.indexOf(u"after");
    const QStringList records = collectRange(text, {after - 3, 2});
    const qsizetype firstCell = text.indexOf(u"*x0*");
    EXPECT_TRUE(records.contains(QStringLiteral("26@%1+4").arg(firstCell))) << qPrintable(records.join(u", "));
    EXPECT_FALSE(records.contains(QStringLiteral("10@0+6")));
}

TEST(MarkNodeCollectorTest, TitleOnlyKeepsHeadingsAndLinksWithPositions)
{
    MarkNodeCollector::Options options;
    options.isTitleOnly = true;
    const QString text = QStringLiteral("# One\n\ntext *a* [l](zovazezi://x)\n\n## Two\n");
    const auto records = MarkNodeCollector::collectText(text, {0, text.size()}, options);
    QStringList types;
    for (const auto &r : records)
        types.append(QString::number(r->nodeType));
    EXPECT_EQ(types, (QStringList{"10", "10", "28", "11", "11"}));
    EXPECT_EQ(records.first()->sourcePosStr, QStringLiteral("1:1-1:5"));
    EXPECT_EQ(records.last()->sourcePosStr, QStringLiteral("5:1-5:6"));
    EXPECT_EQ(records.first()->titleStr, QStringLiteral("One"));
}

// ---- Incremental parsing ----

namespace {

QString randomPiece(QRandomGenerator &random, const QString &source)
{
    static const QStringList pieces = {
        QStringLiteral("a"),       QStringLiteral(" "),        QStringLiteral("\n"),       QStringLiteral("\n\n"),
        QStringLiteral("*"),       QStringLiteral("`"),        QStringLiteral("```\n"),    QStringLiteral("```js\n"),
        QStringLiteral("- "),      QStringLiteral("1. "),      QStringLiteral("    "),     QStringLiteral("> "),
        QStringLiteral("===\n"),   QStringLiteral("---\n"),    QStringLiteral("|---|---|\n"), QStringLiteral("| a | b |\n"),
        QStringLiteral("[a]: /u\n"), QStringLiteral("[a]"),    QStringLiteral("[^1]"),     QStringLiteral("[^1]: n\n"),
        QStringLiteral("<u>"),     QStringLiteral("</u>"),     QStringLiteral("<div>\n"),  QStringLiteral("~~~\n"),
        QStringLiteral("你"),      QStringLiteral("😀"),       QStringLiteral("# "),       QStringLiteral("- [x] "),
    };
    if (random.bounded(6) == 0 && !source.isEmpty()) {
        // A paste of a slice of the document.
        // Whole characters only: an editor never holds half of a surrogate pair.
        qsizetype from = random.bounded(int(source.size()));
        qsizetype to = std::min<qsizetype>(source.size(), from + random.bounded(200));
        if (from > 0 && source.at(from).isLowSurrogate())
            --from;
        if (to < source.size() && source.at(to).isLowSurrogate())
            ++to;
        return source.mid(from, to - from);
    }
    return pieces.at(random.bounded(int(pieces.size())));
}

} // namespace

TEST(HighlightParseTreeTest, IncrementalRecordsEqualWholeParsesUnderRandomEdits)
{
    for (const ParseMode &mode : kParseModes) {
    SCOPED_TRACE(mode.name);
    const ParseModeScope scope(mode);
    int seedRound = 0;
    for (const QString &name : {QStringLiteral("mixed.md"), QStringLiteral("plain.md"), QStringLiteral("mixed.md")}) {
        const QString original = fixture(name);
        QRandomGenerator random(20261216 + quint32(name.size()) + quint32(seedRound++));
        HighlightParseTree tree = HighlightParseTree::parsed(original);
        QString text = original;
        for (int step = 0; step < 400; ++step) {
            qsizetype position = text.isEmpty() ? 0 : random.bounded(int(text.size() + 1));
            if (position < text.size() && text.at(position).isLowSurrogate())
                --position;
            qsizetype removed = 0;
            QString added;
            const int kind = random.bounded(10);
            if (kind < 6) {
                added = randomPiece(random, text);
            } else if (kind < 9) {
                removed = std::min<qsizetype>(random.bounded(1, 12), text.size() - position);
            } else {
                removed = std::min<qsizetype>(random.bounded(40), text.size() - position);
                added = randomPiece(random, text);
            }
            if (position + removed < text.size() && text.at(position + removed).isLowSurrogate())
                ++removed;
            text.replace(position, removed, added);
            tree.applyEdit(position, removed, added);
            if (step % 3 != 0)
                continue; // several edits between refreshes, as typing ahead of the worker
            ASSERT_TRUE(tree.refresh());
            ASSERT_EQ(tree.text(), text);
            const HighlightParseTree whole = parsedAtOnce(text);
            const qsizetype windowStart = text.isEmpty() ? 0 : random.bounded(int(text.size()));
            const TextRange window{windowStart, std::min<qsizetype>(601, text.size() - windowStart)};
            for (const TextRange range : {window, TextRange{0, text.size()}}) {
                const auto incremental = MarkNodeCollector::collect(tree, range, {});
                const auto reference = MarkNodeCollector::collect(whole, range, {});
                ASSERT_TRUE(incremental && reference);
                const QStringList got = recordTexts(*incremental);
                const QStringList want = recordTexts(*reference);
                qsizetype differs = 0;
                while (differs < std::min(got.size(), want.size()) && got.at(differs) == want.at(differs))
                    ++differs;
                ASSERT_EQ(got, want) << "first difference at " << differs << ": "
                                     << qPrintable(got.value(differs)) << " vs " << qPrintable(want.value(differs))
                    << qPrintable(name) << " step " << step << " range " << range.location << "+" << range.length
                    << "\n" << qPrintable(text);
            }
        }
    }
    }
}

// While a long text is copied for the worker, the copy so far follows every edit of the text.
TEST(HighlightParseTreeTest, PrefixCopyFollowsEditsOfTheText)
{
    struct Case
    {
        const char *name;
        qsizetype pos;
        qsizetype removed;
        const char *added;
        const char *expected;
    };
    // The text is "abcdefghij", of which "abcdef" is copied.
    const Case cases[] = {
        {"insert inside", 2, 0, "XY", "abXYcdef"},
        {"replace inside", 1, 2, "Z", "aZdef"},
        {"delete up to the copy's end", 4, 2, "", "abcd"},
        {"insert at the copy's end", 6, 0, "X", "abcdef"},
        {"past the copy", 8, 1, "X", "abcdef"},
        {"across the copy's end", 4, 4, "X", "abcd"},
        {"at the start, across the end", 0, 7, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString prefix = QStringLiteral("abcdef");
        HighlightParseTree::followEditInPrefix(prefix, c.pos, c.removed, QString::fromLatin1(c.added));
        EXPECT_EQ(prefix, QString::fromLatin1(c.expected));
    }
}

TEST(HighlightParseTreeTest, OneCharacterEditParsesOnlyNearbyLines)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("## Heading %1\n\nSome *text* here.\n\n- item\n- item\n\n").arg(i);
    HighlightParseTree tree = HighlightParseTree::parsed(text);
    const qsizetype middle = text.size() / 2;
    tree.applyEdit(middle, 0, QStringLiteral("x"));
    ASSERT_TRUE(tree.refresh());
    EXPECT_LT(tree.lastParsedLineCount(), 200);
    // An edit touching a link reference definition parses the whole text.
    tree.applyEdit(middle, 0, QStringLiteral("\n[r]: /x\n"));
    ASSERT_TRUE(tree.refresh());
    EXPECT_EQ(tree.lastParsedLineCount(), tree.lineCount());
}

// The rest of a long text going in after its first lines (as a long document is opened) is
// parsed as a whole long text is, in parts that keep no tree: one parse of all of it would keep
// the tree of every block (about 30 times the text's size), as would an edit that changes how
// everything after it parses. The records stay those of a whole parse.
TEST(HighlightParseTreeTest, ALongRunParsedAgainKeepsNoTree)
{
    QString first;
    for (int i = 0; i < 300; ++i)
        first += QStringLiteral("## Heading %1\n\nSome *text* here.\n\n").arg(i);
    QString rest;
    for (int i = 300; i < 12000; ++i)
        rest += QStringLiteral("## Heading %1\n\nSome *text* here.\n\n").arg(i);
    const auto nodesAfter = [](const HighlightParseTree &tree, int line) {
        return std::count_if(tree.blocks().begin(), tree.blocks().end(),
                             [line](const velto::highlight::ParsedBlock &b) { return b.startLine >= line && b.node; });
    };

    HighlightParseTree tree = HighlightParseTree::parsed(first);
    tree.applyEdit(first.size(), 0, rest);
    ASSERT_TRUE(tree.refresh());
    ASSERT_GT(tree.lineCount(), 40000);
    EXPECT_EQ(nodesAfter(tree, 2000), 0);
    const HighlightParseTree whole = parsedAtOnce(first + rest);
    EXPECT_EQ(recordTexts(*MarkNodeCollector::collect(tree, {0, tree.length()}, {})),
              recordTexts(*MarkNodeCollector::collect(whole, {0, whole.length()}, {})));

    // A fence opened near the start changes how all the rest parses.
    tree.applyEdit(first.size(), 0, QStringLiteral("```\n"));
    ASSERT_TRUE(tree.refresh());
    EXPECT_EQ(nodesAfter(tree, 2000), 0);
    const HighlightParseTree fenced = parsedAtOnce(tree.text());
    EXPECT_EQ(recordTexts(*MarkNodeCollector::collect(tree, {0, tree.length()}, {})),
              recordTexts(*MarkNodeCollector::collect(fenced, {0, fenced.length()}, {})));
}

// ---- Edits that change how the text around them parses ----

namespace {

// A text with one of every construct whose state reaches over several lines, among plain
// sections: front matter, a fenced code block, a list with a continuation line holding a link, an
// HTML block and a table.
QString structuredText()
{
    QString text = QStringLiteral("---\ntitle: Notes\ntags: [a, b]\n---\n\n");
    for (int i = 0; i < 120; ++i) {
        text += QStringLiteral("## Section %1\n\nSome *text* with a [link](https://example.com/%1).\n\n").arg(i);
        if (i == 40)
            text += QStringLiteral("```js\nlet a = 1;\n\n# not a heading\n```\n\n");
        if (i == 60)
            text += QStringLiteral("- one\n- two\n  continued [doc](zovazezi://7)\n  - nested\n\n");
        if (i == 80)
            text += QStringLiteral("<div>\n<p>html</p>\n</div>\n\n");
        if (i == 100)
            text += QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n");
    }
    return text + QStringLiteral("last line");
}

// Title-only records with their position texts, as the outline reads them.
QStringList titleTexts(const QMRMarkNodeDataList &records)
{
    QStringList texts;
    for (const auto &r : records)
        texts.append(velto::test::recordText(*r) + u' ' + r->sourcePosStr + u' ' + r->titleStr);
    return texts;
}

} // namespace

// An edit re-parses from the block it is in to where the blocks meet the last parse's again; the
// tree then gives the records of a parse of the whole edited text, also for edits that change the
// state of the lines after them (a fence, front matter, an HTML block opened or closed), and the
// title-only records kept per block follow blocks that only moved.
TEST(HighlightParseTreeTest, EditsReparseLocallyAndEqualAWholeParse)
{
    struct Case
    {
        const char *name;
        const char *anchor; // the edit is at the first occurrence of this text, plus `offset`
        int offset;
        int removed;
        const char *added;
        int maxParsedLines; // -1: the edit may change the rest of the text
    };
    const Case cases[] = {
        {"a character typed in a paragraph", "Some *text* with a [link](https://example.com/50)", 5, 0, "x", 80},
        {"a new line in a paragraph", "Some *text* with a [link](https://example.com/50)", 5, 0, "\n", 80},
        {"a paragraph split by a blank line", "Some *text* with a [link](https://example.com/50)", 5, 0, "\n\n", 80},
        {"a heading typed", "Some *text* with a [link](https://example.com/30)", 0, 0, "# New\n\n", 80},
        {"typing inside a code fence", "let a = 1;", 4, 0, "b", 80},
        {"a line added inside a code fence", "# not a heading", 0, 0, "more code\n", 80},
        {"a code fence's closing line removed", "```\n\n## Section 41", 0, 4, "", -1},
        {"a code fence opened in a paragraph", "Some *text* with a [link](https://example.com/20)", 0, 0, "```\n", -1},
        {"typing in front matter", "title: Notes", 7, 0, "My ", 80},
        {"front matter's closing line removed", "---\n\n## Section 0", 0, 4, "", -1},
        {"front matter opened at the start", "---\ntitle", 0, 4, "", -1},
        {"a list item added", "- two\n", 0, 0, "- one and a half\n", 80},
        {"a list item indented", "- two\n", 0, 0, "  ", 80},
        {"a list continuation line unindented", "  continued", 0, 2, "", 80},
        {"a list item's marker removed", "- one\n", 0, 2, "", 80},
        {"typing in an HTML block", "<p>html", 3, 0, "more ", 80},
        {"an HTML block's blank end removed", "</div>\n\n", 7, 1, "", 80},
        {"an HTML comment left open", "Some *text* with a [link](https://example.com/70)", 0, 0, "<!--\n", -1},
        {"a table row added", "| 1 | 2 |\n", 0, 0, "| 3 | 4 |\n", 80},
        {"a table's delimiter row broken", "|---|---|", 1, 1, "", 80},
        {"text inserted at the start", "---\ntitle", 0, 0, "# Top\n\n", -1},
        {"text appended at the end", "last line", 9, 0, " and more\n\n## End\n", 80},
        {"the last character deleted", "last line", 8, 1, "", 80},
        {"the second half deleted", "## Section 60\n", 0, -1, "", -1},
    };
    const QString original = structuredText();
    for (const ParseMode &mode : kParseModes) {
    SCOPED_TRACE(mode.name);
    const ParseModeScope scope(mode);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HighlightParseTree tree = HighlightParseTree::parsed(original);
        // Title-only records are kept with the blocks from here on.
        MarkNodeCollector::Options titles;
        titles.isTitleOnly = true;
        ASSERT_TRUE(MarkNodeCollector::collect(tree, {0, tree.length()}, titles));

        const qsizetype at = original.indexOf(QString::fromUtf8(c.anchor));
        ASSERT_GE(at, 0);
        const qsizetype position = at + c.offset;
        const qsizetype removed = c.removed < 0 ? original.size() - position : c.removed;
        const QString added = QString::fromUtf8(c.added);
        QString text = original;
        text.replace(position, removed, added);
        tree.applyEdit(position, removed, added);
        ASSERT_TRUE(tree.refresh());
        ASSERT_EQ(tree.text(), text);
        if (c.maxParsedLines >= 0) {
            EXPECT_LE(tree.lastParsedLineCount(), c.maxParsedLines);
        }

        const HighlightParseTree whole = parsedAtOnce(text);
        EXPECT_EQ(recordTexts(*MarkNodeCollector::collect(tree, {0, tree.length()}, {})),
                  recordTexts(*MarkNodeCollector::collect(whole, {0, whole.length()}, {})));
        EXPECT_EQ(titleTexts(*MarkNodeCollector::collect(tree, {0, tree.length()}, titles)),
                  titleTexts(*MarkNodeCollector::collect(whole, {0, whole.length()}, titles)));
    }
    }
}
