/*
 * Checks the callbacks that hoedown_evernote_install and hoedown_evernote_install_toc put into a
 * stock renderer. Nearly all tests go through renderNote or renderToc, which create the renderer,
 * install the callbacks, render and free it. Inputs that are awkward to reach from Markdown, such
 * as null content, are passed to the callbacks directly. Besides the HTML, the tests look at the
 * renderer's state, where callbacks leave bits for the kinds of code block they met and a count of
 * the headers.
 */
#include "markdown/second_engine/evernote.h"

#include "markdown/second_engine/SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::kAllExtensions;
using velto::test::renderWith;
using velto::test::toString;

namespace {

// The task list bit enables the checkboxes, and the XHTML bit decides how elements without content
// end, so most expected strings below depend on both.
constexpr unsigned kNoteFlags = HOEDOWN_HTML_USE_XHTML | HOEDOWN_HTML_USE_TASK_LIST;

// The result of one render: the HTML and the renderer's flags as they stand afterwards, including
// bits that were set on the way.
struct NoteRender {
  std::string html;
  unsigned flags = 0;
};

NoteRender renderNote(const std::string &markdown, unsigned htmlFlags = kNoteFlags)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(htmlFlags, 6);
  // Must follow the creation, which fills the slots with the stock callbacks, and come before
  // rendering.
  hoedown_evernote_install(renderer);
  NoteRender result;
  result.html = renderWith(*renderer, markdown, kAllExtensions);
  // Read after rendering, when the found bits have been added, and before the renderer that owns
  // the state is freed.
  result.flags = static_cast<hoedown_html_renderer_state *>(renderer->opaque)->flags;
  hoedown_html_renderer_free(renderer);
  return result;
}

// Headers deeper than the nesting level are left out; the default of 6 lets all header levels
// through.
std::string renderToc(const std::string &markdown, int nestingLevel = 6)
{
  hoedown_renderer *renderer = hoedown_html_toc_renderer_new(nestingLevel);
  hoedown_evernote_install_toc(renderer);
  std::string html = renderWith(*renderer, markdown, kAllExtensions);
  hoedown_html_renderer_free(renderer);
  return html;
}

// Builds the expected indentation of a code line, one marker for each leading space.
std::string markers(int count)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += HOEDOWN_EVERNOTE_SPACE_INDENT;
  return text;
}

hoedown_buffer view(std::string_view text)
{
  return hoedown_buffer_view(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

const std::string kUnchecked = "<input disabled=\"disabled\" type=\"checkbox\" />";
const std::string kChecked = "<input disabled=\"disabled\" type=\"checkbox\" checked />";

TEST(EvernoteCallbacks, TaskListItems)
{
  // The list column is what stands between the list tags. A marker counts only with a lower-case x
  // or a space inside and with the flag set; otherwise it stays as text. The blank line in the
  // last row makes both items hold paragraphs, and the checkbox then goes inside the paragraph
  // rather than before it.
  const struct {
    const char *intent;
    const char *markdown;
    unsigned flags;
    std::string list;
  } cases[] = {
    {"open task", "- [ ] a\n", kNoteFlags, "<li class=\"task-list-item\">" + kUnchecked + " a</li>\n"},
    {"done task", "- [x] a\n", kNoteFlags, "<li class=\"task-list-item\">" + kChecked + " a</li>\n"},
    {"upper-case X is plain text", "- [X] a\n", kNoteFlags, "<li>[X] a</li>\n"},
    {"without the task-list flag", "- [ ] a\n", HOEDOWN_HTML_USE_XHTML, "<li>[ ] a</li>\n"},
    {"without XHTML", "- [x] a\n", HOEDOWN_HTML_USE_TASK_LIST,
     "<li class=\"task-list-item\"><input disabled=\"disabled\" type=\"checkbox\" checked> a</li>\n"},
    {"too short for a marker", "- [ ]\n", kNoteFlags, "<li class=\"task-list-item\">" + kUnchecked + "</li>\n"},
    {"block items keep their paragraph", "- [ ] a\n\n- [x] b\n", kNoteFlags,
     "<li class=\"task-list-item\"><p>" + kUnchecked + " a</p></li>\n<li class=\"task-list-item\"><p>" + kChecked
       + " b</p></li>\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(renderNote(c.markdown, c.flags).html, "<ul>\n" + c.list + "</ul>\n") << c.intent;
}

TEST(EvernoteCallbacks, ListItemWithoutContentIsStillBalanced)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(kNoteFlags, 6);
  const hoedown_renderer_data data{renderer->opaque};
  hoedown_buffer *ob = hoedown_buffer_new(64);
  // Calls the callback directly with null content; both tags must still be written, or the list
  // around it would be broken.
  hoedown_evernote_listitem(ob, nullptr, 0, &data);
  EXPECT_EQ(toString(ob), "<li></li>\n");
  hoedown_buffer_free(ob);
  hoedown_html_renderer_free(renderer);
}

TEST(EvernoteCallbacks, HeadersCarryInlineStylesAndNoId)
{
  const std::string h1 = hoedown_evernote_style("h1");
  const std::string h3 = hoedown_evernote_style("h3");
  // The styles come from the same function the renderer uses, so this checks only the structure
  // around them; their exact text is compared further down.
  EXPECT_EQ(renderNote("# Title\n\n### Sub\n").html,
            "<h1 style=\"" + h1 + "\">Title</h1>\n\n<h3 style=\"" + h3 + "\">Sub</h3>\n");
  // With these extensions a header needs no space after its number sign.
  EXPECT_EQ(renderNote("#Tight").html, "<h1 style=\"" + h1 + "\">Tight</h1>\n");

  const std::string font = "font-family: 'PT Sans','SF UI Display', '.PingFang SC','PingFang SC', 'Neue Haas Grotesk "
                           "Text Pro', 'Arial Nova', 'Segoe UI', 'Microsoft YaHei', 'Microsoft JhengHei', 'Helvetica "
                           "Neue', 'Source Han Sans SC', 'Noto Sans CJK SC', 'Source Han Sans CN', 'Noto Sans SC', "
                           "'Source Han Sans TC', 'Noto Sans CJK TC', 'Hiragino Sans GB', sans-serif;text-rendering:"
                           "optimizelegibility;margin-bottom:1em;font-weight:bold; line-height: 1.3em;";
  const std::string underline = "position:relative;padding-top:1em;padding-bottom:0.2em;margin-bottom:1em;"
                                "background:url('data:image/png;base64,"
                                + std::string(hoedown_evernote_dotted_line_png_base64()) + "') bottom left repeat-x;";
  EXPECT_EQ(h1, font + " " + underline + " font-size: 1.6em;");
  // The smaller top padding follows the shared underline part, which sets the same property to
  // 1em. In CSS the later declaration wins, so the order of the pieces matters.
  EXPECT_EQ(hoedown_evernote_style("h2"), font + " " + underline + " padding-top:0.8em;font-size: 1.4em;");
  EXPECT_EQ(h3, font + " font-size: 1.2em;");
  EXPECT_EQ(hoedown_evernote_style("h4"), font + " font-size: 1.1em;");
  EXPECT_EQ(hoedown_evernote_style("h5"), font + " font-size: 1.0em;");
  EXPECT_EQ(hoedown_evernote_style("h6"), font + " font-size: 0.9em;");
  // The image style is a single space and not an empty string, while an unknown name such as h7
  // gives an empty one.
  EXPECT_EQ(hoedown_evernote_style("img"), " ");
  EXPECT_EQ(hoedown_evernote_style("h7"), "");
}

TEST(EvernoteCallbacks, HeadersCountTableOfContentsEntriesUpToTheNestingLevel)
{
  // With a limit of 2 the third header is rendered but not counted. The count can be read after
  // the run because this renderer, unlike the one for the table of contents, does not reset it at
  // the end.
  hoedown_renderer *renderer = hoedown_html_renderer_new(kNoteFlags, 2);
  hoedown_evernote_install(renderer);
  renderWith(*renderer, "# a\n\n## b\n\n### c\n", kAllExtensions);
  EXPECT_EQ(static_cast<hoedown_html_renderer_state *>(renderer->opaque)->toc_data.header_count, 2);
  hoedown_html_renderer_free(renderer);
}

TEST(EvernoteCallbacks, CodeIndentationBecomesMarkers)
{
  // The parser expands the tab to four spaces; the final line end leaves an empty last line.
  const NoteRender python = renderNote("```python\n\tx = 1\n```\n");
  EXPECT_EQ(python.html, "<pre><code class=\"language-python\">" + markers(4) + "x = 1\n\n</code></pre>\n");
  EXPECT_TRUE(python.flags & HOEDOWN_HTML_FOUND_CODE_BLOCK);

  // The block parser removes the four spaces that make this a code block, so the second line has
  // two of its six left and gets two markers. A block without a language is labelled as text.
  EXPECT_EQ(renderNote("    a\n      b\n").html,
            "<pre><code class=\"language-text\">a\n" + markers(2) + "b\n\n</code></pre>\n");
  // The line number flag changes only the class of the outer element.
  EXPECT_EQ(renderNote("```\n x\n```\n", kNoteFlags | HOEDOWN_HTML_LINE_NUMBERS).html,
            "<pre class=\"line-numbers\"><code class=\"language-text\">" + markers(1) + "x\n\n</code></pre>\n");
  // An empty block gets no extra line end, unlike the blocks above; the short name js is still
  // replaced by the full one.
  EXPECT_EQ(renderNote("```js\n```\n").html, "<pre><code class=\"language-javascript\"></code></pre>\n");
}

TEST(EvernoteCallbacks, CodeUsesTheNamedEntitiesOfTheSpecialSet)
{
  // The dash, the euro sign, the ligature and the opening quote come out as named entities. The
  // accented letter and the ellipsis are not in the set and pass through as their UTF-8 bytes.
  const std::string code = "\"&'<> \xE2\x80\x94 \xE2\x82\xAC \xC5\x92 \xE2\x80\x9C \xC3\xA9 \xE2\x80\xA6";
  EXPECT_EQ(renderNote("```\n" + code + "\n```\n").html,
            "<pre><code class=\"language-text\">&quot;&amp;&apos;&lt;&gt; &mdash; &euro; &OElig; &ldquo; "
            "\xC3\xA9 \xE2\x80\xA6\n\n</code></pre>\n");
}

TEST(EvernoteCallbacks, CodeLanguagesAndCharts)
{
  // The info string is matched without regard to case, and known short names are replaced by the
  // full language name. Other names, such as rust, are used as they are. The last row shows that
  // flow is matched as a whole word: flowchart sets no chart bit.
  const struct {
    const char *info;
    const char *language;
    unsigned found;
  } cases[] = {
    {"Python", "python", 0},
    {"c++", "cpp", 0},
    {"coffee", "coffeescript", 0},
    {"coffee-script", "coffeescript", 0},
    {"cs", "csharp", 0},
    {"HTML", "markup", 0},
    {"jl", "julia", 0},
    {"json", "javascript", 0},
    {"Obj-C", "objectivec", 0},
    {"objective-c", "objectivec", 0},
    {"objc", "objectivec", 0},
    {"py", "python", 0},
    {"rb", "ruby", 0},
    {"sh", "bash", 0},
    {"xml", "markup", 0},
    {"rust", "rust", 0},
    {"sequence", "sequence", HOEDOWN_HTML_FOUND_SEQUENCE_FLOW},
    {"flow", "flow", HOEDOWN_HTML_FOUND_SEQUENCE_FLOW},
    {"Mermaid", "mermaid", HOEDOWN_HTML_FOUND_MERMAID},
    {"plantuml", "plantuml", HOEDOWN_HTML_FOUND_PLANTUML},
    {"echarts", "echarts", HOEDOWN_HTML_FOUND_ECHARTS},
    {"dot", "dot", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"neato", "neato", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"fdp", "fdp", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"sfdp", "sfdp", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"twopi", "twopi", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"circo", "circo", HOEDOWN_HTML_FOUND_GRAPHVIZ},
    {"flowchart", "flowchart", 0},
  };
  // Leaves the general code block bit out of the mask, so a row's expected value can be compared
  // exactly; that bit is checked by itself.
  constexpr unsigned kChartBits = HOEDOWN_HTML_FOUND_SEQUENCE_FLOW | HOEDOWN_HTML_FOUND_MERMAID | HOEDOWN_HTML_FOUND_PLANTUML
                                  | HOEDOWN_HTML_FOUND_ECHARTS | HOEDOWN_HTML_FOUND_GRAPHVIZ;
  for (const auto &c : cases) {
    const NoteRender note = renderNote(std::string("```") + c.info + "\nx\n```\n");
    EXPECT_NE(note.html.find(std::string("<code class=\"language-") + c.language + "\">"), std::string::npos) << c.info;
    EXPECT_EQ(note.flags & kChartBits, c.found) << c.info;
    EXPECT_TRUE(note.flags & HOEDOWN_HTML_FOUND_CODE_BLOCK) << c.info;
  }
  // The bit starts out clear, so the checks above show that rendering a block is what sets it.
  EXPECT_FALSE(renderNote("text").flags & HOEDOWN_HTML_FOUND_CODE_BLOCK);
}

TEST(EvernoteCallbacks, ChartSourcesKeepTheirIndentation)
{
  // The two leading spaces stay as spaces, and there is no additional line end after the last
  // line, unlike the marker path for ordinary code.
  const NoteRender plantuml = renderNote("```plantuml\n  a -> b\n```\n");
  EXPECT_EQ(plantuml.html, "<pre><code class=\"language-plantuml\">  a -&gt; b\n</code></pre>\n");
  EXPECT_TRUE(plantuml.flags & HOEDOWN_HTML_FOUND_PLANTUML);
  // The apostrophe becomes a numeric entity here, whereas ordinary code writes the named one, so
  // the two paths escape differently.
  EXPECT_EQ(renderNote("```echarts\n  {'a': 1}\n```\n").html,
            "<pre><code class=\"language-echarts\">  {&#39;a&#39;: 1}\n</code></pre>\n");
  // Mermaid is a chart too, but its text goes through the indentation markers.
  EXPECT_EQ(renderNote("```mermaid\n  a\n```\n").html,
            "<pre><code class=\"language-mermaid\">" + markers(2) + "a\n\n</code></pre>\n");
}

TEST(EvernoteCallbacks, ImagesWithAlignmentSuffixes)
{
  const std::string right = "display: block; float: right; margin: 0px 0px 8px 8px;";
  const std::string center = "display: block; clear:both; margin: 0 auto;";
  const std::string left = "display: block; float: left; margin: 0px 8px 8px 0px;";
  // A suffix is a dash, one lower-case letter and optional digits at the end of the alternative
  // text. In "logo-r120" the r aligns right and 120 is the width, which is written before and
  // after the alignment rules; the suffix is cut from the text. Widths up to 9000000 are accepted.
  // One more, or an unknown letter, makes the whole suffix ordinary text again. The runs of spaces
  // in the styles are part of the expected output and must match exactly.
  const struct {
    const char *intent;
    const char *markdown;
    std::string img;
  } cases[] = {
    {"no suffix", "![logo](a.png)", "<img src=\"a.png\" alt=\"logo\" style=\"  \"/>"},
    {"right with width", "![logo-r120](a.png)",
     "<img src=\"a.png\" alt=\"logo\" class=\"vl_img_right\" style=\"width:120px;" + right + "   width:120px;\"/>"},
    {"centre without width", "![logo-c](a.png)", "<img src=\"a.png\" alt=\"logo\" class=\"vl_img_center\" style=\"" + center + "   \"/>"},
    {"m is centre too", "![x-m5](a.png)",
     "<img src=\"a.png\" alt=\"x\" class=\"vl_img_center\" style=\"width:5px;" + center + "   width:5px;\"/>"},
    {"left with nothing before the dash", "![-l](a.png)", "<img src=\"a.png\" alt=\"\" class=\"vl_img_left\" style=\"" + left + "   \"/>"},
    {"width only", "![x-w50](a.png)", "<img src=\"a.png\" alt=\"x\" style=\"width:50px;   width:50px;\"/>"},
    {"largest width", "![x-w9000000](a.png)", "<img src=\"a.png\" alt=\"x\" style=\"width:9000000px;   width:9000000px;\"/>"},
    {"width too large", "![x-w9000001](a.png)", "<img src=\"a.png\" alt=\"x-w9000001\" style=\"  \"/>"},
    {"unknown letter", "![x-q1](a.png)", "<img src=\"a.png\" alt=\"x-q1\" style=\"  \"/>"},
    {"upper-case letter", "![x-R1](a.png)", "<img src=\"a.png\" alt=\"x-R1\" style=\"  \"/>"},
    {"no dash", "![xr1](a.png)", "<img src=\"a.png\" alt=\"xr1\" style=\"  \"/>"},
    {"only digits", "![123](a.png)", "<img src=\"a.png\" alt=\"123\" style=\"  \"/>"},
    {"escaped alt, title and address", "![a<b-r](my pic.png \"t&\")",
     "<img src=\"my%20pic.png\" alt=\"a&lt;b\" class=\"vl_img_right\" style=\"" + right + "   \" title=\"t&amp;\"/>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(renderNote(c.markdown).html, "<p>" + c.img + "</p>\n") << c.intent;

  // Without the XHTML flag the tag ends without a slash; the style is unchanged.
  EXPECT_EQ(renderNote("![x](a.png)", HOEDOWN_HTML_USE_TASK_LIST).html, "<p><img src=\"a.png\" alt=\"x\" style=\"  \"></p>\n");
}

TEST(EvernoteCallbacks, EmptyImageAddressAndEmptyHighlightFail)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(kNoteFlags, 6);
  const hoedown_renderer_data data{renderer->opaque};
  hoedown_buffer *ob = hoedown_buffer_new(64);
  const hoedown_buffer empty = view("");
  const hoedown_buffer alt = view("x");
  // Null and empty are tried separately because both mean that there is no address. A return of 0
  // tells the parser to keep the source text, so the callback must not have written anything by
  // then, which the size check below confirms.
  EXPECT_EQ(hoedown_evernote_image(ob, nullptr, nullptr, &alt, &data), 0);
  EXPECT_EQ(hoedown_evernote_image(ob, &empty, nullptr, &alt, &data), 0);
  EXPECT_EQ(hoedown_evernote_highlight(ob, nullptr, &data), 0);
  EXPECT_EQ(hoedown_evernote_highlight(ob, &empty, &data), 0);
  EXPECT_EQ(ob->size, 0u);
  hoedown_buffer_free(ob);
  hoedown_html_renderer_free(renderer);
}

TEST(EvernoteCallbacks, HighlightIsStrong)
{
  // These callbacks write highlighted text as strong, where the stock renderer uses a mark
  // element.
  EXPECT_EQ(renderNote("a ==b== c").html, "<p>a <strong>b</strong> c</p>\n");
}

TEST(EvernoteCallbacks, TableOfContentsEntries)
{
  // The indentation follows the header's own level, one step for each level below the first. B is
  // at level 3 and gets two steps although it directly follows a level 1 header. The numbers
  // simply count up in document order.
  EXPECT_EQ(renderToc("# A\n\n### B\n\ntext\n\n## *C*\n"),
            "<a href=\"#toc_0\">A</a><br />\n"
            "<span>&nbsp;&nbsp;</span>\n<span>&nbsp;&nbsp;</span>\n<a href=\"#toc_1\">B</a><br />\n"
            "<span>&nbsp;&nbsp;</span>\n<a href=\"#toc_2\"><em>C</em></a><br />\n");
  // B lies below the limit and uses up no number, so C becomes entry 1.
  EXPECT_EQ(renderToc("# A\n\n### B\n\n## C\n", 2),
            "<a href=\"#toc_0\">A</a><br />\n<span>&nbsp;&nbsp;</span>\n<a href=\"#toc_1\">C</a><br />\n");
  // Without headers there is no frame around the missing list either; the result is an empty
  // string.
  EXPECT_EQ(renderToc("no headers"), "");
}

} // namespace
