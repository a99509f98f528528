/*
 * Turns parsed Markdown elements into HTML text through render callbacks that append to an output
 * buffer. Two constructors fill a renderer with these callbacks, one for the full document and one
 * for a table of contents, and attach a heap-allocated state that the callbacks read back for
 * flags and heading counters. Content handed to the block and emphasis callbacks is copied as it
 * stands, while plain text, code and attribute values are escaped on the way out. Span callbacks
 * answer 1 once they have written something and 0 when they decline empty input.
 */
#include "markdown/second_engine/html.h"

#include "markdown/second_engine/escape.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// A missing buffer counts as empty text, so callers can pass an optional language, alt text or
// code body without testing it first.
void putEscapedHtml(hoedown_buffer *ob, const hoedown_buffer *text)
{
  if (text)
    hoedown_escape_html(ob, text->data, text->size);
}

void putEscapedHref(hoedown_buffer *ob, const hoedown_buffer *text)
{
  if (text)
    hoedown_escape_href(ob, text->data, text->size);
}

// The view shares the caller's bytes and copies nothing, so it must not outlive them. The cast is
// needed because buffers hold uint8_t while string_view wants char.
std::string_view viewOf(const uint8_t *data, size_t size)
{
  return {reinterpret_cast<const char *>(data), size};
}

/* Blocks */

void renderBlockcode(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_buffer *lang, const hoedown_renderer_data *)
{
  hoedown_html_newline_before_block(ob);
  // A null language and an empty one both give a bare code element, so no class that stops at
  // "language-" is ever written.
  if (lang && lang->size) {
    hoedown_buffer_puts(ob, "<pre><code class=\"language-");
    putEscapedHtml(ob, lang);
    hoedown_buffer_puts(ob, "\">");
  } else {
    hoedown_buffer_puts(ob, "<pre><code>");
  }
  putEscapedHtml(ob, text);
  hoedown_buffer_puts(ob, "</code></pre>\n");
}

void renderBlockquote(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<blockquote>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</blockquote>\n");
}

void renderHeader(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data)
{
  hoedown_html_renderer_state *state = hoedown_html_state(data);
  hoedown_html_newline_before_block(ob);
  // Only headings within the nesting limit move the counter: with nesting_level 2, levels 1 and 2
  // are counted and level 3 is rendered but leaves the count alone.
  if (level <= state->toc_data.nesting_level)
    ++state->toc_data.header_count;
  hoedown_buffer_printf(ob, "<h%d>", level);
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_printf(ob, "</h%d>\n", level);
}

void renderHrule(hoedown_buffer *ob, const hoedown_renderer_data *data)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "<hr/>\n" : "<hr>\n");
}

void renderList(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *)
{
  const bool ordered = flags & HOEDOWN_LIST_ORDERED;
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, ordered ? "<ol>\n" : "<ul>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, ordered ? "</ol>\n" : "</ul>\n");
}

// Content that is empty or only whitespace writes nothing, not even the separating line end,
// because both checks come before the first write. Leading whitespace is skipped and i stays at
// the first visible byte for both branches below.
void renderParagraph(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data)
{
  if (hoedown_html_is_empty(content))
    return;
  size_t i = 0;
  // The bytes are uint8_t, so the value passed to isspace is never negative, which that function
  // requires.
  while (i < content->size && std::isspace(content->data[i]))
    ++i;
  if (i == content->size)
    return;

  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<p>");
  // Each pass copies one line without its line end and then writes a break. For "a\nb\n" the first
  // pass writes "a" and a break and moves i to 2; the second writes "b", finds i + 1 equal to the
  // size 4 and stops, so no break stands before the closing tag.
  if (hoedown_html_state(data)->flags & HOEDOWN_HTML_HARD_WRAP) {
    while (i < content->size) {
      const size_t org = i;
      while (i < content->size && content->data[i] != '\n')
        ++i;
      if (i > org)
        hoedown_buffer_put(ob, content->data + org, i - org);
      // A line end that is the content's last character stays a plain line end (none written).
      if (i + 1 >= content->size)
        break;
      hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "<br/>\n" : "<br>\n");
      ++i;
    }
  } else {
    hoedown_buffer_put(ob, content->data + i, content->size - i);
  }
  hoedown_buffer_puts(ob, "</p>\n");
}

void renderTable(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<table>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</table>\n");
}

void renderTableHeader(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<thead>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</thead>\n");
}

void renderTableBody(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<tbody>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</tbody>\n");
}

// Rows and cells do not ask for a line end first, unlike the table and its sections. Each one ends
// with its own, so the next already starts on a fresh line.
void renderTableRow(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  hoedown_buffer_puts(ob, "<tr>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</tr>\n");
}

void renderTableCell(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *)
{
  const bool header = flags & HOEDOWN_TABLE_HEADER;
  hoedown_buffer_puts(ob, header ? "<th" : "<td");
  // The opening tag is still unclosed here, and every case has to supply the ">" itself. A centred
  // header cell becomes <th style="text-align: center">, and a cell without alignment takes the
  // default and gets the bare ">".
  switch (flags & HOEDOWN_TABLE_ALIGNMASK) {
  case HOEDOWN_TABLE_ALIGN_CENTER: hoedown_buffer_puts(ob, " style=\"text-align: center\">"); break;
  case HOEDOWN_TABLE_ALIGN_LEFT: hoedown_buffer_puts(ob, " style=\"text-align: left\">"); break;
  case HOEDOWN_TABLE_ALIGN_RIGHT: hoedown_buffer_puts(ob, " style=\"text-align: right\">"); break;
  default: hoedown_buffer_puts(ob, ">");
  }
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, header ? "</th>\n" : "</td>\n");
}

void renderFootnotes(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data)
{
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_puts(ob, "<div class=\"footnotes\">\n");
  hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "<hr/>\n" : "<hr>\n");
  hoedown_buffer_puts(ob, "<ol>\n");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "\n</ol>\n</div>\n");
}

// The id "fn" plus number is the target of the link that renderFootnoteRef writes, and the back
// link here points at that reference's "fnref" id. Both sides must keep the same naming or the
// jumps break in one direction.
void renderFootnoteDef(hoedown_buffer *ob, const hoedown_buffer *content, unsigned num, const hoedown_renderer_data *)
{
  hoedown_buffer_printf(ob, "\n<li id=\"fn%u\">\n", num);
  // The back link goes inside the first paragraph, before its "</p>".
  const std::string_view text = hoedown_html_view(content);
  const size_t close = text.find("</p>");
  // For "<p>Note</p>\n" the match is at 7: seven bytes go out, then the link, then the remaining
  // five. A missing content buffer gives an empty view and so no match, which keeps content from
  // being dereferenced in this branch.
  if (close != std::string_view::npos) {
    hoedown_buffer_put(ob, content->data, close);
    hoedown_buffer_printf(ob, "&nbsp;<a href=\"#fnref%u\" rev=\"footnote\">&#8617;</a>", num);
    hoedown_buffer_put(ob, content->data + close, content->size - close);
  } else {
    hoedown_buffer_putb(ob, content);
  }
  hoedown_buffer_puts(ob, "</li>\n");
}

// Strips line ends from both ends and copies the rest unescaped. Only '\n' is trimmed, so
// indentation before the first tag survives. A block made up of nothing but line ends writes
// nothing.
void renderBlockhtml(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *)
{
  if (!text)
    return;
  size_t org = 0;
  size_t size = text->size;
  while (org < size && text->data[org] == '\n')
    ++org;
  // The end stops at org, so the subtraction below cannot wrap. For "\n\n<div>\n" org is 2 and
  // size drops from 8 to 7, leaving the five bytes of the tag.
  while (size > org && text->data[size - 1] == '\n')
    --size;
  if (org >= size)
    return;
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_put(ob, text->data + org, size - org);
  hoedown_buffer_putc(ob, '\n');
}

/* Spans */

int renderAutolink(hoedown_buffer *ob, const hoedown_buffer *link, hoedown_autolink_type type, const hoedown_renderer_data *)
{
  // Declining has to come before the first write, since nothing here takes back text already in
  // the buffer.
  if (hoedown_html_is_empty(link))
    return 0;
  hoedown_buffer_puts(ob, "<a href=\"");
  if (type == HOEDOWN_AUTOLINK_EMAIL)
    hoedown_buffer_puts(ob, "mailto:");
  putEscapedHref(ob, link);
  hoedown_buffer_puts(ob, "\">");
  // The visible text leaves out a "mailto:" the address was written with.
  if (hoedown_buffer_prefix(link, "mailto:") == 0)
    hoedown_escape_html(ob, link->data + 7, link->size - 7);
  else
    putEscapedHtml(ob, link);
  hoedown_buffer_puts(ob, "</a>");
  return 1;
}

int renderCodespan(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *)
{
  hoedown_buffer_puts(ob, "<code>");
  putEscapedHtml(ob, text);
  hoedown_buffer_puts(ob, "</code>");
  return 1;
}

// Shared body of the emphasis-like spans. Empty content returns 0 with the buffer untouched, so no
// empty tag pair appears. The open and close strings are written verbatim, so they must be
// complete tags, and nested ones must close in reverse order as renderTripleEmphasis does.
int wrapContent(hoedown_buffer *ob, const hoedown_buffer *content, const char *open, const char *close)
{
  if (hoedown_html_is_empty(content))
    return 0;
  hoedown_buffer_puts(ob, open);
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, close);
  return 1;
}

int renderDoubleEmphasis(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<strong>", "</strong>");
}

int renderEmphasis(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<em>", "</em>");
}

int renderUnderline(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<u>", "</u>");
}

int renderHighlight(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<mark>", "</mark>");
}

int renderTripleEmphasis(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<strong><em>", "</em></strong>");
}

int renderStrikethrough(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<del>", "</del>");
}

int renderSuperscript(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  return wrapContent(ob, content, "<sup>", "</sup>");
}

int renderImage(hoedown_buffer *ob, const hoedown_buffer *link, const hoedown_buffer *title, const hoedown_buffer *alt,
                const hoedown_renderer_data *data)
{
  if (hoedown_html_is_empty(link))
    return 0;
  // The quote that ends each attribute value is carried by the string written after it. Without a
  // title the quote after alt comes from the final "\">" or "\"/>"; with one, the title string
  // closes alt first and the final string closes title. Reordering these writes unbalances the
  // quotes.
  hoedown_buffer_puts(ob, "<img src=\"");
  putEscapedHref(ob, link);
  hoedown_buffer_puts(ob, "\" alt=\"");
  putEscapedHtml(ob, alt);
  if (title && title->size) {
    hoedown_buffer_puts(ob, "\" title=\"");
    putEscapedHtml(ob, title);
  }
  hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "\"/>" : "\">");
  return 1;
}

int renderLinebreak(hoedown_buffer *ob, const hoedown_renderer_data *data)
{
  hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "<br/>\n" : "<br>\n");
  return 1;
}

int renderLink(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_buffer *link, const hoedown_buffer *title,
               const hoedown_renderer_data *data)
{
  hoedown_buffer_puts(ob, "<a href=\"");
  putEscapedHref(ob, link);
  if (title) {
    hoedown_buffer_puts(ob, "\" title=\"");
    putEscapedHtml(ob, title);
  }
  hoedown_html_renderer_state *state = hoedown_html_state(data);
  // With a callback set, the open attribute's quote is closed first and ">" is written afterwards,
  // so the callback adds its text inside the tag and must begin with its own space.
  if (state->link_attributes) {
    hoedown_buffer_putc(ob, '"');
    state->link_attributes(ob, link, data);
    hoedown_buffer_putc(ob, '>');
  } else {
    hoedown_buffer_puts(ob, "\">");
  }
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</a>");
  return 1;
}

// The number serves three times: as this reference's own id, as the target of the link and as the
// visible label. Number 3 gives id "fnref3", a link to "#fn3" and the text 3.
int renderFootnoteRef(hoedown_buffer *ob, unsigned num, const hoedown_renderer_data *)
{
  hoedown_buffer_printf(ob, "<sup id=\"fnref%u\"><a href=\"#fn%u\" rel=\"footnote\">%u</a></sup>", num, num, num);
  return 1;
}

int renderMath(hoedown_buffer *ob, const hoedown_buffer *text, int displaymode, const hoedown_renderer_data *)
{
  if (displaymode) {
    hoedown_buffer_puts(ob, "\\[");
    putEscapedHtml(ob, text);
    hoedown_buffer_puts(ob, "\\]");
  } else {
    hoedown_buffer_puts(ob, "\\(");
    hoedown_buffer_putb(ob, text);
    hoedown_buffer_puts(ob, "\\)");
  }
  return 1;
}

int renderRawHtml(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *)
{
  hoedown_buffer_putb(ob, text);
  return 1;
}

void renderNormalText(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *)
{
  putEscapedHtml(ob, text);
}

/* Table of contents */

int renderTocLink(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_buffer *, const hoedown_buffer *,
                  const hoedown_renderer_data *)
{
  hoedown_buffer_putb(ob, content);
  return 1;
}

// Closes the lists still open when the document ends, one item and one list per level: a
// current_level of 2 writes the closing pair twice and ends at 0. The heading counter restarts
// too, so the same renderer can be used for another document. An inline render returns early and
// leaves both values alone.
void renderTocFinalize(hoedown_buffer *ob, int inline_render, const hoedown_renderer_data *data)
{
  if (inline_render)
    return;
  hoedown_html_renderer_state *state = hoedown_html_state(data);
  while (state->toc_data.current_level > 0) {
    hoedown_buffer_puts(ob, "</li>\n</ul>\n");
    --state->toc_data.current_level;
  }
  state->toc_data.header_count = 0;
}

// Allocates the renderer together with its state. Both belong to the caller and must be released
// through hoedown_html_renderer_free, which knows the state's real type.
hoedown_renderer *newRenderer(unsigned flags, int nesting_level)
{
  auto *state = new hoedown_html_renderer_state;
  state->flags = flags;
  state->toc_data.nesting_level = nesting_level;
  auto *renderer = new hoedown_renderer;
  renderer->opaque = state;
  return renderer;
}

} // namespace

// The flags are fixed in the state here but read at render time by the callbacks, so one set of
// functions serves both HTML and XHTML output.
hoedown_renderer *hoedown_html_renderer_new(unsigned flags, int nesting_level)
{
  hoedown_renderer *renderer = newRenderer(flags, nesting_level);
  renderer->blockcode = renderBlockcode;
  renderer->blockquote = renderBlockquote;
  renderer->header = renderHeader;
  renderer->hrule = renderHrule;
  renderer->list = renderList;
  renderer->listitem = hoedown_html_listitem;
  renderer->paragraph = renderParagraph;
  renderer->table = renderTable;
  renderer->table_header = renderTableHeader;
  renderer->table_body = renderTableBody;
  renderer->table_row = renderTableRow;
  renderer->table_cell = renderTableCell;
  renderer->footnotes = renderFootnotes;
  renderer->footnote_def = renderFootnoteDef;
  renderer->blockhtml = renderBlockhtml;

  renderer->autolink = renderAutolink;
  renderer->codespan = renderCodespan;
  renderer->double_emphasis = renderDoubleEmphasis;
  renderer->emphasis = renderEmphasis;
  renderer->underline = renderUnderline;
  renderer->highlight = renderHighlight;
  renderer->image = renderImage;
  renderer->linebreak = renderLinebreak;
  renderer->link = renderLink;
  renderer->triple_emphasis = renderTripleEmphasis;
  renderer->strikethrough = renderStrikethrough;
  renderer->superscript = renderSuperscript;
  renderer->footnote_ref = renderFootnoteRef;
  renderer->math = renderMath;
  renderer->raw_html = renderRawHtml;

  renderer->normal_text = renderNormalText;
  return renderer;
}

// Registers inline callbacks and the footer, so headings keep their emphasis and code formatting
// but no block output is set up here. Flags are 0, which means no hard wrap and no XHTML forms.
hoedown_renderer *hoedown_html_toc_renderer_new(int nesting_level)
{
  hoedown_renderer *renderer = newRenderer(0, nesting_level);
  renderer->codespan = renderCodespan;
  renderer->double_emphasis = renderDoubleEmphasis;
  renderer->emphasis = renderEmphasis;
  renderer->underline = renderUnderline;
  renderer->highlight = renderHighlight;
  renderer->link = renderTocLink;
  renderer->triple_emphasis = renderTripleEmphasis;
  renderer->strikethrough = renderStrikethrough;
  renderer->superscript = renderSuperscript;
  renderer->normal_text = renderNormalText;
  renderer->doc_footer = renderTocFinalize;
  return renderer;
}

// Accepts null. The state goes first because its pointer is read from the renderer, and the cast
// is required since deleting through a void pointer is undefined. The state's own opaque pointer
// is not released here.
void hoedown_html_renderer_free(hoedown_renderer *renderer)
{
  if (!renderer)
    return;
  delete static_cast<hoedown_html_renderer_state *>(renderer->opaque);
  delete renderer;
}

void hoedown_html_listitem_text(hoedown_buffer *ob, const hoedown_buffer *content, size_t start, const hoedown_renderer_data *data)
{
  // Besides skipping missing content, this keeps the subtraction below from wrapping when start
  // lies past the end.
  if (!content || start >= content->size)
    return;
  const uint8_t *text = content->data + start;
  size_t size = content->size - start;
  while (size && text[size - 1] == '\n')
    --size;
  if (!size)
    return;

  if (!(hoedown_html_state(data)->flags & HOEDOWN_HTML_HARD_WRAP)) {
    hoedown_buffer_put(ob, text, size);
    return;
  }

  const char *lineBreak = hoedown_html_uses_xhtml(data) ? "<br/>\n" : "<br>\n";
  bool first = true;
  // Remembers whether the line just written already got its plain separator, so the next line adds
  // neither a break nor a second line end.
  bool previousEndsInMarkup = false;
  size_t i = 0;
  // With hard wrap, "a\nb" gives "a", a break and "b". For "a\n<ul>\n<li>x</li>\n</ul>" the line
  // "<ul>" starts with '<' and gets a plain line end, and each later line end is written by the
  // markup line before it, so the nested list comes out unchanged.
  while (i < size) {
    while (i < size && text[i] == '\n')
      ++i; // runs of line ends are one separation; blank lines drop out
    if (i >= size)
      break;
    const size_t lineStart = i;
    while (i < size && text[i] != '\n')
      ++i;
    const std::string_view line = viewOf(text + lineStart, i - lineStart);
    // front() is valid because the skip above leaves lineStart on a byte that is not a line end,
    // so the line holds at least one byte.
    if (!first && !previousEndsInMarkup)
      hoedown_buffer_puts(ob, line.front() == '<' ? "\n" : lineBreak);
    hoedown_buffer_put(ob, text + lineStart, line.size());
    previousEndsInMarkup = line.ends_with("<br>") || line.ends_with("<br/>") || line.ends_with("</li>") || line.front() == '<';
    if (previousEndsInMarkup && i < size) {
      // Only written when another line follows, so nothing trails the last line.
      size_t next = i;
      while (next < size && text[next] == '\n')
        ++next;
      if (next < size)
        hoedown_buffer_putc(ob, '\n');
    }
    first = false;
  }
}
