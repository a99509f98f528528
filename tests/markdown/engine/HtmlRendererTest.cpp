// The HTML renderer's own options, one case table per option bit, with the exact strings the
// preview, exports and PDF rely on.
#include "EngineTestSupport.h"

#include "markdown/engine/html.h"
#include "markdown/engine/node.h"

#include "markdown/front/FrontCorpus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velto::test::renderMarkdown;
using velto::test::renderMarkdownOnePass;

// Renders short Markdown inputs and compares the HTML byte for byte. A RenderCase row carries its
// input, render bits and expected output into RenderOptions, whose single test body runs once per
// row. The tests after the table build their expectations by hand, because their output depends on
// a shared part counter, involves several linked ids or carries source positions. The last test
// joins several corpora into one document and holds the one-pass render to the finished tree's
// render under five sets of switches. Parse options and render options are separate arguments
// throughout.
struct RenderCase {
  const char *name;
  const char *markdown;
  int options;
  const char *html;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RenderCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RenderCase &c, std::ostream *os) { *os << c.name; }

class RenderOptions : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderOptions, WritesExactHtml) {
  // The Markdown source is streamed into the failure message, since the test name alone does not
  // show the input.
  const RenderCase &c = GetParam();
  // Parse as the front end does (footnotes on), render with the case's bits.
  EXPECT_EQ(renderMarkdown(c.markdown, CMARK_OPT_FOOTNOTES, {}, c.options), c.html) << c.markdown;
}

// The sets below include this bit too, so a row using one of them differs from a plain kUnsafe row
// by a single feature bit. Rows that test the omission of raw HTML or dangerous URLs pass 0
// instead.
constexpr int kUnsafe = CMARK_OPT_UNSAFE;
constexpr int kPreview = CMARK_OPT_PREVIEW | kUnsafe;
constexpr int kMath = CMARK_OPT_MATH | kUnsafe;
constexpr int kSuffix = CMARK_OPT_IMAGE_SUFFIX | kUnsafe;
constexpr int kFigure = CMARK_OPT_IMAGE_FIGURE | kUnsafe;

const RenderCase kCases[] = {
    // Preview prefix
    {"preview_relative_link", "[a](b.md)\n", kPreview, "<p><a href=\"localfile://path?b.md\">a</a></p>\n"},
    {"preview_https_link", "[a](https://e)\n", kPreview, "<p><a href=\"https://e\">a</a></p>\n"},
    {"preview_anchor_link", "[a](#intro)\n", kPreview, "<p><a href=\"localfile://path?#intro\">a</a></p>\n"},
    {"preview_mailto_link", "[a](mailto:x@y.z)\n", kPreview, "<p><a href=\"localfile://path?mailto:x@y.z\">a</a></p>\n"},
    {"preview_empty_link", "[a]()\n", kPreview, "<p><a href=\"localfile://path?\">a</a></p>\n"},
    {"preview_data_image", "![](data:image/png;base64,AA)\n", kPreview,
     "<p><img src=\"data:image/png;base64,AA\" alt=\"\" /></p>\n"},
    {"preview_data_link", "[a](data:image/png;base64,AA)\n", kPreview,
     "<p><a href=\"localfile://path?data:image/png;base64,AA\">a</a></p>\n"},
    {"preview_case_sensitive", "[a](HTTP://e)\n", kPreview, "<p><a href=\"localfile://path?HTTP://e\">a</a></p>\n"},
    // Math
    {"math_block", "```math\nx<1\n```\n", kMath, "\\[x&lt;1\n\\]\n"},
    {"math_prefix_block", "```mathematica\nx\n```\n", kMath, "\\[x\n\\]\n"},
    {"math_off_block", "```math\nx\n```\n", kUnsafe, "<pre><code class=\"language-math\">x\n</code></pre>\n"},
    {"math_span_two_backticks", "``x``\n", kMath, "<p>\\(x\\)</p>\n"},
    {"math_span_one_backtick", "`x`\n", kMath, "<p><code>x</code></p>\n"},
    {"math_span_three_backticks", "```x```\n", kMath, "<p><code>x</code></p>\n"},
    {"math_off_span", "``x``\n", kUnsafe, "<p><code>x</code></p>\n"},
    // Code blocks: language class, plain text, line numbers, full info string
    {"plain_text_code", "```\nx\n```\n", kUnsafe, "<pre><code class=\"language-plain_text\">x\n</code></pre>\n"},
    {"line_numbers_sourcepos", "```\nx\n```\n", CMARK_OPT_CODE_LINE_NUMBERS | CMARK_OPT_SOURCEPOS | kUnsafe,
     "<pre class=\"line-numbers\" data-sourcepos=\"1:1-3:3\"><code class=\"language-plain_text\">x\n</code></pre>\n"},
    {"language_first_word", "```js {x}\nx\n```\n", kUnsafe, "<pre><code class=\"language-js\">x\n</code></pre>\n"},
    {"full_info_string", "```js {x} \"q\"\nx\n```\n", CMARK_OPT_FULL_INFO_STRING | kUnsafe,
     "<pre><code class=\"language-js\" data-meta=\"{x} &quot;q&quot;\">x\n</code></pre>\n"},
    // Hard breaks
    {"hard_breaks", "a\nb\n", CMARK_OPT_HARDBREAKS | kUnsafe, "<p>a<br />\nb</p>\n"},
    {"soft_breaks", "a\nb\n", kUnsafe, "<p>a\nb</p>\n"},
    // Image suffix and figure
    {"suffix_example", "![Sunset-c300](a.png \"T\")\n", kPreview | CMARK_OPT_IMAGE_FIGURE | CMARK_OPT_IMAGE_SUFFIX,
     "<p><figure><img src=\"localfile://path?a.png\" alt=\"Sunset\" class=\"vl_img_center\" "
     "style=\"width:300px;display: block; clear:both; margin: 0 auto;\" title=\"T\" /><figcaption>Sunset"
     "</figcaption></figure></p>\n"},
    {"suffix_below_15", "![x-c14](a)\n", kSuffix, "<p><img src=\"a\" alt=\"x-c14\" /></p>\n"},
    {"suffix_15", "![x-c15](a)\n", kSuffix,
     "<p><img src=\"a\" alt=\"x\" class=\"vl_img_center\" style=\"width:15px;display: block; clear:both; margin: 0 "
     "auto;\" /></p>\n"},
    {"suffix_width_only", "![x-w](a)\n", kSuffix, "<p><img src=\"a\" alt=\"x\" style=\"\" /></p>\n"},
    {"suffix_right_alone", "![-r](a)\n", kSuffix | CMARK_OPT_IMAGE_FIGURE,
     "<p><figure><img src=\"a\" alt=\"\" class=\"vl_img_right\" style=\"display: block; float: right; margin: 0px 0px "
     "8px 8px;\" /></figure></p>\n"},
    {"suffix_left", "![a-l](b)\n", kSuffix,
     "<p><img src=\"b\" alt=\"a\" class=\"vl_img_left\" style=\"display: block; float: left; margin: 0px 8px 8px "
     "0px;\" /></p>\n"},
    {"suffix_without_dash", "![c300](a)\n", kSuffix, "<p><img src=\"a\" alt=\"c300\" /></p>\n"},
    {"suffix_too_wide", "![x-c9000001](a)\n", kSuffix, "<p><img src=\"a\" alt=\"x-c9000001\" /></p>\n"},
    {"figure_without_alt", "![](a)\n", kFigure, "<p><figure><img src=\"a\" alt=\"\" /></figure></p>\n"},
    {"figure_with_alt", "![An *x*](a)\n", kFigure,
     "<p><figure><img src=\"a\" alt=\"An x\" /><figcaption>An x</figcaption></figure></p>\n"},
    // Headings and PDF
    {"heading_anchor", "# Q&A / Tips\n", kUnsafe,
     "<h1><a id=\"q-a-tips\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>Q&amp;A "
     "/ Tips</h1>\n"},
    {"heading_anchor_non_ascii", "# \xC3\x9C" "ber\n", kUnsafe,
     "<h1><a id=\"%C3%9Cber\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>"
     "\xC3\x9C" "ber</h1>\n"},
    {"heading_anchor_slash", "## a/b\n", kUnsafe,
     "<h2><a id=\"ab\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>a/b</h2>\n"},
    // Raw HTML and unsafe
    {"raw_html_kept", "<div>x</div>\n\na <b>c</b>\n", kUnsafe, "<div>x</div>\n<p>a <b>c</b></p>\n"},
    {"raw_html_omitted", "<div>x</div>\n\na <b>c</b>\n", 0,
     "<!-- raw HTML omitted -->\n<p>a <!-- raw HTML omitted -->c<!-- raw HTML omitted --></p>\n"},
    {"dangerous_url_dropped", "[a](javascript:x)\n", 0, "<p><a href=\"\">a</a></p>\n"},
    {"dangerous_url_unsafe", "[a](javascript:x)\n", kUnsafe, "<p><a href=\"javascript:x\">a</a></p>\n"},
    // Escaping
    {"link_title_escaped", "[a](<b c> \"t\\\"&\")\n", kUnsafe, "<p><a href=\"b%20c\" title=\"t&quot;&amp;\">a</a></p>\n"},
};

// The row name becomes the last part of the test name, as in
// Html/RenderOptions.WritesExactHtml/math_block. GoogleTest requires these names to be unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Html, RenderOptions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RenderCase> &info) { return std::string(info.param.name); });

TEST(HtmlRenderer, PdfHeadingsGetHiddenPositionLinks) {
  // The counter outlives a single test, so its value is read before rendering and not assumed to
  // be zero.
  unsigned n = cmark_html_part_counter_value();
  std::string html = renderMarkdown("# A\n", 0, {}, CMARK_OPT_PDF | CMARK_OPT_UNSAFE);
  EXPECT_EQ(html, "<h1>A<span style=\"display:inline-block;width: 2px;overflow: hidden;\"><a "
                  "href=\"#rirozovu_pdf_hidden_link//positionMark-" +
                      std::to_string(n) +
                      "_1:1_1:3\"  style=\"text-decoration: none;border:none;\">&nbsp;</a></span></h1>\n");
  // One explicit increment must give exactly n + 1, which also shows that the render above left
  // the counter alone.
  cmark_html_part_counter_increment();
  EXPECT_EQ(cmark_html_part_counter_value(), n + 1);
}

TEST(HtmlRenderer, FootnotesWithThreeReferences) {
  // Three references to one note share the number 1 but need distinct ids: the first is
  // fnref-x_ref, the later ones add their ordinal, as in fnref-x-2_ref. The note ends with one
  // back link per reference, in the same order, and only the second and third show their ordinal.
  std::string html = renderMarkdown("a[^x] b[^x] c[^x]\n\n[^x]: note\n", CMARK_OPT_FOOTNOTES, {}, CMARK_OPT_UNSAFE);
  EXPECT_EQ(html,
            "<p>a<sup class=\"footnote-ref\"><a href=\"#fn-x\" id=\"fnref-x_ref\" data-footnote-ref>1</a></sup> "
            "b<sup class=\"footnote-ref\"><a href=\"#fn-x\" id=\"fnref-x-2_ref\" data-footnote-ref>1</a></sup> "
            "c<sup class=\"footnote-ref\"><a href=\"#fn-x\" id=\"fnref-x-3_ref\" data-footnote-ref>1</a></sup></p>\n"
            "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-x\">\n"
            "<p>note <a href=\"#fnref-x_ref\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to "
            "content\">&#8617;</a> <a href=\"#fnref-x-2_ref\" class=\"footnote-backref\" data-footnote-backref "
            "aria-label=\"Back to content\">&#8617;<sup class=\"footnote-ref\">2</sup></a> <a href=\"#fnref-x-3_ref\" "
            "class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">&#8617;<sup "
            "class=\"footnote-ref\">3</sup></a></p>\n</li>\n</ol>\n</section>\n");
}

TEST(HtmlRenderer, FootnoteLabelsAreEscapedTheSameEverywhere) {
  // A label with a quote, "<" and "&" cannot break the attributes: every id and target uses the
  // URL escaping of the label.
  std::string html = renderMarkdown("a[^q\"<&]\n\n[^q\"<&]: n\n", CMARK_OPT_FOOTNOTES, {}, CMARK_OPT_UNSAFE);
  // The quote becomes %22 and "<" becomes %3C, while "&" is legal in a URL and is only
  // HTML-escaped to &amp;.
  EXPECT_NE(html.find("href=\"#fn-q%22%3C&amp;\" id=\"fnref-q%22%3C&amp;_ref\""), std::string::npos) << html;
  // The id of the definition has to equal the reference's target after the "#", or the jump to the
  // note fails.
  EXPECT_NE(html.find("<li id=\"fn-q%22%3C&amp;\">"), std::string::npos) << html;
  // The way back depends on the same match, here with the id on the reference, including its _ref
  // ending.
  EXPECT_NE(html.find("href=\"#fnref-q%22%3C&amp;_ref\""), std::string::npos) << html;
}

TEST(HtmlRenderer, PdfFootnoteTargets) {
  // Read before rendering, because the expected targets contain the current counter value.
  unsigned n = cmark_html_part_counter_value();
  std::string html = renderMarkdown("a[^x] b[^x]\n\n[^x]: note\n", CMARK_OPT_FOOTNOTES, {}, CMARK_OPT_PDF | CMARK_OPT_UNSAFE);
  // With a counter of 0 the first reference points to "#rirozovu_pdf_hidden_link//fnp0_fnref-x".
  // In PDF mode only the href values take this form; the ids stay as in the normal render.
  std::string prefix = "#rirozovu_pdf_hidden_link//fnp" + std::to_string(n) + "_fnref-";
  EXPECT_NE(html.find("<a href=\"" + prefix + "x\" id=\"fnref-x_ref\""), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"" + prefix + "x-2\" id=\"fnref-x-2_ref\""), std::string::npos) << html;
  // The back link's target ends in _ref, which keeps it apart from the target of the reference
  // itself.
  EXPECT_NE(html.find("<a href=\"" + prefix + "x_ref\" class=\"footnote-backref\""), std::string::npos) << html;
}

TEST(HtmlRenderer, SourcePositionsOnBlocks) {
  // Positions are line:column pairs counted from 1 with an inclusive end. The paragraph in the
  // quote starts at column 3, after the "> " marker. The tight list item writes no paragraph tag,
  // so only the list and the item carry a position.
  EXPECT_EQ(renderMarkdown("> a\n\n- b\n", 0, {}, CMARK_OPT_SOURCEPOS),
            "<blockquote data-sourcepos=\"1:1-1:3\">\n<p data-sourcepos=\"1:3-1:3\">a</p>\n</blockquote>\n"
            "<ul data-sourcepos=\"3:1-3:3\">\n<li data-sourcepos=\"3:1-3:3\">b</li>\n</ul>\n");
}

// The one-pass render writes each block as soon as its inlines are parsed and frees it; the whole
// document must come out as the finished tree's render, under every set of switches, and with
// footnotes, which need the whole tree, by the tree path.
TEST(HtmlRenderer, OnePassRenderWritesTheTreeRender) {
  namespace corpus = velto::front_corpus;
  std::string markdown;
  // The spec is read from the npm package below the source directory, so that package has to be
  // installed there. The added newline keeps the last line of one example from running into the
  // next.
  for (const std::string &example : corpus::commonMarkExamples(VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt"))
    markdown += example + "\n";
  for (const corpus::Family &family : corpus::families())
    markdown += corpus::document(family, 4 * 1024, true);
  markdown += corpus::rawHtmlEdges();
  // Footnotes: definitions before and after their references, nested in quotes and lists,
  // referring to each other, duplicated, unreferenced, undefined references beside addresses.
  markdown += "[^early]: defined first, refers to [^late] and [^nested]\n\n"
              "Text[^early] and[^late] and [^missing] mail@example.com [^x]@example.org\n\n"
              "> quote[^nested]\n>\n> [^nested]: inside a quote[^early]\n\n"
              "- item\n\n  [^inlist]: in a list, never referenced\n\n"
              "[^late]: defined last *emph* www.example.com\n\n[^late]: a duplicate\n\n"
              "[^]: no label\n\nLast[^LATE] [^unused]\n";
  const std::vector<std::string> gfm = {"autolink", "strikethrough", "table", "tasklist", "tagfilter"};
  // Only the last row parses with footnotes on and so takes the tree path; in the other rows the
  // same footnote text is ordinary Markdown. The first row has no options and no extensions, as a
  // baseline.
  const struct {
    int parse;
    int render;
    std::vector<std::string> extensions;
  } kSwitches[] = {
      {0, 0, {}},
      {0, CMARK_OPT_UNSAFE, gfm},
      {CMARK_OPT_SOURCEPOS, CMARK_OPT_SOURCEPOS | CMARK_OPT_UNSAFE | CMARK_OPT_PREVIEW | CMARK_OPT_MATH, gfm},
      {CMARK_OPT_SMART | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE, CMARK_OPT_HARDBREAKS | CMARK_OPT_IMAGE_FIGURE | CMARK_OPT_CODE_LINE_NUMBERS, gfm},
      {CMARK_OPT_FOOTNOTES, CMARK_OPT_UNSAFE | CMARK_OPT_PDF | CMARK_OPT_IMAGE_SUFFIX, gfm},
  };
  for (const auto &s : kSwitches) {
    const std::string onePass = renderMarkdownOnePass(markdown, s.parse, s.extensions, s.render);
    // Two empty or badly truncated renders would still be equal, so the output must also reach
    // half the input's size.
    EXPECT_GT(onePass.size(), markdown.size() / 2);
    // renderMarkdown renders the finished tree and throws when the one-pass render differs.
    try {
      // The returned HTML is not needed, since the comparison happens inside the call and shows up
      // as an exception.
      renderMarkdown(markdown, s.parse, s.extensions, s.render);
    } catch (const std::logic_error &difference) {
      // Recording the failure here lets the loop go on to the remaining switches; an escaping
      // exception would end the test at the first difference.
      ADD_FAILURE() << "switches " << s.parse << "/" << s.render << ": " << difference.what();
    }
  }
}

}  // namespace
