#pragma once

// The HTML render callbacks of the second engine, the table-of-contents renderer over the same
// parse, and the list-item writers and small helpers that the note callbacks reuse.

#include "markdown/second_engine/document.h"

#include <cstddef>
#include <string_view>

enum hoedown_html_flags : unsigned {
  HOEDOWN_HTML_HARD_WRAP = 1u << 2,      // single line ends in paragraphs and list items become line breaks
  HOEDOWN_HTML_USE_XHTML = 1u << 3,      // "<br/>", "<hr/>", "/>"
  HOEDOWN_HTML_USE_TASK_LIST = 1u << 4,  // task list items (note callbacks)
  HOEDOWN_HTML_LINE_NUMBERS = 1u << 5,   // line numbers on code blocks (note callbacks)
  // Found bits, set by callbacks during a render and read afterwards.
  HOEDOWN_HTML_FOUND_LATEX = 1u << 6,
  HOEDOWN_HTML_FOUND_CODE_BLOCK = 1u << 7,
  HOEDOWN_HTML_FOUND_SEQUENCE_FLOW = 1u << 8,
  HOEDOWN_HTML_FOUND_MERMAID = 1u << 9,
  HOEDOWN_HTML_FOUND_PLANTUML = 1u << 10,
  HOEDOWN_HTML_FOUND_ECHARTS = 1u << 11,
  HOEDOWN_HTML_FOUND_GRAPHVIZ = 1u << 12,
};

struct hoedown_html_renderer_state {
  void *opaque = nullptr;

  struct {
    int header_count = 0;  // entries written so far
    int current_level = 0; // open list levels
    int level_offset = 0;
    int nesting_level = 0; // headers deeper than this get no entry
  } toc_data;

  unsigned flags = 0;

  // Extra attributes for links; not set on any path of this program.
  void (*link_attributes)(hoedown_buffer *ob, const hoedown_buffer *url, const hoedown_renderer_data *data) = nullptr;
};

// A renderer filled with the HTML callbacks; its first slot points at a new state holding `flags`.
hoedown_renderer *hoedown_html_renderer_new(unsigned flags, int nesting_level);
// A renderer that writes only the table of contents (its header slot is left for the caller).
hoedown_renderer *hoedown_html_toc_renderer_new(int nesting_level);
void hoedown_html_renderer_free(hoedown_renderer *renderer);

// Writes a list item's content from `start` on, its trailing line ends dropped; with hard wrap
// the lines are joined by "<br>" except around lines that are or end in markup.
void hoedown_html_listitem_text(hoedown_buffer *ob, const hoedown_buffer *content, size_t start, const hoedown_renderer_data *data);

// The state behind a renderer's callbacks.
inline hoedown_html_renderer_state *hoedown_html_state(const hoedown_renderer_data *data)
{
  return static_cast<hoedown_html_renderer_state *>(data->opaque);
}

// Whether the renderer writes XHTML ("<br/>", "<hr/>", "/>").
inline bool hoedown_html_uses_xhtml(const hoedown_renderer_data *data)
{
  return hoedown_html_state(data)->flags & HOEDOWN_HTML_USE_XHTML;
}

// Whether a buffer is missing or holds nothing.
inline bool hoedown_html_is_empty(const hoedown_buffer *buffer)
{
  return !buffer || buffer->size == 0;
}

// A buffer's bytes as text; empty for a missing buffer.
inline std::string_view hoedown_html_view(const hoedown_buffer *buffer)
{
  return hoedown_html_is_empty(buffer) ? std::string_view()
                                       : std::string_view(reinterpret_cast<const char *>(buffer->data), buffer->size);
}

// Block elements start on a line of their own.
inline void hoedown_html_newline_before_block(hoedown_buffer *ob)
{
  if (ob->size)
    hoedown_buffer_putc(ob, '\n');
}

// A plain list item: the item's text inside "<li>" and "</li>".
inline void hoedown_html_listitem(hoedown_buffer *ob, const hoedown_buffer *content, unsigned, const hoedown_renderer_data *data)
{
  hoedown_buffer_puts(ob, "<li>");
  hoedown_html_listitem_text(ob, content, 0, data);
  hoedown_buffer_puts(ob, "</li>\n");
}
