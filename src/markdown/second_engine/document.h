#pragma once

// The second Markdown engine's parser. It has no node tree: one streaming pass recognises blocks
// and spans and calls the renderer's callback for each, handing it buffers that already hold
// the rendered content of the inner elements.

#include "markdown/second_engine/buffer.h"

#include <cstddef>
#include <cstdint>

enum hoedown_extensions : unsigned {
  HOEDOWN_EXT_TABLES = 1u << 0,
  HOEDOWN_EXT_FENCED_CODE = 1u << 1,
  HOEDOWN_EXT_FOOTNOTES = 1u << 2,
  HOEDOWN_EXT_AUTOLINK = 1u << 3,
  HOEDOWN_EXT_STRIKETHROUGH = 1u << 4,
  HOEDOWN_EXT_UNDERLINE = 1u << 5,
  HOEDOWN_EXT_HIGHLIGHT = 1u << 6,
  HOEDOWN_EXT_SUPERSCRIPT = 1u << 8,
  HOEDOWN_EXT_MATH = 1u << 9,
  HOEDOWN_EXT_MATH_EXPLICIT = 1u << 13,
};

// Flags handed to the list and list-item callbacks.
enum hoedown_list_flags : unsigned {
  HOEDOWN_LIST_ORDERED = 1u << 0,
  HOEDOWN_LI_BLOCK = 1u << 1, // the item's content was parsed as blocks
  HOEDOWN_LI_END = 1u << 3,   // internal: the item ended the list
};

enum hoedown_table_flags : unsigned {
  HOEDOWN_TABLE_ALIGN_LEFT = 1,
  HOEDOWN_TABLE_ALIGN_RIGHT = 2,
  HOEDOWN_TABLE_ALIGN_CENTER = 3,
  HOEDOWN_TABLE_ALIGNMASK = 3,
  HOEDOWN_TABLE_HEADER = 4,
};

enum hoedown_autolink_type {
  HOEDOWN_AUTOLINK_NONE = 0,
  HOEDOWN_AUTOLINK_NORMAL = 1, // a URL
  HOEDOWN_AUTOLINK_EMAIL = 2,
};

// What every callback receives besides its arguments; `opaque` is the renderer's state.
struct hoedown_renderer_data {
  void *opaque = nullptr;
};

// The 36 slots of a renderer. Content and text arguments are the rendered inner elements or the
// source bytes. An empty block slot skips the element; a span callback answers nonzero when it
// wrote the span, and an empty or refusing one makes the parser write the source text; empty
// low-level slots copy the text.
struct hoedown_renderer {
  void *opaque = nullptr;

  // Blocks.
  void (*blockcode)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_buffer *lang, const hoedown_renderer_data *data) = nullptr;
  void (*blockquote)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*header)(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data) = nullptr;
  void (*hrule)(hoedown_buffer *ob, const hoedown_renderer_data *data) = nullptr;
  void (*list)(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *data) = nullptr;
  void (*listitem)(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *data) = nullptr;
  void (*paragraph)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*table)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*table_header)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*table_body)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*table_row)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*table_cell)(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *data) = nullptr;
  void (*footnotes)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  void (*footnote_def)(hoedown_buffer *ob, const hoedown_buffer *content, unsigned num, const hoedown_renderer_data *data) = nullptr;
  void (*blockhtml)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *data) = nullptr;

  // Spans.
  int (*autolink)(hoedown_buffer *ob, const hoedown_buffer *link, hoedown_autolink_type type, const hoedown_renderer_data *data) = nullptr;
  int (*codespan)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *data) = nullptr;
  int (*double_emphasis)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*emphasis)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*underline)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*highlight)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*quote)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*image)(hoedown_buffer *ob, const hoedown_buffer *link, const hoedown_buffer *title, const hoedown_buffer *alt, const hoedown_renderer_data *data) = nullptr;
  int (*linebreak)(hoedown_buffer *ob, const hoedown_renderer_data *data) = nullptr;
  int (*link)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_buffer *link, const hoedown_buffer *title, const hoedown_renderer_data *data) = nullptr;
  int (*triple_emphasis)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*strikethrough)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*superscript)(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data) = nullptr;
  int (*footnote_ref)(hoedown_buffer *ob, unsigned num, const hoedown_renderer_data *data) = nullptr;
  int (*math)(hoedown_buffer *ob, const hoedown_buffer *text, int displaymode, const hoedown_renderer_data *data) = nullptr;
  int (*raw_html)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *data) = nullptr;

  // Low level.
  void (*entity)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *data) = nullptr;
  void (*normal_text)(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_renderer_data *data) = nullptr;

  // Document.
  void (*doc_header)(hoedown_buffer *ob, int inline_render, const hoedown_renderer_data *data) = nullptr;
  void (*doc_footer)(hoedown_buffer *ob, int inline_render, const hoedown_renderer_data *data) = nullptr;
};

struct hoedown_document;

// Ceiling on how deeply the parser descends into nested blocks and spans, whatever limit the
// caller gives. Each level costs a few stack frames; past this depth the rest of the text is
// written as plain escaped text, so hostile input (thousands of ">" or "[") ends with a result
// instead of exhausting the call stack.
inline constexpr size_t HOEDOWN_MAX_DEPTH = 128;

// `max_nesting` > 0; callers that want no limit of their own pass SIZE_MAX.
hoedown_document *hoedown_document_new(const hoedown_renderer *renderer, unsigned extensions, size_t max_nesting);
void hoedown_document_render(hoedown_document *doc, hoedown_buffer *ob, const uint8_t *data, size_t size);
void hoedown_document_free(hoedown_document *doc);
