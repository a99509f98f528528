// A long text rendered in parts on several threads gives the HTML and the summary of one piece.
// The texts here are short: the parts render is switched on for any length.
#include "markdown/front/QMRMarkdownParser.h"

#include "CallerSwitches.h"
#include "RandomPieces.h"
#include "common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Rendered {
    QString html;
    QMRMarkdownToHTMLInfo info;
    int parts = 0;
};

using velto::test::CallerSwitches;

// The live preview's switches with the settings' defaults (math written as code only).
constexpr CallerSwitches kPreview{"live preview", true, false, true, true, false, false, true, true, 0, true};

Rendered renderWith(const QString &markdown, int parts, const CallerSwitches &s = kPreview,
                    const QMRMarkdownToHTMLInfo &start = {})
{
    QMRMarkdownParser::setPartsRender(0, parts);
    Rendered r;
    r.info = start;
    r.html = QMRMarkdownParser::htmlStringByMarkdownString(markdown, s.sourcePos, s.lineToBR, s.math, s.mathCodeOnly,
                                                           s.figure, s.lineNumbers, s.toc, s.preview, s.renderType,
                                                           s.withSummary ? &r.info : nullptr);
    r.parts = QMRMarkdownParser::partsOfLastRender();
    QMRMarkdownParser::setPartsRender(256 * 1024, 0);
    return r;
}

// Renders in one piece and in `parts` parts; fails when they differ. Returns how many parts the
// parts render was made of.
int expectSameInParts(const QString &markdown, int parts, const CallerSwitches &s = kPreview,
                      const QMRMarkdownToHTMLInfo &start = {})
{
    const Rendered whole = renderWith(markdown, 1, s, start);
    const Rendered split = renderWith(markdown, parts, s, start);
    EXPECT_EQ(whole.parts, 1);
    // PDF renders are numbered one after the other.
    EXPECT_EQ(velto::test::withoutRenderNumbers(split.html), velto::test::withoutRenderNumbers(whole.html))
        << s.name << ": " << qPrintable(markdown);
    EXPECT_EQ(split.info.description(), whole.info.description()) << qPrintable(markdown);
    EXPECT_EQ(split.info.isHaveHTML, whole.info.isHaveHTML) << qPrintable(markdown);
    return split.parts;
}

QString repeated(const QString &unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit.arg(i);
    return text;
}

} // namespace

TEST(PartsRender, CutsBeforeHeadingsWithTheSameHtml)
{
    // Headings after blank lines: the text goes in parts; source positions go on across them.
    const QString text = repeated(QStringLiteral("## Heading %1\n\nText *with* [a link](https://e.com) and `code`.\n\n"
                                                 "- one\n- two\n  - nested\n\n```cpp\nint x;\n```\n\n| a | b |\n|---|---|\n"
                                                 "| 1 | 2 |\n\n> quote\n>\n    indented code\n\n"),
                                  40);
    for (int parts : {2, 3, 4, 7})
        EXPECT_EQ(expectSameInParts(text, parts), parts);
    // Math and charts found in any part are in the summary.
    const QString charts = repeated(QStringLiteral("# Part %1\n\npara\n\n"), 30) + QStringLiteral("```mermaid\ngraph\n```\n\n")
        + repeated(QStringLiteral("# More %1\n\n<div>raw</div>\n\n"), 30) + QStringLiteral("```math\nx\n```\n\n``y``\n");
    EXPECT_EQ(expectSameInParts(charts, 3), 3);
    EXPECT_TRUE(renderWith(charts, 3).info.isChartMermaid);
    // A summary handed in that already notes raw HTML has the address pass run over the whole, as in
    // one piece; images with local addresses show it.
    const QString images = repeated(QStringLiteral("# Pictures %1\n\n![a](pic%1.png) <img src=\"raw%1.png\">\n\n"), 20);
    QMRMarkdownToHTMLInfo noted;
    noted.isHaveHTML = true;
    for (const QString &sample : {text, images}) {
        EXPECT_EQ(expectSameInParts(sample, 3, kPreview, noted), 3);
        EXPECT_EQ(expectSameInParts(sample, 3), 3);
    }
}

TEST(PartsRender, WhatReachesAcrossPartsRendersInOnePiece)
{
    const QString body = repeated(QStringLiteral("# H%1\n\ntext %1\n\n"), 20);
    const struct {
        const char *what;
        QString text;
        int parts; // the parts render's count: 1 when it had to render in one piece
    } cases[] = {
        // A heading inside a fence, raw HTML that goes on to its end marker, or a list that the
        // heading line would not end: the cut does not hold.
        {"fence open at the cut", QStringLiteral("```sh\n") + body + QStringLiteral("```\n"), 1},
        {"tilde fence open at the cut", QStringLiteral("~~~~\n") + body + QStringLiteral("~~~~\n"), 1},
        {"comment open at the cut", QStringLiteral("<!--\n") + body + QStringLiteral("-->\n"), 1},
        {"pre open at the cut", QStringLiteral("<pre>\n") + body + QStringLiteral("</pre>\n"), 1},
        {"fence in a list item", QStringLiteral("- item\n\n  ```\n") + body + QStringLiteral("  ```\n"), 1},
        // Definitions and footnotes used in other parts.
        {"reference definition", body + QStringLiteral("[ref]: https://e.com\n\nSee [ref].\n") + body, 1},
        {"footnote", QStringLiteral("Note[^1].\n\n") + body + QStringLiteral("[^1]: The note.\n"), 1},
        {"carriage returns", QString(body).replace(QLatin1Char('\n'), QStringLiteral("\r\n")), 1},
        // What a heading line at column 0 ends anyway: the cut holds.
        {"list before a heading", QStringLiteral("- a\n- b\n\n") + body, 2},
        {"quote before a heading", QStringLiteral("> a\n>\n> b\n\n") + body, 2},
        {"indented code before a heading", QStringLiteral("    code\n\n    more\n\n") + body, 2},
        {"closed fence with a heading inside", QStringLiteral("```\n\n# not a heading\n```\n\n") + body, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expectSameInParts(c.text, 2), c.parts);
    }
    // The dollar-math rewrite and the contents read the whole text.
    CallerSwitches rewrite = kPreview;
    rewrite.mathCodeOnly = false;
    EXPECT_EQ(expectSameInParts(body + QStringLiteral("$x$\n\n") + body, 3, rewrite), 1);
    EXPECT_EQ(expectSameInParts(body + QStringLiteral("[TOC]\n\n") + body, 3), 1);
    CallerSwitches noToc = kPreview;
    noToc.toc = false;
    EXPECT_EQ(expectSameInParts(body + QStringLiteral("[TOC]\n\n") + body, 3, noToc), 3);
}

TEST(PartsRender, GoldenDocumentAndRandomTexts)
{
    QFile golden(velto::test::fixturePath(QStringLiteral("markdown/front/document.md")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(golden.readAll());
    // Every caller's switches (the golden document has footnotes and contents: one piece).
    for (const CallerSwitches &caller : velto::test::kCallers) {
        for (int parts : {2, 4})
            expectSameInParts(document, parts, caller);
    }
    // Without its footnotes and contents marker, where the live preview may cut it.
    QStringList lines = document.split(QLatin1Char('\n'));
    lines.removeIf([](const QString &line) { return line.contains(QLatin1String("[^")) || line.contains(QLatin1String("[TOC]")); });
    for (int parts : {2, 4})
        expectSameInParts(lines.join(QLatin1Char('\n')), parts);

    // Pieces that open, continue or end blocks, so that cuts land everywhere around them.
    const QString pieces[] = {
        QStringLiteral("# Title\n"), QStringLiteral("## Sub *x*\n"), QStringLiteral("###### six\n"),
        QStringLiteral("####### seven\n"), QStringLiteral("#\n"), QStringLiteral("#no space\n"),
        QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("  \n"),
        QStringLiteral("text line\n"), QStringLiteral("lazy *emph\n"), QStringLiteral("end* here\n"),
        QStringLiteral("- item\n"), QStringLiteral("1. first\n"), QStringLiteral("  continued\n"),
        QStringLiteral("    indented\n"), QStringLiteral("> quote\n"), QStringLiteral(">\n"),
        QStringLiteral("```\n"), QStringLiteral("~~~\n"), QStringLiteral("````js\n"), QStringLiteral("  ```\n"),
        QStringLiteral("<!--\n"), QStringLiteral("-->\n"), QStringLiteral("<pre>\n"), QStringLiteral("</pre>\n"),
        QStringLiteral("<div>\n"), QStringLiteral("<script>\n"), QStringLiteral("</script>\n"),
        QStringLiteral("<?php\n"), QStringLiteral("?>\n"), QStringLiteral("<![CDATA[\n"), QStringLiteral("]]>\n"),
        QStringLiteral("| a | b |\n"), QStringLiteral("|---|---|\n"), QStringLiteral("===\n"), QStringLiteral("---\n"),
        QStringLiteral("[ref]: /url\n"), QStringLiteral("see [ref] and [x]\n"), QStringLiteral("text[^n]\n"),
        QStringLiteral("`code\n"), QStringLiteral("span`\n"), QStringLiteral("``math``\n"),
        QStringLiteral("![img](a.png) <b>x</b>\n"), QStringLiteral("www.example.com a@b.co\n"),
        QStringLiteral("- [x] task\n"), QStringLiteral("\t# tab heading\n"), QStringLiteral("   # three spaces\n"),
    };
    // With what reaches across parts left out of most texts, and headings after blank lines
    // more often, more texts go in parts.
    const QString cutFriendly[] = {
        QStringLiteral("\n# Cut here\n"), QStringLiteral("\n## Cut *here*\n\n"), pieces[6], pieces[10],
        pieces[11], pieces[12], pieces[13], pieces[14], pieces[15], pieces[16], pieces[17], pieces[18],
        pieces[19], pieces[20], pieces[23], pieces[24], pieces[25], pieces[26], pieces[27], pieces[34],
        pieces[35], pieces[36], pieces[37], pieces[41], pieces[42], pieces[43], pieces[44], pieces[45],
        pieces[46], pieces[47], pieces[48],
    };
    velto::test::RandomPieces random(33);
    int inParts = 0;
    for (int i = 0; i < 4000; ++i) {
        const QString text = i % 4 == 0 ? random.join<QString>(pieces, 60) : random.join<QString>(cutFriendly, 60);
        const int parts = 2 + int(random.next() % 4);
        if (expectSameInParts(text, parts) > 1)
            ++inParts;
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(inParts, 400) << "the random texts exercise the parts render";
}

namespace {

// Renders with `memory` and in one piece; fails when they differ. Returns how many parts the
// render with the memory took from the one before (-1 when it rendered in one piece).
int expectSameWithMemory(const QString &markdown, QMRMarkdownRenderMemory &memory, const CallerSwitches &s = kPreview)
{
    QMRMarkdownParser::setPartsRender(0, 4);
    QMRMarkdownParser::setPartLengthWithMemory(60);
    QMRMarkdownToHTMLInfo info;
    const QString html = QMRMarkdownParser::htmlStringByMarkdownString(
        markdown, s.sourcePos, s.lineToBR, s.math, s.mathCodeOnly, s.figure, s.lineNumbers, s.toc, s.preview,
        s.renderType, s.withSummary ? &info : nullptr, &memory);
    const bool inParts = QMRMarkdownParser::partsOfLastRender() > 1;
    QMRMarkdownParser::setPartLengthWithMemory(16 * 1024);
    const Rendered whole = renderWith(markdown, 1, s);
    EXPECT_EQ(html, whole.html) << s.name << ": " << qPrintable(markdown);
    EXPECT_EQ(info.description(), whole.info.description()) << qPrintable(markdown);
    EXPECT_EQ(info.isHaveHTML, whole.info.isHaveHTML) << qPrintable(markdown);
    return inParts ? memory.partsReused() : -1;
}

} // namespace

TEST(PartsRender, EditsRenderAgainOnlyThePartsTheyChange)
{
    const QString section = QStringLiteral("# Section %1\n\nSome *text* with [a link](https://e.com) and `code`.\n\n"
                                           "- one\n- two\n\n");
    const QString base = repeated(section, 12); // one part a section
    const qsizetype middle = base.indexOf(QStringLiteral("Some"), base.indexOf(QStringLiteral("# Section 6")));
    const struct {
        const char *what;
        QString text;
        int reused; // parts taken from the render of `base`; -1: one piece
    } edits[] = {
        {"nothing changed", base, 12},
        {"a word typed in a part", QString(base).insert(middle, QStringLiteral("typed ")), 11},
        // A new line moves the later parts to other lines: they render again, where they were cut.
        {"a line break", QString(base).insert(middle, QStringLiteral("new\n\n")), 6},
        {"a new heading", QString(base).insert(middle, QStringLiteral("x\n\n# Inserted\n\n")), 6},
        {"the start changed", QStringLiteral("Intro\n\n") + base, 0},
        // The heading a part starts with no longer is one: that part joins the one before.
        {"a heading mark removed", QString(base).remove(base.indexOf(QStringLiteral("# Section 6")), 1), 10},
        {"the line feed before a heading made a space",
         QString(base).replace(base.indexOf(QStringLiteral("# Section 7")) - 1, 1, u' '), 6},
        {"the blank line before a heading filled", QString(base).insert(base.indexOf(QStringLiteral("# Section 7")) - 1, u'x'),
         10},
        {"text appended", base + QStringLiteral("tail *text*\n"), 11},
        {"a section appended", base + QStringLiteral("\n# Appended\n\ntext\n"), 11},
        {"the last parts deleted", base.left(base.indexOf(QStringLiteral("# Section 9"))), 9},
        // A fence opened across the later parts, a reference definition and a footnote reach across
        // parts: one piece.
        {"a fence opened", QString(base).insert(middle, QStringLiteral("```\n")), -1},
        {"a reference definition", QString(base).insert(middle, QStringLiteral("\n[a]: /u\n\n")), -1},
        {"a footnote", QString(base).insert(middle, QStringLiteral("[^1]")), -1},
        {"carriage returns", QString(base).insert(middle, QStringLiteral("\r\n")), -1},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.what);
        QMRMarkdownRenderMemory memory;
        EXPECT_EQ(expectSameWithMemory(base, memory), 0) << "the first render has nothing to take";
        EXPECT_EQ(expectSameWithMemory(e.text, memory), e.reused);
    }

    // The last part left a fence open; text that closes it and goes on is cut again from that part.
    {
        QMRMarkdownRenderMemory memory;
        const QString open = base + QStringLiteral("```\ncode\n");
        EXPECT_EQ(expectSameWithMemory(open, memory), 0);
        EXPECT_EQ(expectSameWithMemory(open + QStringLiteral("```\n\n# After\n\nmore text after it\n"), memory), 11);
    }

    // Typing goes on in one place; a render in one piece leaves the memory as it was.
    QMRMarkdownRenderMemory memory;
    expectSameWithMemory(base, memory);
    EXPECT_EQ(expectSameWithMemory(QString(base).insert(middle, QStringLiteral("t")), memory), 11);
    EXPECT_EQ(expectSameWithMemory(QString(base).insert(middle, QStringLiteral("ty")), memory), 11);
    EXPECT_EQ(expectSameWithMemory(QString(base).insert(middle, QStringLiteral("ty[^")), memory), -1);
    EXPECT_EQ(expectSameWithMemory(QString(base).insert(middle, QStringLiteral("ty")), memory), 12);
    // Other switches render every part again.
    CallerSwitches figures = kPreview;
    figures.figure = true;
    EXPECT_EQ(expectSameWithMemory(base, memory, figures), 0);
    EXPECT_EQ(expectSameWithMemory(base, memory, figures), 12);
}

// A memory that does not join its parts gives a null HTML and the parts, which joined are the
// HTML: from its first render on (a long text's joined copy doubles what the render holds), and
// after renders with other switches.
TEST(PartsRender, AMemoryThatDoesNotJoinItsPartsGivesThemFromItsFirstRender)
{
    const QString base = repeated(QStringLiteral("# Section %1\n\nSome *text* with [a link](https://e.com).\n\n"), 12);
    CallerSwitches figures = kPreview;
    figures.figure = true;
    QMRMarkdownRenderMemory memory;
    memory.setJoinsParts(false);
    QMRMarkdownParser::setPartsRender(0, 4);
    QMRMarkdownParser::setPartLengthWithMemory(60);
    for (const CallerSwitches &s : {kPreview, kPreview, figures}) {
        SCOPED_TRACE(s.name);
        QMRMarkdownToHTMLInfo info;
        const QString html = QMRMarkdownParser::htmlStringByMarkdownString(
            base, s.sourcePos, s.lineToBR, s.math, s.mathCodeOnly, s.figure, s.lineNumbers, s.toc, s.preview,
            s.renderType, &info, &memory);
        EXPECT_TRUE(html.isNull());
        QString joined;
        for (const QMRMarkdownRenderMemory::Part &part : memory.lastParts())
            joined += part.html;
        EXPECT_GT(memory.lastParts().size(), 1);
        const Rendered whole = renderWith(base, 1, s);
        QMRMarkdownParser::setPartsRender(0, 4);
        EXPECT_EQ(joined, whole.html);
    }
    QMRMarkdownParser::setPartLengthWithMemory(16 * 1024);
    QMRMarkdownParser::setPartsRender(256 * 1024, 0);
}

TEST(PartsRender, RandomEditsWithAMemory)
{
    const QString pieces[] = {
        QStringLiteral("\n# Cut here\n"), QStringLiteral("\n## Cut *here*\n\n"), QStringLiteral("\n\n"),
        QStringLiteral("text line\n"), QStringLiteral("lazy *emph\n"), QStringLiteral("end* here\n"),
        QStringLiteral("- item\n"), QStringLiteral("1. first\n"), QStringLiteral("  continued\n"),
        QStringLiteral("    indented\n"), QStringLiteral("> quote\n"), QStringLiteral("| a | b |\n|---|---|\n"),
        QStringLiteral("===\n"), QStringLiteral("![img](a.png) <b>x</b>\n"), QStringLiteral("<a href=\"x.md\">\n"),
        QStringLiteral("#"), QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("`"), QStringLiteral(" "),
    };
    // What reaches across parts, or opens what a heading does not end, now and then.
    const QString rare[] = {
        QStringLiteral("```\n"), QStringLiteral("<!--\n"), QStringLiteral("-->\n"), QStringLiteral("<div>\n"),
        QStringLiteral("[a]: /u\n"), QStringLiteral("[^"), QStringLiteral("\r"), QStringLiteral("<pre>\n"),
    };
    velto::test::RandomPieces random(70);
    int reusedAny = 0;
    for (int chain = 0; chain < 200 && !::testing::Test::HasFailure(); ++chain) {
        QMRMarkdownRenderMemory memory;
        QString text = random.join<QString>(pieces, 120);
        for (int step = 0; step < 12 && !::testing::Test::HasFailure(); ++step) {
            // Pieces put in or a stretch taken out at a random place, now and then two far apart.
            const int edits = 1 + int(random.next() % 2);
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = text.isEmpty() ? 0 : qsizetype(random.next() % quint32(text.size() + 1));
                const quint32 kind = random.next() % 10;
                if (kind < 3)
                    text.remove(at, qsizetype(random.next() % 12));
                else if (kind == 3)
                    text.insert(at, rare[random.next() % std::size(rare)]);
                else
                    text.insert(at, random.join<QString>(pieces, 4));
            }
            if (expectSameWithMemory(text, memory) > 0)
                ++reusedAny;
        }
    }
    EXPECT_GT(reusedAny, 500) << "the edits exercise the parts kept";
}
