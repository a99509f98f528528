/*
 * Runs a table of Markdown snippets through the second engine and compares the HTML with the exact
 * text expected. Each table row becomes a test of its own: the instantiation at the end feeds the
 * rows to the one parameterised test body, which renders the snippet with the row's extension
 * bits. The rows fix this engine's own block rules, which differ from CommonMark in places, such
 * as a header that needs no space after its hashes. An expected string here should therefore not
 * be changed merely to agree with CommonMark.
 */
#include "SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::kAllExtensions;
using velto::test::renderSecond;

namespace {

// One row of the table. The pointers refer to string literals, which live as long as the program,
// so copying a row into the test parameters is harmless.
struct BlockCase {
  const char *name;
  const char *markdown;
  const char *html;
  // Comes last with a default, so a row can leave it out and run with every extension in
  // kAllExtensions. A row that turns a feature off clears one bit: without 0x2 a fence is read as
  // an inline code span within a paragraph, and without 0x1 a table's lines stay paragraph text.
  unsigned extensions = kAllExtensions;
};

// The fixture holds no state, as every test takes all it needs from its parameter.
class SecondEngineBlocks : public testing::TestWithParam<BlockCase>
{
};

TEST_P(SecondEngineBlocks, RendersHtml)
{
  const BlockCase &c = GetParam();
  // The whole output is compared, including the blank line between blocks and the final line end.
  // The Markdown is added to the failure message because the HTML alone may not show which input
  // led to it.
  EXPECT_EQ(renderSecond(c.markdown, c.extensions), c.html) << c.markdown;
}

// Some results follow from counting. Seven hashes give level 6 and leave one hash in the text. In
// the tab row the accented letter takes two bytes but one column, so the tab adds three spaces to
// reach column four. The footnote row uses [^2] first, so that note becomes number 1 whatever the
// order of the definitions. In the table with uneven rows the header sets two columns: "1|" gains
// an empty cell and "1|2|3" loses its third. When adding bytes as \x escapes, end the literal
// before a following hex digit, or the escape swallows it.
const BlockCase kBlockCases[] = {
  // Headers
  {"AtxHeaderNeedsNoSpace", "#Title\n", "<h1>Title</h1>\n"},
  {"AtxHeaderLevelStopsAtSix", "####### x\n", "<h6># x</h6>\n"},
  {"AtxHeaderTrailingHashesRemoved", "## a ##\n", "<h2>a</h2>\n"},
  {"AtxHeaderHashesBeforeTrailingSpacesStay", "## a ##  \n", "<h2>a ##</h2>\n"},
  {"AtxHeaderOfOnlyHashesWritesNothing", "###\n", ""},
  {"UnderlinedHeaders", "Title\n===\nSub\n--\n", "<h1>Title</h1>\n\n<h2>Sub</h2>\n"},
  {"UnderlineTakesOnlyTheLastLine", "para\nline\n====\n", "<p>para</p>\n\n<h1>line</h1>\n"},

  // Paragraphs and rules
  {"ParagraphEndsAtBulletItem", "para\n- item\n", "<p>para</p>\n\n<ul>\n<li>item</li>\n</ul>\n"},
  {"ParagraphContinuesOverTwoDigitNumber", "para\n10. item\n", "<p>para\n10. item</p>\n"},
  {"ParagraphEndsAtSingleDigitItem", "para\n1. item\n", "<p>para</p>\n\n<ol>\n<li>item</li>\n</ol>\n"},
  {"ParagraphEndsAtQuoteAndHeader", "a\n> q\n", "<p>a</p>\n\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
  {"ParagraphEndsAtFence", "a\n```\ncode\n```\n", "<p>a</p>\n\n<pre><code>code\n</code></pre>\n"},
  {"InlineFenceRunsDoNotEndParagraph", "a\n```x```\n", "<p>a\n<code>x</code></p>\n"},
  {"HorizontalRules", "***\n- - -\n _ _ _\n", "<hr>\n\n<hr>\n\n<hr>\n"},
  {"CrLfAndLoneCrAreLineEnds", "a\r\nb\rc\r\n\r\nd", "<p>a\nb\nc</p>\n\n<p>d</p>\n"},
  {"ByteOrderMarkSkipped", "\xEF\xBB\xBF# T\n", "<h1>T</h1>\n"},
  {"TabsExpandToFourColumnsCountingCharacters", "\xC3\xA9\tx\n", "<p>\xC3\xA9   x</p>\n"},

  // Code
  {"FenceWithInfoWord", "```python extra\nx = 1\n```\n", "<pre><code class=\"language-python\">x = 1\n</code></pre>\n"},
  {"TildeFenceNeedsSameRunToClose", "~~~~\na\n~~~\nb\n~~~~\n", "<pre><code>a\n~~~\nb\n</code></pre>\n"},
  {"UnclosedFenceRunsToTheEnd", "```\na\n", "<pre><code>a\n</code></pre>\n"},
  {"EmptyFence", "```\n```\n", "<pre><code></code></pre>\n"},
  {"FencesOffWithoutTheBit", "```\na\n```\n", "<p><code>\na\n</code></p>\n", kAllExtensions & ~0x2u},
  {"IndentedCodeKeepsInnerBlankLines", "    a\n\n    b\n\n\nc\n", "<pre><code>a\n\nb\n</code></pre>\n\n<p>c</p>\n"},
  {"ReferenceInsideFenceStaysCode", "```\n[a]: http://x\n```\n[a]\n",
   "<pre><code>[a]: http://x\n</code></pre>\n\n<p>[a]</p>\n"},

  // Quotes
  {"QuoteWithLazyLineAndGap", "> q1\nlazy\n\n> q2\n\nafter\n",
   "<blockquote>\n<p>q1\nlazy</p>\n\n<p>q2</p>\n</blockquote>\n\n<p>after</p>\n"},
  {"NestedQuote", "> > deep\n", "<blockquote>\n<blockquote>\n<p>deep</p>\n</blockquote>\n</blockquote>\n"},

  // Lists
  {"TightList", "- a\n- b\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
  {"OrderedList", "1. a\n2. b\n", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
  {"RuleLineEndsList", "- a\n---\n", "<ul>\n<li>a</li>\n</ul>\n\n<hr>\n"},
  {"StarRuleLineStartsNewItem", "- a\n* * *\n", "<ul>\n<li>a</li>\n<li>* *</li>\n</ul>\n"},
  {"BlankLineBeforeNextItemMakesBlockItems", "- a\n\n- b\n", "<ul>\n<li><p>a</p></li>\n<li><p>b</p></li>\n</ul>\n"},
  {"ParagraphAfterBlankLineInItem", "- a\n\n  more\n", "<ul>\n<li><p>a</p>\n\n<p>more</p></li>\n</ul>\n"},
  {"UnindentedLineAfterBlankEndsList", "- a\n\nafter\n", "<ul>\n<li>a</li>\n</ul>\n\n<p>after</p>\n"},
  {"OtherMarkerAfterBlankStartsNewList", "- a\n\n1. b\n",
   "<ul>\n<li><p>a</p></li>\n</ul>\n\n<ol>\n<li>b</li>\n</ol>\n"},
  {"SubList", "- a\n  - b\n  - c\n- d\n", "<ul>\n<li>a\n<ul>\n<li>b</li>\n<li>c</li>\n</ul></li>\n<li>d</li>\n</ul>\n"},
  {"LazyLineJoinsItem", "- a\nb\n", "<ul>\n<li>a\nb</li>\n</ul>\n"},
  {"FenceInsideItemHidesMarkers", "- a\n  ```\n  - not an item\n  ```\n",
   "<ul>\n<li>a\n<code>\n- not an item\n</code></li>\n</ul>\n"},

  // Tables
  {"TableWithAlignmentAndCodeSpanPipe", "| a | b | c |\n|:--|--:|:-:|\n| 1 | `x|y` | \\| |\n",
   "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">a</th>\n<th style=\"text-align: right\">b</th>\n"
   "<th style=\"text-align: center\">c</th>\n</tr>\n</thead>\n\n<tbody>\n<tr>\n<td style=\"text-align: left\">1</td>\n"
   "<td style=\"text-align: right\"><code>x|y</code></td>\n<td style=\"text-align: center\">|</td>\n</tr>\n</tbody>\n"
   "</table>\n"},
  {"TableMissingCellsEmptyExtraDropped", "a|b\n---|---\n1|\n1|2|3\nno pipe\n",
   "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n\n<tbody>\n<tr>\n<td>1</td>\n<td></td>\n</tr>\n"
   "<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n\n<p>no pipe</p>\n"},
  {"TableNeedsThreeDashesPerColumn", "a|b\n--|---\n", "<p>a|b\n--|---</p>\n"},
  {"TablesOffWithoutTheBit", "a|b\n---|---\n", "<p>a|b\n---|---</p>\n", kAllExtensions & ~0x1u},

  // HTML blocks
  {"MarkdownInsideDivAfterBlankLine", "<div>\nline\n\n**bold**\n</div>\n",
   "<div>\nline\n\n\n<p><strong>bold</strong></p>\n</div>\n"},
  {"PreBlockGoesWhole", "<pre>\nline\n\n**bold**\n</pre>\n", "<pre>\nline\n\n**bold**\n</pre>\n"},
  {"DivWithoutBlankLineGoesWhole", "<DIV class=\"x\">\n*a*\n</div>\n\nafter\n",
   "<DIV class=\"x\">\n*a*\n</div>\n\n<p>after</p>\n"},
  {"UnclosedDivWritesOpeningTag", "<div>text\n", "<div>\n<p>text</p>\n"},
  {"LoneTagsAndBracketUrlCopied", "<span>\n</div>\n<scheme://x>\n", "<span>\n</div>\n<scheme://x>\n"},
  {"CommentAndRuleBlocks", "<!-- c -->\n<hr/>\n", "<!-- c -->\n\n<hr/>\n"},
  {"TagWithTextAfterIsParagraph", "<span>a</span> b\n", "<p><span>a</span> b</p>\n"},

  // Footnotes
  {"FootnotesNumberedByFirstUse", "b[^2] a[^1]\n\n[^1]: one\n[^2]: two\n",
   "<p>b<sup id=\"fnref1\"><a href=\"#fn1\" rel=\"footnote\">1</a></sup> a<sup id=\"fnref2\"><a href=\"#fn2\" "
   "rel=\"footnote\">2</a></sup></p>\n\n<div class=\"footnotes\">\n<hr>\n<ol>\n\n<li id=\"fn1\">\n<p>two&nbsp;<a "
   "href=\"#fnref1\" rev=\"footnote\">&#8617;</a></p>\n</li>\n\n<li id=\"fn2\">\n<p>one&nbsp;<a href=\"#fnref2\" "
   "rev=\"footnote\">&#8617;</a></p>\n</li>\n\n</ol>\n</div>\n"},
  {"FootnoteWithIndentedParagraphs", "x[^n]\n\n[^n]: first\n    cont\n\n    second\n",
   "<p>x<sup id=\"fnref1\"><a href=\"#fn1\" rel=\"footnote\">1</a></sup></p>\n\n<div class=\"footnotes\">\n<hr>\n"
   "<ol>\n\n<li id=\"fn1\">\n<p>first\ncont&nbsp;<a href=\"#fnref1\" rev=\"footnote\">&#8617;</a></p>\n\n<p>second</p>"
   "\n</li>\n\n</ol>\n</div>\n"},
  {"FootnoteWithoutSpaceAfterColonIsEmptyAndTextStays", "[^n]:text\n", "<p>text</p>\n"},
  {"UnusedFootnotesWriteNoSection", "a\n\n[^n]: note\n", "<p>a</p>\n"},
  {"FootnoteDefinitionKeepsSurroundingParagraphsApart", "a\n[^n]: x\n\nb\n", "<p>a</p>\n\n<p>b</p>\n"},

  // Reference definitions
  {"ReferenceWithTitleOnNextLine", "[x]\n\n[x]: /url\n  \"The title\"\n",
   "<p><a href=\"/url\" title=\"The title\">x</a></p>\n"},
  {"ReferenceInAngleBracketsWithParenTitle", "[x]\n\n[x]: <http://a.b/c> (T)\n",
   "<p><a href=\"http://a.b/c\" title=\"T\">x</a></p>\n"},
  {"LaterDefinitionHidesEarlier", "[x]\n\n[x]: /one\n[X]: /two\n", "<p><a href=\"/two\">x</a></p>\n"},
  {"TabsSeparateDefinitionParts", "[x]\n\n[x]:\t/url\t\"T\"\n", "<p><a href=\"/url\" title=\"T\">x</a></p>\n"},
  {"JunkAfterLinkIsNoDefinition", "[x]: /url junk\n", "<p>[x]: /url junk</p>\n"},
};

// The row's name becomes the last part of the test name, as in
// Cases/SecondEngineBlocks.RendersHtml/TightList, so one row can be run by a filter. GoogleTest
// therefore needs each name to be unique and made of letters, digits or underscores, without
// spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, SecondEngineBlocks, testing::ValuesIn(kBlockCases),
                         [](const testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

} // namespace
