/*
 * Checks the inline parser from Markdown text to finished HTML, without calling its functions
 * directly. Most cases are rows of one table, run as a parameterised test that wraps the expected
 * content in a paragraph. References and footnotes have separate tests because they need
 * definitions after the paragraph. The last tests cover what the parser remembers about closers
 * that cannot be found: it must not leak from one parse to the next, and it must not change the
 * output of very long runs of openers.
 */
#include "SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::kAllExtensions;
using velto::test::kMathExtensions;
using velto::test::renderSecond;

namespace {

struct SpanCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters and digits.
  const char *name;
  const char *markdown;
  const char *html; // the paragraph's content
  // Rows that leave this out run with the shared note extensions; the others add or clear single
  // bits to show what a bit controls.
  unsigned extensions = kAllExtensions;
};

class SecondEngineSpans : public testing::TestWithParam<SpanCase>
{
};

TEST_P(SecondEngineSpans, RendersHtml)
{
  const SpanCase &c = GetParam();
  // The paragraph tags are added here, so a row must form exactly one paragraph and no other
  // block.
  EXPECT_EQ(renderSecond(c.markdown, c.extensions), "<p>" + std::string(c.html) + "</p>\n") << c.markdown;
}

// Clearing this bit turns a word between single underscores from underline into emphasis.
constexpr unsigned kNoUnderline = kAllExtensions & ~0x20u;
constexpr unsigned kWithMath = kAllExtensions | kMathExtensions;
// Has the bit for double dollars without the one for single dollars, which shows that the two are
// switched separately.
constexpr unsigned kDisplayMathOnly = kAllExtensions | 0x200u;

// The outcome often depends on which closer is accepted. In "*a *b*" the middle star follows a
// space and cannot close, so the last one does and the emphasis holds "a *b". After three opening
// stars the first closing run decides: two stars make strong the inner element, one star makes
// emphasis the inner one. An image with an empty destination is refused, so its bang becomes text
// and the rest is read as a link with an empty address. Backslashes are doubled for C++, so the
// parser sees half of them.
const SpanCase kSpanCases[] = {
  // Emphasis
  {"StrongInsideWord", "a**b**", "a<strong>b</strong>"},
  {"EmptyStrongIsText", "x **** y", "x **** y"},
  {"EmphasisAndStrong", "*a* **b** __c__", "<em>a</em> <strong>b</strong> <strong>c</strong>"},
  {"TripleEmphasis", "***a***", "<strong><em>a</em></strong>"},
  {"TripleOpenerWithStrongInside", "***a** b*", "<em><strong>a</strong> b</em>"},
  {"TripleOpenerWithEmphasisInside", "***a* b**", "<strong><em>a</em> b</strong>"},
  {"OpenerBeforeSpaceIsText", "a * b * c", "a * b * c"},
  {"CloserAfterSpaceIsSkipped", "*a *b*", "<em>a *b</em>"},
  {"EscapedCloserIsSkipped", "*a\\*b*", "<em>a*b</em>"},
  {"CloserInsideCodeSpanIsSkipped", "*a `*` b*", "<em>a <code>*</code> b</em>"},
  {"SnakeCaseStaysPlain", "snake_case_name", "snake_case_name"},
  {"UnderscoreIsUnderlineWithTheBit", "_word_ __strong__", "<u>word</u> <strong>strong</strong>"},
  {"UnderscoreIsEmphasisWithoutTheBit", "_word_", "<em>word</em>", kNoUnderline},
  {"UnderscoreCloserBeforePunctuationFails", "_word_.", "_word_."},
  {"UnderscoreCloserAfterSpaceFails", "_word _x", "_word _x"},
  {"Strikethrough", "~~gone~~ ~single~", "<del>gone</del> ~single~"},
  {"StrikethroughOffWithoutTheBit", "~~gone~~", "~~gone~~", kAllExtensions & ~0x10u},
  {"Highlight", "==mark== =single=", "<mark>mark</mark> =single="},
  {"HighlightOffWithoutTheBit", "==mark==", "==mark==", kAllExtensions & ~0x40u},

  // Code spans
  {"CodeSpanTrimmedAndEscaped", "`` a`b `` ` <x> `", "<code>a`b</code> <code>&lt;x&gt;</code>"},
  {"CodeSpanClosedByFirstRunOfSameLength", "``a`b``", "<code>a`b</code>"},
  {"UnclosedBackticksAreText", "``a`", "``a`"},

  // Line breaks
  {"TwoSpacesBeforeLineEndBreak", "a  \nb", "a<br>\nb"},
  {"OneSpaceIsNoBreak", "a \nb", "a \nb"},

  // Escapes and entities
  {"EscapedStarIsPlain", "\\* \\\\ \\$", "* \\ $"},
  {"BackslashBeforeLetterStays", "\\a", "\\a"},
  {"BackslashAtTheEndIsWritten", "a\\", "a\\"},
  {"EntitiesCopied", "&amp; &#169; & x", "&amp; &#169; &amp; x"},

  // Links and images
  {"InlineLinkWithTitleAndSpaces", "[a](http://x.com/a b \"T\")", "<a href=\"http://x.com/a%20b\" title=\"T\">a</a>"},
  {"InlineLinkInAngleBrackets", "[a](<http://x.com/> 'T')", "<a href=\"http://x.com/\" title=\"T\">a</a>"},
  {"InlineLinkBalancedParentheses", "[a](/p(1)) x", "<a href=\"/p(1)\">a</a> x"},
  {"LinkDestinationUnescaped", "[a](/p\\_q)", "<a href=\"/p_q\">a</a>"},
  {"LinkNonAsciiPercentEncoded", "[a](/\xC3\xA9)", "<a href=\"/%C3%A9\">a</a>"},
  {"LinkTextWithEmphasisAndBrackets", "[*a* [b]](/u)", "<a href=\"/u\"><em>a</em> [b]</a>"},
  {"ImageWithTitle", "![alt *x*](/p.png \"t\")", "<img src=\"/p.png\" alt=\"alt *x*\" title=\"t\">"},
  {"EscapedBangMakesPlainLink", "\\![no](x)", "!<a href=\"x\">no</a>"},
  {"ImageWithoutDestinationFallsBackToLink", "![a]()", "!<a href=\"\">a</a>"},
  {"UndefinedReferenceStaysText", "[a][nope]", "[a][nope]"},

  // Raw HTML and bracketed links
  {"RawTagsPassThrough", "a <span class=\"x\">b</span> <br/>", "a <span class=\"x\">b</span> <br/>"},
  {"CommentPassesThrough", "a <!-- c --> b", "a <!-- c --> b"},
  {"BracketedUrlAndEmail", "<http://a.b/c> <me@x.org>",
   "<a href=\"http://a.b/c\">http://a.b/c</a> <a href=\"mailto:me@x.org\">me@x.org</a>"},
  {"BracketedMailtoHidesSchemeInText", "x <mailto:me@x.org>", "x <a href=\"mailto:me@x.org\">me@x.org</a>"},
  {"LessThanBeforeSpaceIsText", "a < b", "a &lt; b"},

  // Automatic links
  {"BareUrlTrimsFullStop", "see http://example.com/a.", "see <a href=\"http://example.com/a\">http://example.com/a</a>."},
  {"BareUrlTrimsUnbalancedParen", "(http://x.org/a)", "(<a href=\"http://x.org/a\">http://x.org/a</a>)"},
  {"BareUrlKeepsBalancedParen", "http://x.org/a_(b)", "<a href=\"http://x.org/a_(b)\">http://x.org/a_(b)</a>"},
  {"BareUrlTrimsEntityAndLessThan", "http://x.org/a&amp; http://y.org/b<c",
   "<a href=\"http://x.org/a\">http://x.org/a</a>&amp; <a href=\"http://y.org/b\">http://y.org/b</a>&lt;c"},
  {"BareUrlTrimsOddQuote", "\"http://x.org/q\"", "&quot;<a href=\"http://x.org/q\">http://x.org/q</a>&quot;"},
  {"UnsafeSchemeIsNoLink", "javascript://x.org", "javascript://x.org"},
  {"WwwAddressGetsHttp", "go www.foo.com, now", "go <a href=\"http://www.foo.com\">www.foo.com</a>, now"},
  {"WwwInsideWordIsText", "awww.foo.com", "awww.foo.com"},
  {"EmailAddress", "mail me@x.com. or a@b", "mail <a href=\"mailto:me@x.com\">me@x.com</a>. or a@b"},
  {"NoAutolinksInsideLinkText", "[http://a.b](/u)", "<a href=\"/u\">http://a.b</a>"},
  {"AutolinksOffWithoutTheBit", "http://a.b www.c.d", "http://a.b www.c.d", kAllExtensions & ~0x8u},

  // Superscript
  {"SuperscriptWordAndParentheses", "x^2 y^(a b) z", "x<sup>2</sup> y<sup>a b</sup> z"},
  {"EmptySuperscriptParenthesesVanish", "a^()b", "ab"},
  {"CaretBeforeSpaceIsText", "a ^ b", "a ^ b"},

  // Math
  {"DisplayAndInlineDollarMath", "$$x<y$$ and $a_b$", "\\[x&lt;y\\] and \\(a_b\\)", kWithMath},
  {"UnclosedDollarIsText", "a $ b", "a $ b", kWithMath},
  {"SingleDollarNeedsItsBit", "$a$ $$b$$", "$a$ \\[b\\]", kDisplayMathOnly},
  {"EscapedDollarDoesNotClose", "$a\\$b$", "\\(a\\$b\\)", kWithMath},
  {"BackslashBracketMath", "\\\\[x\\\\] \\\\(y\\\\)", "\\[x\\] \\(y\\)", kWithMath},
  {"MathOffWithoutTheBit", "$$x$$", "$$x$$"},
};

// Names each instance after its row, so a failure can be found and run by itself instead of by its
// index.
INSTANTIATE_TEST_SUITE_P(Cases, SecondEngineSpans, testing::ValuesIn(kSpanCases),
                         [](const testing::TestParamInfo<SpanCase> &info) { return std::string(info.param.name); });

TEST(SecondEngineSpanLinks, ReferenceForms)
{
  // The blank line in front ends the paragraph under test, so that the definitions are read as
  // such. They leave nothing in the output.
  const std::string defs = "\n\n[x]: /x \"X\"\n[the label]: /l\n";
  EXPECT_EQ(renderSecond("[a][x]" + defs), "<p><a href=\"/x\" title=\"X\">a</a></p>\n");
  // Empty second brackets make the link text serve as the label.
  EXPECT_EQ(renderSecond("[x][]" + defs), "<p><a href=\"/x\" title=\"X\">x</a></p>\n");
  // Labels match without regard to case, but the link shows the text as it was typed.
  EXPECT_EQ(renderSecond("[X]" + defs), "<p><a href=\"/x\" title=\"X\">X</a></p>\n");
  // A label that wraps matches its one-line definition.
  EXPECT_EQ(renderSecond("[the\nlabel]" + defs), "<p><a href=\"/l\">the\nlabel</a></p>\n");
  EXPECT_EQ(renderSecond("![pic][x]" + defs), "<p><img src=\"/x\" alt=\"pic\" title=\"X\"></p>\n");
}

TEST(SecondEngineSpanFootnotes, SecondUseAndUndefinedLabelStayText)
{
  // The first use numbers the note and links to it. A second use of the same label stays text, so
  // the note's single back link has one place to return to, and so does a label without a
  // definition.
  EXPECT_EQ(renderSecond("x[^n] y[^n] [^zz]\n\n[^n]: note\n"),
            "<p>x<sup id=\"fnref1\"><a href=\"#fn1\" rel=\"footnote\">1</a></sup> y[^n] [^zz]</p>\n\n"
            "<div class=\"footnotes\">\n<hr>\n<ol>\n\n<li id=\"fn1\">\n<p>note&nbsp;<a href=\"#fnref1\" "
            "rev=\"footnote\">&#8617;</a></p>\n</li>\n\n</ol>\n</div>\n");
}

TEST(SecondEngineSpanFootnotes, WithoutTheBitTheDefinitionIsAReference)
{
  // With the footnote bit cleared, the definition is an ordinary one with the label "^n" and the
  // destination "note". The link text is still parsed as inline content, which turns the caret
  // into a superscript.
  EXPECT_EQ(renderSecond("x[^n]\n\n[^n]: note\n", kAllExtensions & ~0x4u), "<p>x<a href=\"note\"><sup>n</sup></a></p>\n");
}

} // namespace

// The span parser remembers, for the text of one inline parse, where closers can no longer be
// found. List items are parsed from one reused buffer, so a dead end in one item lies at the
// same place as a closer in the next: what was learnt must not carry over.
TEST(SecondEngineSpanMemo, EachInlineParseStartsAfresh)
{
  // In the first item the star at offset 3 follows a space and cannot close. In the second item
  // offset 3 holds the real closer, which a leftover record from the first would hide.
  EXPECT_EQ(renderSecond("- *a *b\n- *ab*c\n"), "<ul>\n<li>*a *b</li>\n<li><em>ab</em>c</li>\n</ul>\n");
  // The first item has no closing angle bracket at all; if that were remembered, both tags of the
  // second item would be escaped as text.
  EXPECT_EQ(renderSecond("- <a <b\n- <a><b>\n"), "<ul>\n<li>&lt;a &lt;b</li>\n<li><a><b></li>\n</ul>\n");
}

// Openers that never close, and closers the rules refuse, in runs long enough that a search
// from every opener to the end would be slow: the output is each opener as text.
TEST(SecondEngineSpanMemo, UnclosedOpenersStayText)
{
  const struct {
    // The expected unit differs from the source only where a less-than sign is escaped; the rest
    // comes out as it went in.
    std::string unit;
    std::string expectedUnit;
  } cases[] = {
      {"*a ", "*a "},
      {"_a ", "_a "},
      {"[a ", "[a "},
      {"<a ", "&lt;a "},
      {"*_[<a ", "*_[&lt;a "},
  };
  for (const auto &c : cases) {
    std::string text, expected;
    // For a unit of three bytes the text is 60,000 bytes long, and a scan to the end from each
    // opener would read about 600 million bytes.
    for (int i = 0; i < 20000; ++i) {
      text += c.unit;
      expected += c.expectedUnit;
    }
    // Compares inside EXPECT_TRUE so that a failure prints the unit and not two strings of tens of
    // thousands of characters.
    EXPECT_TRUE(renderSecond(text + "\n") == "<p>" + expected + "</p>\n") << c.unit;
  }
}
