// Inline parsing cases the engine fixes beyond (or within) CommonMark: the math mark on
// two-backtick code spans, backtick run limits, emphasis edge cases, destinations and labels at
// their limits, breaks and inline source positions.
#include "EngineTestSupport.h"

#include "markdown/engine/node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velto::test::dumpTree;
using velto::test::renderMarkdown;

// Feeds small inputs through the whole engine and checks either the HTML or, where breaks and
// positions matter, a text dump of the tree. Limits are tested in pairs, the last accepted size
// beside the first refused one, so a shifted bound fails on one side. The repeat helper builds the
// nested parentheses for those pairs and returns an empty string when n is zero or less.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

TEST(InlineParser, CodeSpansCarryTheMathMarkOnlyForTwoBackticks) {
  EXPECT_EQ(renderMarkdown("``a``\n", 0, {}, CMARK_OPT_MATH), "<p>\\(a\\)</p>\n");
  // One space is stripped from each side of the content, but a span of nothing but spaces, as in
  // the next case, keeps them all.
  EXPECT_EQ(renderMarkdown("`` a ``\n", 0, {}, CMARK_OPT_MATH), "<p>\\(a\\)</p>\n");
  EXPECT_EQ(renderMarkdown("``  ``\n", 0, {}, CMARK_OPT_MATH), "<p>\\(  \\)</p>\n");
  EXPECT_EQ(renderMarkdown("`a`\n", 0, {}, CMARK_OPT_MATH), "<p><code>a</code></p>\n");
  EXPECT_EQ(renderMarkdown("```a```\n", 0, {}, CMARK_OPT_MATH), "<p><code>a</code></p>\n");
  // A run closes only with a run of equal length, so two backticks against one leave everything as
  // text.
  EXPECT_EQ(renderMarkdown("``a`\n", 0, {}, CMARK_OPT_MATH), "<p>``a`</p>\n");
}

TEST(InlineParser, BacktickRunsOfMoreThanEightyNeverOpen) {
  std::string run81 = std::string(81, '`');
  EXPECT_EQ(renderMarkdown(run81 + "a" + run81 + "\n"), "<p>" + run81 + "a" + run81 + "</p>\n");
  std::string run80 = std::string(80, '`');
  EXPECT_EQ(renderMarkdown(run80 + "a" + run80 + "\n"), "<p><code>a</code></p>\n");
}

TEST(InlineParser, EmphasisEdgeCases) {
  // The closer has one star, so it uses one of the opener's two and the other stays as text.
  EXPECT_EQ(renderMarkdown("**foo*\n"), "<p>*<em>foo</em></p>\n");
  // The inner "**" could both open and close. Its length added to that of either single star is 3,
  // a multiple of three, so neither pair may match and the outer stars pair up instead.
  EXPECT_EQ(renderMarkdown("*foo**bar*\n"), "<p><em>foo**bar</em></p>\n");
}

TEST(InlineParser, DestinationsAndLabelsAtTheirLimits) {
  EXPECT_EQ(renderMarkdown("[a](<b c>)\n"), "<p><a href=\"b%20c\">a</a></p>\n");
  // A bare destination ends at the first space, and "c" is no quoted title, so the link fails as a
  // whole.
  EXPECT_EQ(renderMarkdown("[a](b c)\n"), "<p>[a](b c)</p>\n");
  std::string open32 = repeat("(", 32) + "x" + repeat(")", 32);
  EXPECT_EQ(renderMarkdown("[a](" + open32 + ")\n"), "<p><a href=\"" + open32 + "\">a</a></p>\n");
  std::string open33 = repeat("(", 33) + "x" + repeat(")", 33);
  // 33 nested parentheses are one too many; only the absence of a link is checked, not the exact
  // text.
  EXPECT_EQ(renderMarkdown("[a](" + open33 + ")\n").find("<a "), std::string::npos);

  std::string label1000(1000, 'l');
  std::string label1001(1001, 'l');
  EXPECT_EQ(renderMarkdown("[" + label1000 + "]\n\n[" + label1000 + "]: /u\n"),
            "<p><a href=\"/u\">" + label1000 + "</a></p>\n");
  EXPECT_EQ(renderMarkdown("[" + label1001 + "]\n\n[" + label1001 + "]: /u\n").find("<a "), std::string::npos);
}

TEST(InlineParser, ReferenceForms) {
  EXPECT_EQ(renderMarkdown("[foo][]\n\n[foo]: /f\n"), "<p><a href=\"/f\">foo</a></p>\n");
  EXPECT_EQ(renderMarkdown("[foo]\n\n[foo]: /f \"t\"\n"), "<p><a href=\"/f\" title=\"t\">foo</a></p>\n");
  // A title followed by other text: the definition is read again without it.
  EXPECT_EQ(renderMarkdown("[foo]: /f \"t\" x\n\n[foo]\n"), "<p>[foo]: /f &quot;t&quot; x</p>\n<p>[foo]</p>\n");
}

TEST(InlineParser, BreaksAndTrailingWhitespace) {
  EXPECT_EQ(dumpTree("a  \nb\n"), "document\n  paragraph\n    text \"a\"\n    linebreak\n    text \"b\"\n");
  EXPECT_EQ(dumpTree("a \nb\n"), "document\n  paragraph\n    text \"a\"\n    softbreak\n    text \"b\"\n");
  EXPECT_EQ(dumpTree("a\\\nb\n"), "document\n  paragraph\n    text \"a\"\n    linebreak\n    text \"b\"\n");
  // Trailing spaces make a hard break only before another line; at the end of a paragraph they are
  // dropped.
  EXPECT_EQ(dumpTree("text   \n"), "document\n  paragraph\n    text \"text\"\n");
}

TEST(InlineParser, SourcePositionsOfInlines) {
  // Emphasis and link ranges include their delimiters, while the code span covers only its
  // content, column 8 and not 7 to 9. A soft break has no position and reports zeros.
  EXPECT_EQ(dumpTree("a *b* `c` [d](e)\nf <g>\n", 0, {}, true),
            "document [1:1-2:5]\n  paragraph [1:1-2:5]\n    text [1:1-1:2] \"a \"\n    emph [1:3-1:5]\n"
            "      text [1:4-1:4] \"b\"\n    text [1:6-1:6] \" \"\n    code [1:8-1:8] \"c\"\n    text [1:10-1:10] \" \"\n"
            "    link [1:11-1:16] url=\"e\"\n      text [1:12-1:12] \"d\"\n    softbreak [0:0-0:0]\n"
            "    text [2:1-2:2] \"f \"\n    html_inline [2:3-2:5] \"<g>\"\n");
}

}  // namespace
