/*
 * Pins the HTML of the stock renderer at two levels: whole Markdown texts rendered through
 * renderSecond or renderWith, and single callbacks called directly with hand-made buffers. Direct
 * calls pass a hoedown_renderer_data built from the renderer's opaque pointer, because that is how
 * callbacks reach their state. Tests that replace slots change the renderer between creating it
 * and rendering, and free it after the result has been compared or copied into a std::string.
 */
#include "markdown/second_engine/html.h"

#include "SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::kAllExtensions;
using velto::test::renderSecond;
using velto::test::renderWith;
using velto::test::toString;

namespace {

constexpr unsigned kHardWrapXhtml = HOEDOWN_HTML_HARD_WRAP | HOEDOWN_HTML_USE_XHTML;

TEST(SecondEngineHtml, HardWrapTurnsInnerLineEndsIntoBreaks)
{
  // Only line ends between text get a break: the first input has two, and c is followed directly
  // by the closing tag. Without the flag, as in the last check, the line end stays a plain one.
  EXPECT_EQ(renderSecond("a\nb\nc", kAllExtensions, HOEDOWN_HTML_HARD_WRAP), "<p>a<br>\nb<br>\nc</p>\n");
  EXPECT_EQ(renderSecond("a\nb", kAllExtensions, kHardWrapXhtml), "<p>a<br/>\nb</p>\n");
  EXPECT_EQ(renderSecond("a\nb"), "<p>a\nb</p>\n");
}

TEST(SecondEngineHtml, XhtmlClosesEmptyElements)
{
  EXPECT_EQ(renderSecond("a  \nb\n\n---\n", kAllExtensions, HOEDOWN_HTML_USE_XHTML), "<p>a<br/>\nb</p>\n\n<hr/>\n");
  EXPECT_EQ(renderSecond("![a](/i.png)", kAllExtensions, HOEDOWN_HTML_USE_XHTML), "<p><img src=\"/i.png\" alt=\"a\"/></p>\n");
}

TEST(SecondEngineHtml, ListItemsWithHardWrap)
{
  // In these cases a break is added only where no tag touches the line end. The first item gets
  // one; the second and fourth end their first line with a tag, and the third starts its next line
  // with one, so a bare line end remains. The two-space continuation indent is dropped throughout.
  const struct {
    const char *markdown;
    const char *item;
  } cases[] = {
    {"- one\n  two\n", "<li>one<br/>\ntwo</li>"},
    {"- one<br>\n  two\n", "<li>one<br>\ntwo</li>"},
    {"- one\n  <span>two</span>\n", "<li>one\n<span>two</span></li>"},
    {"- <b>one</b>\n  two\n", "<li><b>one</b>\ntwo</li>"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(renderSecond(c.markdown, kAllExtensions, kHardWrapXhtml), "<ul>\n" + std::string(c.item) + "\n</ul>\n")
      << c.markdown;
  }
}

TEST(SecondEngineHtml, NormalTextAndLinksAreEscaped)
{
  EXPECT_EQ(renderSecond("x < y & z / w"), "<p>x &lt; y &amp; z / w</p>\n");
  EXPECT_EQ(renderSecond("[a](/x?a=1&b='2' \"t<\")"), "<p><a href=\"/x?a=1&amp;b=&#x27;2&#x27;\" title=\"t&lt;\">a</a></p>\n");
}

TEST(SecondEngineHtml, TableOfContentsRendererWritesOnlyHeaders)
{
  hoedown_renderer *toc = hoedown_html_toc_renderer_new(2);
  // The note renderer installs its own entry writer in the header slot; this one shows the
  // content and the level only.
  toc->header = [](hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data) {
    hoedown_html_renderer_state *state = hoedown_html_state(data);
    // The level is tested before the counter moves, so a skipped header uses up no number: with a
    // limit of 2, the level 3 header "deep" is passed over and E still gets entry 1.
    if (level > state->toc_data.nesting_level)
      return;
    hoedown_buffer_printf(ob, "[%d:%d:", state->toc_data.header_count++, level);
    hoedown_buffer_putb(ob, content);
    hoedown_buffer_puts(ob, "]");
  };
  // Paragraph, list and fence must leave nothing behind. Inside a header the link shrinks to its
  // text c, while emphasis and highlight keep their tags.
  const std::string markdown = "# A *b* [c](/d)\n\npara\n\n- item\n\n```\ncode\n```\n\n### deep\n\n## E ==f==\n";
  EXPECT_EQ(renderWith(*toc, markdown, kAllExtensions), "[0:1:A <em>b</em> c][1:2:E <mark>f</mark>]");
  EXPECT_EQ(static_cast<hoedown_html_renderer_state *>(toc->opaque)->toc_data.header_count, 0)
    << "the document footer resets the entry counter";
  hoedown_html_renderer_free(toc);
}

TEST(SecondEngineHtml, FootnoteBackLinkGoesBeforeTheFirstParagraphEnd)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 6);
  hoedown_renderer_data data{renderer->opaque};
  hoedown_buffer *ob = hoedown_buffer_new(64);

  // The length is counted by hand and must match the literal: two paragraphs of nine bytes each,
  // line ends included.
  hoedown_buffer content = hoedown_buffer_view(reinterpret_cast<const uint8_t *>("<p>x</p>\n<p>y</p>\n"), 18);
  renderer->footnote_def(ob, &content, 3, &data);
  EXPECT_EQ(toString(ob),
            "\n<li id=\"fn3\">\n<p>x&nbsp;<a href=\"#fnref3\" rev=\"footnote\">&#8617;</a></p>\n<p>y</p>\n</li>\n");

  // Emptying the buffer lets it be used again; otherwise the first note would still stand in front
  // of the second.
  ob->size = 0;
  // Content without a paragraph end has no place for the back link, so it is written unchanged
  // inside the list item.
  content = hoedown_buffer_view(reinterpret_cast<const uint8_t *>("<pre>x</pre>\n"), 13);
  renderer->footnote_def(ob, &content, 1, &data);
  EXPECT_EQ(toString(ob), "\n<li id=\"fn1\">\n<pre>x</pre>\n</li>\n");

  hoedown_buffer_free(ob);
  hoedown_html_renderer_free(renderer);
}

TEST(SecondEngineHtml, BlockHtmlTrimsLineEndsAndSkipsEmptyText)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 6);
  hoedown_renderer_data data{renderer->opaque};
  hoedown_buffer *ob = hoedown_buffer_new(64);
  // Text made of line ends alone must add nothing, not even a separator.
  hoedown_buffer text = hoedown_buffer_view(reinterpret_cast<const uint8_t *>("\n\n"), 2);
  renderer->blockhtml(ob, &text, &data);
  EXPECT_EQ(toString(ob), "");
  // The line ends around the tag are cut and a single one is written after it. The second call
  // finds output already there and puts a blank line between the two blocks.
  text = hoedown_buffer_view(reinterpret_cast<const uint8_t *>("\n<x>\n\n"), 6);
  renderer->blockhtml(ob, &text, &data);
  renderer->blockhtml(ob, &text, &data);
  EXPECT_EQ(toString(ob), "<x>\n\n<x>\n");
  hoedown_buffer_free(ob);
  hoedown_html_renderer_free(renderer);
}

// Calls the list item writer directly so that a test can choose the start offset, which the parser
// would otherwise decide. The output is copied out before the buffer and the renderer are freed.
std::string listItemText(const std::string &content, size_t start, unsigned flags)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(flags, 6);
  hoedown_renderer_data data{renderer->opaque};
  hoedown_buffer *ob = hoedown_buffer_new(64);
  const hoedown_buffer text = hoedown_buffer_view(reinterpret_cast<const uint8_t *>(content.data()), content.size());
  hoedown_html_listitem_text(ob, &text, start, &data);
  std::string out = toString(ob);
  hoedown_buffer_free(ob);
  hoedown_html_renderer_free(renderer);
  return out;
}

TEST(SecondEngineHtml, ListItemTextWriter)
{
  // Offset 3 skips the three bytes of the task marker and keeps the space behind it; the line ends
  // at the end are cut.
  EXPECT_EQ(listItemText("[ ] a\nb\n\n", 3, 0), " a\nb");
  // A start equal to the size leaves nothing to write, and the result is empty.
  EXPECT_EQ(listItemText("abc", 3, kHardWrapXhtml), "");
  EXPECT_EQ(listItemText("\n\n", 0, kHardWrapXhtml), "");
  // A run of three line ends shrinks to a single break, and the last line end gets none.
  EXPECT_EQ(listItemText("a\n\n\nb\n", 0, HOEDOWN_HTML_HARD_WRAP), "a<br>\nb");
  EXPECT_EQ(listItemText("<p>a</p>\n<p>b</p>\n", 0, HOEDOWN_HTML_HARD_WRAP), "<p>a</p>\n<p>b</p>");
  EXPECT_EQ(listItemText("a</li>\nb", 0, HOEDOWN_HTML_HARD_WRAP), "a</li>\nb");
}

TEST(SecondEngineHtml, RefusingOrEmptySpanSlotsKeepTheSourceText)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 6);
  // Returning 0 refuses the element. The parser then keeps the source with its delimiters, as it
  // does for the null codespan slot, while strong still works because its slot is untouched.
  renderer->emphasis = [](hoedown_buffer *, const hoedown_buffer *, const hoedown_renderer_data *) { return 0; };
  renderer->codespan = nullptr;
  renderer->normal_text = nullptr;
  EXPECT_EQ(renderWith(*renderer, "*a* **b** `c` <d>", kAllExtensions), "<p>*a* <strong>b</strong> `c` <d></p>\n");
  hoedown_html_renderer_free(renderer);
}

TEST(SecondEngineHtml, EmptyBlockSlotsSkipTheElement)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 6);
  // Unlike a refused span, a block with a null slot loses its text: "para" and the quote vanish.
  // The header then comes first in the output, with no blank line before it.
  renderer->paragraph = nullptr;
  renderer->blockquote = nullptr;
  EXPECT_EQ(renderWith(*renderer, "para\n\n> quote\n\n# H\n", kAllExtensions), "<h1>H</h1>\n");
  hoedown_html_renderer_free(renderer);
}

TEST(SecondEngineHtml, DocumentHeaderAndFooterFrameTheOutput)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 6);
  renderer->doc_header = [](hoedown_buffer *ob, int, const hoedown_renderer_data *) { hoedown_buffer_puts(ob, "<body>"); };
  renderer->doc_footer = [](hoedown_buffer *ob, int, const hoedown_renderer_data *) { hoedown_buffer_puts(ob, "</body>"); };
  // The paragraph begins on a new line because the header callback has already written something.
  // The empty document has no block to ask for that line end, so the two frame strings touch.
  EXPECT_EQ(renderWith(*renderer, "a", kAllExtensions), "<body>\n<p>a</p>\n</body>");
  EXPECT_EQ(renderWith(*renderer, "", kAllExtensions), "<body></body>");
  hoedown_html_renderer_free(renderer);
}

} // namespace
