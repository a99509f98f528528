#include "markdown/front/TocMarkers.h"

#include "RandomPieces.h"

#include <gtest/gtest.h>

using velto::platform::IcuRegex;
using velto::platform::TextRange;

// The marker finder scans by hand; it must find exactly the matches of the expression it stands
// for: a table of the cases that need care (several ">" on the line, a line end before the
// marker, white space of every kind, letter case), then random texts over the characters that
// matter, checked against the expression itself.
TEST(TocMarkers, FinderMatchesItsPattern)
{
    const IcuRegex pattern(QStringLiteral(R"(<p.*?>\s*\[TOC\]\s*</p>)"), IcuRegex::CaseInsensitive);
    ASSERT_TRUE(pattern.isValid());
    const auto check = [&](const QString &html) {
        QList<TextRange> expected;
        for (const auto &match : pattern.matches(html))
            expected.append(match.range());
        ASSERT_EQ(velto::markdown::tocMarkerRanges(html), expected) << html.toStdString();
    };
    const char *const cases[] = {
        "<p>[TOC]</p>", "<P data-x=\"a>b\">[toc]</P>", "<p a>b>[TOC]</p>", "<p>\n[TOC]\n</p>", "<p\n>[TOC]</p>",
        "<p><p>[TOC]</p>", "<p>[TOC]</p><p>[TOC]</p>", "<pre>[TOC]</pre>", "<p>[TOC] x</p>", "<p> \t[ToC] </p>",
        "<p>[TOC]</ p>", "<p>[TOC]", "<p", "<", "", "<p>\xC2\xA0[TOC]\xE3\x80\x80</p>", "<p>\xE2\x80\x8B[TOC]</p>",
        "<p x\xE2\x80\xA8>[TOC]</p>", "<p x\xC2\x85>[TOC]</p>", "<p x\x0B>[TOC]</p>", "<p>\x0B\x0C[TOC]</p>",
    };
    for (const char *c : cases)
        check(QString::fromUtf8(c));

    const QString pieces[] = {QStringLiteral("<p"), QStringLiteral("<P"), QStringLiteral("<p "), QStringLiteral(">"),
                              QStringLiteral("[TOC]"), QStringLiteral("[toc]"), QStringLiteral("[tOc]"),
                              QStringLiteral("[TO"), QStringLiteral("C]"), QStringLiteral("</p>"), QStringLiteral("</P>"),
                              QStringLiteral("<"), QStringLiteral("/"), QStringLiteral("p"), QStringLiteral("x"),
                              QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\t"),
                              QStringLiteral("\v"), QStringLiteral("\f"), QString(QChar(0x85)), QString(QChar(0x2028)),
                              QString(QChar(0xA0)), QString(QChar(0x3000)), QString(QChar(0x200B)),
                              QString(QChar(0xFEFF)), QString(QChar(0x1E97)), QString(QChar(0xD800)),
                              QString::fromUtf8("\xF0\x9F\x98\x80")};
    // Texts built around a marker paragraph, with random pieces between its parts, so that many
    // come near a match; and texts of random pieces only.
    const QString parts[] = {QStringLiteral("<p"), QStringLiteral(">"), QStringLiteral("[TOC]"), QStringLiteral("</p>")};
    velto::test::RandomPieces random(2024);
    int matched = 0;
    for (int round = 0; round < 5000; ++round) {
        QString html;
        for (const QString &part : parts)
            html += random.join<QString>(pieces, 3) + part;
        html += random.join<QString>(pieces, 4);
        matched += pattern.matches(html).isEmpty() ? 0 : 1;
        check(html);
        check(random.join<QString>(pieces, 16));
    }
    EXPECT_GT(matched, 500) << "the texts should come near a match often";
}

TEST(TocMarkers, ReplacesEveryMarkerWithOneContents)
{
    int made = 0;
    const auto toc = [&made] {
        ++made;
        return QStringLiteral("<nav>$1 \\</nav>");
    };
    EXPECT_EQ(velto::markdown::replaceTocMarkers(QStringLiteral("<p>[TOC]</p>\n<h1>A</h1>\n<p>[toc]</p>\n"), toc),
              QStringLiteral("<nav>$1 \\</nav>\n<h1>A</h1>\n<nav>$1 \\</nav>\n"));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(velto::markdown::replaceTocMarkers(QStringLiteral("<p>no marker</p>\n"), toc),
              QStringLiteral("<p>no marker</p>\n"));
    EXPECT_EQ(made, 1);
}
