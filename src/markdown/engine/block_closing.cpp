#include "markdown/engine/block_closing.h"

#include "markdown/engine/chars.h"
#include "markdown/engine/inlines.h"

#include <cstring>

namespace {

const char *const kUnit = "blocks";

// Whether a block ends in a blank line; lists and items follow their last child once, then answer
// from the remembered flag, so nested lists are not walked again and again.
bool endsInBlankLine(cmark_node *node) {
  cmark_node *cur = node;
  while (cur) {
    if (cur->flags & CMARK_NODE__LAST_LINE_CHECKED)
      return (cur->flags & CMARK_NODE__LAST_LINE_BLANK) != 0;
    cur->flags |= CMARK_NODE__LAST_LINE_CHECKED;
    if ((cur->type == CMARK_NODE_LIST || cur->type == CMARK_NODE_ITEM) && cur->last_child) {
      cur = cur->last_child;
      continue;
    }
    return (cur->flags & CMARK_NODE__LAST_LINE_BLANK) != 0;
  }
  return false;
}

void trimTrailingBlankLines(cmark_strbuf *ln) {
  bufsize_t i;
  for (i = ln->size - 1; i >= 0; --i) {
    unsigned char c = ln->ptr[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      break;
  }
  if (i < 0) {
    cmark_strbuf_clear(ln);
    return;
  }
  for (; i < ln->size; ++i) {
    if (ln->ptr[i] == '\n') {
      cmark_strbuf_truncate(ln, i);
      break;
    }
  }
}

bool listIsTight(cmark_node *list) {
  for (cmark_node *item = list->first_child; item; item = item->next) {
    if ((item->flags & CMARK_NODE__LAST_LINE_BLANK) && item->next)
      return false;
    for (cmark_node *sub = item->first_child; sub; sub = sub->next) {
      if ((item->next || sub->next) && endsInBlankLine(sub))
        return false;
    }
  }
  return true;
}

// Whether "]:" occurs in the text: every reference definition has one (its label's end), so a
// paragraph without one is not read for definitions at all.
bool mayHoldDefinition(const cmark_strbuf *content) {
  const unsigned char *p = content->ptr;
  const unsigned char *end = p + content->size;
  while ((p = static_cast<const unsigned char *>(std::memchr(p, ']', size_t(end - p)))) != nullptr) {
    if (++p < end && *p == ':')
      return true;
  }
  return false;
}

}  // namespace

bool take_reference_definitions(cmark_block_parser *parser, cmark_node *b) {
  cmark_strbuf *content = &b->content;
  // Definitions are read from a moving offset and dropped together at the end: dropping each one
  // as it is read would move the rest of a paragraph of thousands of definitions every time.
  bufsize_t consumed = 0;
  bool candidate = content->size > 0 && content->ptr[0] == '[' && mayHoldDefinition(content);
  while (candidate && consumed < content->size && content->ptr[consumed] == '[') {
    cmark_chunk chunk{content->ptr + consumed, content->size - consumed, 0};
    bufsize_t pos = cmark_parse_reference_inline(parser->mem, &chunk, parser->refmap);
    if (!pos)
      break;
    consumed += pos;
  }
  cmark_strbuf_drop(content, consumed);
  for (bufsize_t i = 0; i < content->size; ++i) {
    unsigned char c = content->ptr[i];
    if (c == '\n')
      return false;
    if (c != ' ' && c != '\t')
      return true;
  }
  return false;
}

cmark_node *finalize(cmark_block_parser *parser, cmark_node *b) {
  if (!(b->flags & CMARK_NODE__OPEN))
    cmark_assert_fail(kUnit, "finalize", "b->flags & CMARK_NODE__OPEN");
  cmark_node *parent = b->parent;
  b->flags &= uint16_t(~CMARK_NODE__OPEN);

  if (parser->line_buf.size == 0) {
    // The finishing step, after the last line.
    b->end_line = parser->line_no;
    b->end_column = parser->prev_line_len;
  } else if (b->type == CMARK_NODE_DOCUMENT || (b->type == CMARK_NODE_CODE_BLOCK && b->as.code.fenced) ||
             (b->type == CMARK_NODE_HEADING && b->as.heading.setext)) {
    b->end_line = parser->line_no;
    b->end_column = parser->line_buf.size;
    if (b->end_column && parser->line_buf.ptr[b->end_column - 1] == '\n')
      b->end_column -= 1;
    if (b->end_column && parser->line_buf.ptr[b->end_column - 1] == '\r')
      b->end_column -= 1;
  } else {
    b->end_line = parser->line_no - 1;
    b->end_column = parser->prev_line_len;
  }

  cmark_strbuf *node_content = &b->content;
  switch (b->type) {
  case CMARK_NODE_PARAGRAPH:
    if (!take_reference_definitions(parser, b))
      cmark_node_free(b);
    break;

  case CMARK_NODE_CODE_BLOCK:
    if (!b->as.code.fenced) {
      trimTrailingBlankLines(node_content);
      cmark_strbuf_putc(node_content, '\n');
    } else {
      // The first line holds the info string.
      bufsize_t pos = 0;
      while (pos < node_content->size && node_content->ptr[pos] != '\n')
        pos++;
      if (!(pos < node_content->size))
        cmark_assert_fail(kUnit, "finalize", "pos < node_content->size");
      cmark_strbuf tmp = CMARK_BUF_INIT(parser->mem);
      cmark_unescape_html_f(&tmp, node_content->ptr, pos);
      cmark_strbuf_trim(&tmp);
      cmark_strbuf_unescape(&tmp);
      b->as.code.info = cmark_chunk_buf_detach(&tmp);
      cmark_strbuf_drop(node_content, pos + 1);
    }
    b->as.code.literal = cmark_chunk_buf_detach(node_content);
    break;

  case CMARK_NODE_HTML_BLOCK:
    b->as.literal = cmark_chunk_buf_detach(node_content);
    break;

  case CMARK_NODE_LIST:
    b->as.list.tight = listIsTight(b);
    break;

  default:
    break;
  }
  return parent;
}
