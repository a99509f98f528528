// Block structure, line by line: continue the open blocks, open new ones, add the line's text.
// Closing a block (end positions, reference definitions, info strings, tightness) is in
// block_closing.cpp; the finishing step runs the inline pass and numbers footnotes.
#include "markdown/engine/parser.h"

#include "markdown/engine/block_closing.h"
#include "markdown/engine/chars.h"
#include "markdown/engine/inlines.h"
#include "markdown/engine/scanners.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kCodeIndent = 4;
constexpr int kTabStop = 4;
const char *const kUnit = "blocks";

bool isLineEndChar(unsigned char c) { return c == '\n' || c == '\r'; }
bool isSpaceOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

bool acceptsLines(uint16_t t) { return t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING || t == CMARK_NODE_CODE_BLOCK; }


// The usual answers of cmark_node_can_contain_type without the call: a core container taking a
// core block.
inline bool canContain(cmark_node *parent, uint16_t child_type) {
  if (!parent->extension && child_type != CMARK_NODE_DOCUMENT) {
    switch (parent->type) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_ITEM:
      if (cmark_node_type_is_block(child_type) && child_type != CMARK_NODE_ITEM)
        return true;
      break;
    case CMARK_NODE_LIST:
      if (child_type == CMARK_NODE_ITEM)
        return true;
      break;
    default:
      break;
    }
  }
  return cmark_node_can_contain_type(parent, child_type) != 0;
}

cmark_node *makeBlock(cmark_node_pool *pool, cmark_mem *mem, uint16_t type, int start_line, int start_column) {
  // The content buffer is allocated by the first line added: containers never need one.
  cmark_node *e = cmark_node_pool_make(pool, mem, type);
  e->flags |= CMARK_NODE__OPEN;
  e->start_line = start_line;
  e->start_column = start_column;
  e->end_line = start_line;
  return e;
}

cmark_node *makeDocument(cmark_mem *mem) {
  cmark_node *e = makeBlock(nullptr, mem, CMARK_NODE_DOCUMENT, 1, 1);
  return e;
}

cmark_node *addChild(cmark_block_parser *parser, cmark_node *parent, uint16_t block_type, int start_column) {
  CMARK_ASSERT(kUnit, parent);
  // Close containers until one can hold the new block.
  while (!canContain(parent, block_type))
    parent = finalize(parser, parent);
  cmark_node *child = makeBlock(parser->node_pool, parser->mem, block_type, parser->line_no, start_column);
  child->parent = parent;
  if (parent->last_child) {
    parent->last_child->next = child;
    child->prev = parent->last_child;
  } else {
    parent->first_child = child;
    child->prev = nullptr;
  }
  parent->last_child = child;
  return child;
}

void addLine(cmark_block_parser *parser, cmark_node *node, cmark_chunk *ch) {
  if (!(node->flags & CMARK_NODE__OPEN))
    cmark_assert_fail(kUnit, "add_line", "node->flags & CMARK_NODE__OPEN");
  if (parser->split_tab) {
    ++parser->offset;  // skip over the tab
    int chars_to_tab = kTabStop - (parser->column % kTabStop);
    static const unsigned char kSpaces[kTabStop] = {' ', ' ', ' ', ' '};
    cmark_text_pool_put(parser->text_pool, &node->content, kSpaces, chars_to_tab);
  }
  cmark_text_pool_put(parser->text_pool, &node->content, ch->data + parser->offset, ch->len - parser->offset);
}

// Moves the non-space position past the spaces and tabs after the offset; the line ends in a
// line feed, so the scan needs no bounds check.
void scanNonspace(cmark_block_parser *parser, const unsigned char *data) {
  bufsize_t pos = parser->offset;
  int column = parser->column;
  for (;;) {
    unsigned char c = data[pos];
    if (c == ' ') {
      pos++;
      column++;
    } else if (c == '\t') {
      pos++;
      column += kTabStop - (column % kTabStop);
    } else {
      break;
    }
  }
  parser->nonspace_offset = pos;
  parser->nonspace_column = column;
}

inline void findFirstNonspace(cmark_block_parser *parser, cmark_chunk *input) {
  if (parser->nonspace_offset <= parser->offset)
    scanNonspace(parser, input->data);
  parser->indent = parser->nonspace_column - parser->column;
  parser->blank = input->data[parser->nonspace_offset] == '\n';
}

// Passes the characters [offset, end): each one, tab or not, is one character.
void advanceChars(cmark_block_parser *parser, const unsigned char *data, bufsize_t end) {
  bufsize_t pos = parser->offset;
  int column = parser->column;
  if (end - pos < 16) {
    for (; pos < end; pos++)
      column += data[pos] == '\t' ? kTabStop - (column % kTabStop) : 1;
  }
  while (pos < end) {
    auto *tab = static_cast<const unsigned char *>(std::memchr(data + pos, '\t', size_t(end - pos)));
    bufsize_t stop = tab ? bufsize_t(tab - data) : end;
    column += stop - pos;
    pos = stop;
    if (tab) {
      column += kTabStop - (column % kTabStop);
      pos++;
    }
  }
  parser->offset = pos;
  parser->column = column;
  parser->split_tab = false;
}

// Passes count columns; a tab wider than what is left is split, and the rest of it stays for the
// block's content.
void advanceColumns(cmark_block_parser *parser, const unsigned char *data, bufsize_t len, bufsize_t count) {
  while (count > 0 && parser->offset < len) {
    if (data[parser->offset] == '\t') {
      int chars_to_tab = kTabStop - (parser->column % kTabStop);
      parser->split_tab = chars_to_tab > count;
      int chars_to_advance = chars_to_tab < count ? chars_to_tab : count;
      parser->column += chars_to_advance;
      parser->offset += (parser->split_tab ? 0 : 1);
      count -= chars_to_advance;
    } else {
      parser->split_tab = false;
      parser->offset += 1;
      parser->column += 1;
      count -= 1;
    }
  }
}

// Moves the offset by count characters (columns false) or columns (true). Lines hold no NUL
// before their end, so the end of the line is the only limit.
inline void advanceOffset(cmark_block_parser *parser, cmark_chunk *input, bufsize_t count, bool columns) {
  if (count <= 0 || parser->offset >= input->len)
    return;
  if (columns)
    advanceColumns(parser, input->data, input->len, count);
  else
    advanceChars(parser, input->data, input->len - parser->offset < count ? input->len : parser->offset + count);
}

// Bullet or ordered list marker at pos; fills data and returns the marker's length, or 0.
bufsize_t parseListMarker(cmark_chunk *input, bufsize_t pos, bool interrupts_paragraph, cmark_list *data) {
  unsigned char c = input->data[pos];
  bufsize_t startpos = pos;
  if (c == '*' || c == '-' || c == '+') {
    pos++;
    if (!cmark_isspace(input->data[pos]))
      return 0;
    if (interrupts_paragraph) {
      bufsize_t i = pos;
      while (isSpaceOrTab(input->data[i]))
        ++i;
      if (input->data[i] == '\n')
        return 0;  // an empty item cannot interrupt a paragraph
    }
    *data = cmark_list{};
    data->list_type = CMARK_BULLET_LIST;
    data->bullet_char = c;
    data->start = 0;
    data->delimiter = CMARK_NO_DELIM;
    data->tight = false;
  } else if (cmark_isdigit(c)) {
    int start = 0;
    int digits = 0;
    do {
      start = (10 * start) + (input->data[pos] - '0');
      pos++;
      digits++;
    } while (digits < 9 && cmark_isdigit(input->data[pos]));
    if (interrupts_paragraph && start != 1)
      return 0;
    c = input->data[pos];
    if (c != '.' && c != ')')
      return 0;
    pos++;
    if (!cmark_isspace(input->data[pos]))
      return 0;
    if (interrupts_paragraph) {
      bufsize_t i = pos;
      while (isSpaceOrTab(input->data[i]))
        ++i;
      if (cmark_isspace(input->data[i]) && input->data[i] == '\n')
        return 0;
    }
    *data = cmark_list{};
    data->list_type = CMARK_ORDERED_LIST;
    data->bullet_char = 0;
    data->start = start;
    data->delimiter = c == '.' ? CMARK_PERIOD_DELIM : CMARK_PAREN_DELIM;
    data->tight = false;
  } else {
    return 0;
  }
  return pos - startpos;
}

bool sameListKind(const cmark_list *a, const cmark_list *b) {
  return a->list_type == b->list_type && a->delimiter == b->delimiter && a->bullet_char == b->bullet_char;
}

// A thematic break at pos; on failure the floor moves to where the scan stopped, so later
// containers on the same line do not rescan it.
bool matchThematicBreak(cmark_block_parser *parser, cmark_chunk *input, bufsize_t pos) {
  unsigned char c = input->data[pos];
  if (c != '*' && c != '-' && c != '_') {
    parser->break_floor = pos;
    return false;
  }
  int count = 1;
  bufsize_t i = pos + 1;
  for (;;) {
    unsigned char d = i < input->len ? input->data[i] : 0;
    if (d == c) {
      count++;
    } else if (!isSpaceOrTab(d)) {
      break;
    }
    i++;
  }
  if (count >= 3 && i < input->len && input->data[i] == '\n')
    return true;
  parser->break_floor = i;
  return false;
}

bool parseBlockQuotePrefix(cmark_block_parser *parser, cmark_chunk *input) {
  bufsize_t matched = parser->indent <= 3 && input->data[parser->nonspace_offset] == '>';
  if (!matched)
    return false;
  advanceOffset(parser, input, parser->indent + 1, true);
  if (isSpaceOrTab(input->data[parser->offset]))
    advanceOffset(parser, input, 1, true);
  return true;
}

bool parseFootnoteDefinitionPrefix(cmark_block_parser *parser, cmark_chunk *input) {
  if (parser->indent >= 4) {
    advanceOffset(parser, input, kCodeIndent, true);
    return true;
  }
  return input->len > 0 && input->data[0] == '\n';
}

bool parseItemPrefix(cmark_block_parser *parser, cmark_chunk *input, cmark_node *container) {
  if (parser->indent >= container->as.list.marker_offset + container->as.list.padding) {
    advanceOffset(parser, input, container->as.list.marker_offset + container->as.list.padding, true);
    return true;
  }
  if (parser->blank && container->first_child != nullptr) {
    advanceOffset(parser, input, parser->nonspace_offset - parser->offset, false);
    return true;
  }
  return false;
}

bool parseCodeBlockPrefix(cmark_block_parser *parser, cmark_chunk *input, cmark_node *container,
                          bool *should_continue) {
  if (!container->as.code.fenced) {
    if (parser->indent >= kCodeIndent) {
      advanceOffset(parser, input, kCodeIndent, true);
      return true;
    }
    if (parser->blank) {
      advanceOffset(parser, input, parser->nonspace_offset - parser->offset, false);
      return true;
    }
    return false;
  }
  bufsize_t matched = 0;
  if (parser->indent <= 3 && input->data[parser->nonspace_offset] == container->as.code.fence_char)
    matched = match_close_code_fence(input->data + parser->nonspace_offset);
  if (matched >= container->as.code.fence_length) {
    // Closing fence: the line ends here.
    *should_continue = false;
    advanceOffset(parser, input, matched, false);
    parser->current = finalize(parser, container);
    return false;
  }
  // Skip up to fence_offset spaces or tabs.
  int i = container->as.code.fence_offset;
  while (i > 0 && isSpaceOrTab(input->data[parser->offset])) {
    advanceOffset(parser, input, 1, true);
    i--;
  }
  return true;
}

bool parseHtmlBlockPrefix(cmark_block_parser *parser, cmark_node *container) {
  int html_block_type = container->as.html_block_type;
  if (!(html_block_type >= 1 && html_block_type <= 7))
    cmark_assert_fail(kUnit, "parse_html_block_prefix", "html_block_type >= 1 && html_block_type <= 7");
  if (html_block_type <= 5)
    return true;
  return !parser->blank;
}

// Phase 1: walk the chain of open blocks, consuming each one's continuation prefix. Returns the
// last matched container, or null when a closing fence ended the line.
cmark_node *checkOpenBlocks(cmark_block_parser *parser, cmark_chunk *input, bool *all_matched) {
  bool should_continue = true;
  *all_matched = false;
  cmark_node *container = parser->root;
  cmark_node *child;
  while ((child = container->last_child) && (child->flags & CMARK_NODE__OPEN)) {
    container = child;
    findFirstNonspace(parser, input);
    if (container->extension) {
      if (!container->extension->last_block_matches ||
          !container->extension->last_block_matches(container->extension, parser, input->data, input->len,
                                                    container))
        goto done;
      continue;
    }
    switch (container->type) {
    case CMARK_NODE_BLOCK_QUOTE:
      if (!parseBlockQuotePrefix(parser, input))
        goto done;
      break;
    case CMARK_NODE_ITEM:
      if (!parseItemPrefix(parser, input, container))
        goto done;
      break;
    case CMARK_NODE_CODE_BLOCK:
      if (!parseCodeBlockPrefix(parser, input, container, &should_continue))
        goto done;
      break;
    case CMARK_NODE_HEADING:
      goto done;
    case CMARK_NODE_HTML_BLOCK:
      if (!parseHtmlBlockPrefix(parser, container))
        goto done;
      break;
    case CMARK_NODE_PARAGRAPH:
      if (parser->blank)
        goto done;
      break;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      if (!parseFootnoteDefinitionPrefix(parser, input))
        goto done;
      break;
    default:
      break;
    }
  }
  *all_matched = true;
done:
  if (!*all_matched)
    container = container->parent;  // back up to the last matching node
  if (!should_continue)
    container = nullptr;
  return container;
}

// Lets the attached extensions open a block in *container; true when one did.
__attribute__((noinline)) bool openExtensionBlock(cmark_block_parser *parser, cmark_node **container,
                                                  cmark_chunk *input, bool indented) {
  uint64_t bit = cmark_open_block_bit((*container)->type);
  for (cmark_llist *tmp = parser->extensions; tmp; tmp = tmp->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(tmp->data);
    if (cmark_syntax_extension_open_block_mask(ext) & bit) {
      if (cmark_node *opened = ext->try_opening_block(ext, indented, parser, *container, input->data, input->len)) {
        *container = opened;
        return true;
      }
    }
  }
  return false;
}

void openNewBlocks(cmark_block_parser *parser, cmark_node **container, cmark_chunk *input, bool all_matched) {
  bool maybe_lazy = parser->current->type == CMARK_NODE_PARAGRAPH;
  uint16_t cont_type = (*container)->type;
  while (cont_type != CMARK_NODE_CODE_BLOCK && cont_type != CMARK_NODE_HTML_BLOCK) {
    findFirstNonspace(parser, input);
    bool indented = parser->indent >= kCodeIndent;
    bufsize_t matched;
    cmark_list data{};
    // Each block start is tried only when the first non-space byte can begin it; the matchers
    // read the line in place (it ends in a line feed and a NUL).
    const unsigned char *p = input->data + parser->nonspace_offset;
    unsigned char c = *p;
    if (!indented && c == '>') {
      bufsize_t blockquote_startpos = parser->nonspace_offset;
      advanceOffset(parser, input, parser->nonspace_offset + 1 - parser->offset, false);
      if (isSpaceOrTab(input->data[parser->offset]))
        advanceOffset(parser, input, 1, true);
      *container = addChild(parser, *container, CMARK_NODE_BLOCK_QUOTE, blockquote_startpos + 1);
    } else if (!indented && c == '#' && (matched = match_atx_heading_start(p))) {
      bufsize_t heading_startpos = parser->nonspace_offset;
      advanceOffset(parser, input, parser->nonspace_offset + matched - parser->offset, false);
      *container = addChild(parser, *container, CMARK_NODE_HEADING, heading_startpos + 1);
      bufsize_t hashpos = cmark_chunk_strchr(input, '#', heading_startpos);
      int level = 0;
      while (hashpos + level < input->len && input->data[hashpos + level] == '#')
        level++;
      (*container)->as.heading.level = level;
      (*container)->as.heading.setext = false;
      (*container)->internal_offset = matched;
    } else if (!indented && (c == '`' || c == '~') && (matched = match_open_code_fence(p))) {
      *container = addChild(parser, *container, CMARK_NODE_CODE_BLOCK, parser->nonspace_offset + 1);
      (*container)->as.code.fenced = true;
      (*container)->as.code.fence_char = input->data[parser->nonspace_offset];
      (*container)->as.code.fence_length = matched > 255 ? 255 : uint8_t(matched);
      (*container)->as.code.fence_offset = uint8_t(parser->nonspace_offset - parser->offset);
      (*container)->as.code.info = cmark_chunk_literal("");
      advanceOffset(parser, input, parser->nonspace_offset + matched - parser->offset, false);
    } else if (!indented && c == '<' &&
               ((matched = match_html_block_start(p)) ||
                (cont_type != CMARK_NODE_PARAGRAPH && (matched = match_html_block_start_7(p))))) {
      *container = addChild(parser, *container, CMARK_NODE_HTML_BLOCK, parser->nonspace_offset + 1);
      (*container)->as.html_block_type = matched;
      // The opening tag stays part of the block's text: the position does not move.
    } else if (!indented && (c == '=' || c == '-') && cont_type == CMARK_NODE_PARAGRAPH &&
               (matched = match_setext_heading_line(p))) {
      if (take_reference_definitions(parser, *container)) {
        (*container)->type = CMARK_NODE_HEADING;
        (*container)->as.heading.level = matched;
        (*container)->as.heading.setext = true;
        advanceOffset(parser, input, input->len - 1 - parser->offset, false);
      }
      break;  // phase 2 ends after an underline, whether or not the paragraph became a heading
    } else if (!indented && (c == '*' || c == '-' || c == '_') && parser->break_floor <= parser->nonspace_offset &&
               matchThematicBreak(parser, input, parser->nonspace_offset)) {
      *container = addChild(parser, *container, CMARK_NODE_THEMATIC_BREAK, parser->nonspace_offset + 1);
      advanceOffset(parser, input, input->len - 1 - parser->offset, false);
    } else if (!indented && c == '[' && (parser->options & CMARK_OPT_FOOTNOTES) &&
               (matched = match_footnote_definition(p))) {
      // The label runs from after "[^" to the last "]" inside the match.
      bufsize_t label_end = parser->nonspace_offset + matched - 1;
      while (input->data[label_end] != ']')
        --label_end;
      cmark_chunk label = cmark_chunk_dup(input, parser->nonspace_offset + 2, label_end - parser->nonspace_offset - 2);
      cmark_chunk_to_cstr(parser->mem, &label);
      advanceOffset(parser, input, parser->nonspace_offset + matched - parser->offset, false);
      *container = addChild(parser, *container, CMARK_NODE_FOOTNOTE_DEFINITION, parser->nonspace_offset + matched + 1);
      (*container)->as.literal = label;
      (*container)->internal_offset = matched;
    } else if (!indented && (c == '*' || c == '-' || c == '+' || cmark_isdigit(c)) &&
               (matched = parseListMarker(input, parser->nonspace_offset, cont_type == CMARK_NODE_PARAGRAPH, &data))) {
      // Padding: 1 to 4 columns of spaces after the marker belong to it; 5 or more (or none)
      // mean the content starts one column after the marker.
      advanceOffset(parser, input, parser->nonspace_offset + matched - parser->offset, false);
      int save_partially_consumed_tab = parser->split_tab;
      int save_offset = parser->offset;
      int save_column = parser->column;
      while (parser->column - save_column <= 5 && isSpaceOrTab(input->data[parser->offset]))
        advanceOffset(parser, input, 1, true);
      int i = parser->column - save_column;
      if (i >= 5 || i < 1 || isLineEndChar(input->data[parser->offset])) {
        data.padding = matched + 1;
        parser->offset = save_offset;
        parser->column = save_column;
        parser->split_tab = save_partially_consumed_tab;
        if (i > 0)
          advanceOffset(parser, input, 1, true);
      } else {
        data.padding = matched + i;
      }
      data.marker_offset = parser->indent;
      if (cont_type != CMARK_NODE_LIST || !sameListKind(&(*container)->as.list, &data)) {
        *container = addChild(parser, *container, CMARK_NODE_LIST, parser->nonspace_offset + 1);
        (*container)->as.list = data;
      }
      *container = addChild(parser, *container, CMARK_NODE_ITEM, parser->nonspace_offset + 1);
      (*container)->as.list = data;
    } else if (indented && !maybe_lazy && !parser->blank) {
      advanceOffset(parser, input, kCodeIndent, true);
      *container = addChild(parser, *container, CMARK_NODE_CODE_BLOCK, parser->offset + 1);
      (*container)->as.code.fenced = false;
      (*container)->as.code.fence_char = 0;
      (*container)->as.code.fence_length = 0;
      (*container)->as.code.fence_offset = 0;
      (*container)->as.code.info = cmark_chunk_literal("");
    } else if (!(parser->open_block_mask & cmark_open_block_bit(cont_type)) ||
               !openExtensionBlock(parser, container, input, indented)) {
      break;
    }
    if (acceptsLines((*container)->type) || (*container)->type == CMARK_NODE_HTML_BLOCK)
      break;
    cont_type = (*container)->type;
    maybe_lazy = false;
  }
  (void)all_matched;
}

void stripClosingHashes(cmark_chunk *ch) {
  cmark_chunk_rtrim(ch);
  bufsize_t n = ch->len - 1;
  bufsize_t i = n;
  while (i >= 0 && ch->data[i] == '#')
    i--;
  if (i < n && i >= 0 && isSpaceOrTab(ch->data[i])) {
    ch->len = i;
    cmark_chunk_rtrim(ch);
  }
}

void addTextToContainer(cmark_block_parser *parser, cmark_node *container, cmark_node *last_matched_container,
                        cmark_chunk *input) {
  findFirstNonspace(parser, input);
  if (parser->blank && container->last_child)
    container->last_child->flags |= CMARK_NODE__LAST_LINE_BLANK;

  // Blank lines after block quotes, headings, breaks, fenced code and an item's empty first line
  // do not count: they must not make a list loose.
  bool last_line_blank =
      parser->blank && container->type != CMARK_NODE_BLOCK_QUOTE && container->type != CMARK_NODE_HEADING &&
      container->type != CMARK_NODE_THEMATIC_BREAK &&
      !(container->type == CMARK_NODE_CODE_BLOCK && container->as.code.fenced) &&
      !(container->type == CMARK_NODE_ITEM && container->first_child == nullptr &&
        container->start_line == parser->line_no);
  if (last_line_blank)
    container->flags |= CMARK_NODE__LAST_LINE_BLANK;
  else
    container->flags &= uint16_t(~CMARK_NODE__LAST_LINE_BLANK);

  for (cmark_node *tmp = container->parent; tmp; tmp = tmp->parent)
    tmp->flags &= uint16_t(~CMARK_NODE__LAST_LINE_BLANK);

  if (parser->current != last_matched_container && container == last_matched_container && !parser->blank &&
      parser->current->type == CMARK_NODE_PARAGRAPH) {
    // Lazy paragraph continuation.
    addLine(parser, parser->current, input);
    return;
  }
  while (parser->current != last_matched_container) {
    parser->current = finalize(parser, parser->current);
    if (parser->current == nullptr)
      cmark_assert_fail(kUnit, "add_text_to_container", "parser->current != NULL");
  }
  if (container->type == CMARK_NODE_CODE_BLOCK) {
    addLine(parser, container, input);
  } else if (container->type == CMARK_NODE_HTML_BLOCK) {
    addLine(parser, container, input);
    // Types 1 to 5 end at a marker on the line; 6 and 7 only at a blank line (phase 1).
    static const cmark_matcher kEndConditions[] = {match_html_block_end_1, match_html_block_end_2,
                                                   match_html_block_end_3, match_html_block_end_4,
                                                   match_html_block_end_5};
    int html_type = container->as.html_block_type;
    bool matches_end_condition =
        html_type >= 1 && html_type <= 5 && kEndConditions[html_type - 1](input->data + parser->nonspace_offset);
    if (matches_end_condition) {
      // The block ends on this line, with the end marker, not on the line before.
      cmark_node *closed = container;
      container = finalize(parser, container);
      closed->end_line = parser->line_no;
      closed->end_column = parser->line_buf.size - 1;
      parser->current = container;
    }
  } else if (parser->blank) {
    // nothing to add
  } else if (acceptsLines(container->type)) {
    if (container->type == CMARK_NODE_HEADING && !container->as.heading.setext) {
      cmark_chunk line = *input;
      stripClosingHashes(&line);
      advanceOffset(parser, &line, parser->nonspace_offset - parser->offset, false);
      addLine(parser, container, &line);
    } else {
      advanceOffset(parser, input, parser->nonspace_offset - parser->offset, false);
      addLine(parser, container, input);
    }
  } else {
    container = addChild(parser, container, CMARK_NODE_PARAGRAPH, parser->nonspace_offset + 1);
    advanceOffset(parser, input, parser->nonspace_offset - parser->offset, false);
    addLine(parser, container, input);
  }
  parser->current = container;
}

// Ends the line copied to line_buf's first bytes bytes with a line feed and a NUL: the
// block-start matchers read up to the NUL, and the line stays valid while extensions keep
// pointers into it. line_buf has room for both.
void endLineInBuffer(cmark_strbuf *line_buf, bufsize_t bytes) {
  line_buf->ptr[bytes] = '\n';
  line_buf->ptr[bytes + 1] = 0;
  line_buf->size = bytes + 1;
}

// Handles the line in line_buf.
void processLineInBuffer(cmark_block_parser *parser) {
  cmark_strbuf *line_buf = &parser->line_buf;
  cmark_chunk input{line_buf->ptr, line_buf->size, 0};

  parser->offset = 0;
  parser->column = 0;
  parser->nonspace_offset = 0;
  parser->nonspace_column = 0;
  parser->break_floor = 0;
  parser->indent = 0;
  parser->blank = false;
  parser->split_tab = false;

  if (parser->line_no == 0 && input.len >= 3 && std::memcmp(input.data, "\xEF\xBB\xBF", 3) == 0)
    parser->offset += 3;  // byte-order mark

  parser->line_no++;

  bool all_matched = true;
  cmark_node *last_matched_container = checkOpenBlocks(parser, &input, &all_matched);
  if (last_matched_container) {
    cmark_node *container = last_matched_container;
    openNewBlocks(parser, &container, &input, all_matched);
    addTextToContainer(parser, container, last_matched_container, &input);
  }
  parser->prev_line_len = line_buf->size - 1;
  line_buf->size = 0;  // no line in hand: closing blocks now is the finishing step
  line_buf->ptr[0] = 0;
}

void processLine(cmark_block_parser *parser, const unsigned char *buffer, bufsize_t bytes) {
  cmark_strbuf *line_buf = &parser->line_buf;
  if (parser->options & CMARK_OPT_VALIDATE_UTF8) {
    cmark_strbuf_clear(line_buf);
    cmark_utf8proc_check(line_buf, buffer, bytes);
    cmark_strbuf_putc(line_buf, '\n');
  } else {
    if (bytes + 2 > line_buf->asize)
      cmark_strbuf_grow(line_buf, bytes + 2);
    std::memcpy(line_buf->ptr, buffer, size_t(bytes));
    endLineInBuffer(line_buf, bytes);
  }
  processLineInBuffer(parser);
}

// Copies bytes from p to line_buf's start up to the first line feed, carriage return or NUL (or
// end), returning where the copy stopped. The bytes are read once: the scan stores each block
// it has looked at. line_buf keeps room for a line feed and a NUL after the copy; its size is
// left alone.
const unsigned char *copyToLineBreak(cmark_strbuf *line_buf, const unsigned char *p, const unsigned char *end) {
  const unsigned char *start = p;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    bufsize_t n = bufsize_t(p - start);
    if (n + 18 > line_buf->asize)
      cmark_strbuf_grow(line_buf, n + 18);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(line_buf->ptr + n), v);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, nul));
    int mask = _mm_movemask_epi8(hit);
    if (mask)
      return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  for (;; p++) {
    bufsize_t n = bufsize_t(p - start);
    if (n + 2 >= line_buf->asize)
      cmark_strbuf_grow(line_buf, n + 2);
    if (p == end || *p == '\n' || *p == '\r' || *p == 0)
      return p;
    line_buf->ptr[n] = *p;
  }
}

void feedLines(cmark_block_parser *parser, const unsigned char *buffer, size_t len) {
  const unsigned char *end = buffer + len;
  if (parser->ended_in_cr && len && buffer[0] == '\n')
    buffer++;
  parser->ended_in_cr = false;
  bool in_place = !(parser->options & CMARK_OPT_VALIDATE_UTF8);
  while (buffer < end) {
    // A line longer than the buffer limit would abort in the buffer; nothing smaller is cut.
    const unsigned char *eol = copyToLineBreak(&parser->line_buf, buffer, end);
    bool process = eol < end && *eol != 0;
    bufsize_t chunk_len = bufsize_t(eol - buffer);
    if (process) {
      if (in_place && parser->pending_buf.size == 0) {
        // The whole line is already in line_buf.
        endLineInBuffer(&parser->line_buf, chunk_len);
        processLineInBuffer(parser);
      } else if (parser->pending_buf.size > 0) {
        cmark_strbuf_put(&parser->pending_buf, buffer, chunk_len);
        processLine(parser, parser->pending_buf.ptr, parser->pending_buf.size);
        cmark_strbuf_clear(&parser->pending_buf);
      } else {
        processLine(parser, buffer, chunk_len);
      }
    } else if (eol < end) {
      // A NUL inside a line becomes U+FFFD; the line goes on.
      cmark_strbuf_put(&parser->pending_buf, buffer, chunk_len);
      cmark_strbuf_put(&parser->pending_buf, reinterpret_cast<const unsigned char *>("\xEF\xBF\xBD"), 3);
      eol++;
    } else {
      cmark_strbuf_put(&parser->pending_buf, buffer, chunk_len);
    }
    buffer = eol;
    if (process && buffer < end) {
      if (*buffer == '\r') {
        buffer++;
        if (buffer == end)
          parser->ended_in_cr = true;
      }
      if (buffer < end && *buffer == '\n')
        buffer++;
    }
  }
}

// Enter (or remove) the special characters of every attached inline extension in this parser's
// own tables.
void setExtensionCharacters(cmark_block_parser *parser, bool add) {
  for (cmark_llist *tmp = parser->inline_extensions; tmp; tmp = tmp->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(tmp->data);
    for (cmark_llist *c = ext->special_inline_chars; c; c = c->next) {
      auto ch = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(c->data));
      if (add)
        cmark_inlines_add_special_character(&parser->inline_tables, ch, ext->emphasis);
      else
        cmark_inlines_remove_special_character(&parser->inline_tables, ch, ext->emphasis);
    }
    for (int i = 0; i < ext->special_inline_follow_count; ++i)
      cmark_inlines_set_special_follow(&parser->inline_tables, ext->special_inline_follows[i].c,
                                       add ? ext->special_inline_follows[i].follow : nullptr);
  }
}

// Parses the inlines of every leaf block under root (the document, or one of its blocks); the
// caller enters the extensions' special characters around it (setExtensionCharacters).
void processBlockInlines(cmark_block_parser *parser, cmark_node *root, cmark_map *refmap, int options) {
  cmark_iter local;
  cmark_iter_init(&local, root);
  cmark_iter *iter = &local;
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *cur = cmark_iter_get_node(iter);
    if (ev_type == CMARK_EVENT_ENTER && cmark_node_contains_inlines(cur)) {
      bool had_children = cur->first_child != nullptr;
      // Merge adjacent text nodes while the block's nodes are still in cache; the finishing
      // step then needs a document-wide pass only if the footnote pass added text nodes.
      if (cmark_parse_block_inlines(parser, cur, refmap, options) || had_children)
        cmark_node_pool_consolidate_text(parser->node_pool, parser->text_pool, cur);
      for (cmark_llist *it = parser->extensions; it; it = it->next) {
        auto *ext = static_cast<cmark_syntax_extension *>(it->data);
        if (ext->postprocess_block_func)
          ext->postprocess_block_func(ext, parser, cur);
      }
      // Now the block holds only the inlines just parsed: step straight to leaving it rather
      // than walking them a second time.
      if (!had_children) {
        iter->next.ev_type = CMARK_EVENT_EXIT;
        iter->next.node = cur;
      }
    }
  }
}

void processInlines(cmark_block_parser *parser, cmark_map *refmap, int options) {
  setExtensionCharacters(parser, true);
  processBlockInlines(parser, parser->root, refmap, options);
  setExtensionCharacters(parser, false);
}

int footnoteOrder(const void *a, const void *b) {
  auto *fa = *static_cast<cmark_footnote *const *>(a);
  auto *fb = *static_cast<cmark_footnote *const *>(b);
  return fa->ix < fb->ix ? -1 : (fa->ix > fb->ix ? 1 : 0);
}

// The document's footnote definitions, in document order, each marked as listed.
cmark_map *collectFootnotes(cmark_block_parser *parser) {
  cmark_map *map = cmark_footnote_map_new(parser->mem);
  cmark_iter *iter = cmark_iter_new(parser->root);
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *cur = cmark_iter_get_node(iter);
    if (ev_type == CMARK_EVENT_EXIT && cur->type == CMARK_NODE_FOOTNOTE_DEFINITION)
      cmark_footnote_create(map, cur);
  }
  cmark_iter_free(iter);
  return map;
}

// Numbers the footnote references under root in document order, going on from *ix; an undefined
// reference is written back as text. Returns whether text nodes were added.
bool numberFootnoteReferences(cmark_block_parser *parser, cmark_map *map, cmark_node *root, unsigned int *ix) {
  bool added_text = false;
  cmark_iter *iter = cmark_iter_new(root);
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *cur = cmark_iter_get_node(iter);
    if (ev_type != CMARK_EVENT_EXIT || cur->type != CMARK_NODE_FOOTNOTE_REFERENCE)
      continue;
    auto *footnote = reinterpret_cast<cmark_footnote *>(cmark_map_lookup(map, &cur->as.literal));
    if (footnote) {
      if (!footnote->ix)
        footnote->ix = ++*ix;
      cur->as.parent_footnote_def = footnote->node;
      cur->as.footnote = ++footnote->node->as.footnote;
      char n[32];
      std::snprintf(n, sizeof n, "%d", footnote->ix);
      cmark_chunk_free(parser->mem, &cur->as.literal);
      cmark_strbuf buf = CMARK_BUF_INIT(parser->mem);
      cmark_strbuf_puts(&buf, n);
      cur->as.literal = cmark_chunk_buf_detach(&buf);
    } else {
      // An undefined reference reads as its source text.
      cmark_node *text = cmark_node_pool_make(parser->node_pool, parser->mem, CMARK_NODE_TEXT);
      cmark_strbuf buf = CMARK_BUF_INIT(parser->mem);
      cmark_strbuf_puts(&buf, "[^");
      cmark_strbuf_put(&buf, cur->as.literal.data, cur->as.literal.len);
      cmark_strbuf_putc(&buf, ']');
      text->as.literal = cmark_chunk_buf_detach(&buf);
      cmark_node_insert_after(cur, text);
      added_text = true;
      // The iterator stands on cur's exit; the next step goes to text, which is a sibling.
      iter->next.ev_type = CMARK_EVENT_ENTER;
      iter->next.node = text;
      cmark_node_free(cur);
    }
  }
  cmark_iter_free(iter);
  return added_text;
}

// Moves the referenced definitions to the end of the document in the order of their numbers and
// drops the others; frees the map.
void placeFootnotes(cmark_block_parser *parser, cmark_map *map) {
  if (map->sorted) {
    auto **sorted = reinterpret_cast<cmark_footnote **>(map->sorted);
    std::qsort(sorted, map->size, sizeof(cmark_footnote *), footnoteOrder);
    for (unsigned int i = 0; i < map->size; ++i) {
      cmark_footnote *footnote = sorted[i];
      if (!footnote->ix) {
        cmark_node_unlink(footnote->node);
        continue;
      }
      cmark_node_append_child(parser->root, footnote->node);
      footnote->node = nullptr;
    }
  }
  cmark_unlink_footnotes_map(map);
  cmark_map_free(map);
}

// Returns whether text nodes were added (undefined references written back as text).
bool processFootnotes(cmark_block_parser *parser) {
  cmark_map *map = collectFootnotes(parser);
  unsigned int ix = 0;
  const bool added_text = numberFootnoteReferences(parser, map, parser->root, &ix);
  placeFootnotes(parser, map);
  return added_text;
}

// The extensions' passes that wait for the footnote pass, over one block.
void runFootnotePostprocess(cmark_block_parser *parser, cmark_node *block) {
  for (cmark_llist *it = parser->extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (ext->postprocess_func)
      ext->postprocess_func(ext, parser, block);
  }
}

// Unlinks the listed footnote definitions under block (they are written at the end, if at all)
// so that the block can be written and freed without them.
void setAsideFootnotes(cmark_node *block) {
  cmark_node *node = block;
  while (node) {
    if (node->type == CMARK_NODE_FOOTNOTE_DEFINITION && (node->flags & CMARK_NODE__FOOTNOTE_LISTED) &&
        node != block) {
      cmark_node *after = node;
      while (after != block && !after->next)
        after = after->parent;
      cmark_node *next = after == block ? nullptr : after->next;
      cmark_node_unlink(node);
      node = next;
      continue;
    }
    if (node->first_child && !cmark_node_type_is_inline(node->first_child->type)) {
      node = node->first_child;
      continue;
    }
    while (node != block && !node->next)
      node = node->parent;
    node = node == block ? nullptr : node->next;
  }
}

}  // namespace

cmark_block_parser *cmark_block_parser_new_with_mem(int options, cmark_mem *mem) {
  auto *parser = static_cast<cmark_block_parser *>(mem->calloc(1, sizeof(cmark_block_parser)));
  parser->mem = mem;
  parser->options = options;
  cmark_strbuf_init(mem, &parser->line_buf, 0);
  cmark_strbuf_init(mem, &parser->pending_buf, 0);
  cmark_inline_tables_init(&parser->inline_tables);
  parser->node_pool = cmark_node_pool_new(mem);
  parser->text_pool = cmark_text_pool_new(mem);
  cmark_block_parser_reset(parser);
  return parser;
}

cmark_block_parser *cmark_block_parser_new(int options) {
  return cmark_block_parser_new_with_mem(options, &cmark_default_mem);
}

void cmark_block_parser_reset(cmark_block_parser *parser) {
  cmark_llist *saved_exts = parser->extensions;
  cmark_llist *saved_inline_exts = parser->inline_extensions;
  uint64_t saved_open_block_mask = parser->open_block_mask;
  int saved_options = parser->options;
  cmark_mem *saved_mem = parser->mem;
  cmark_inline_tables saved_tables = parser->inline_tables;
  cmark_node_pool *saved_pool = parser->node_pool;
  cmark_text_pool *saved_text_pool = parser->text_pool;
  cmark_inline_caches saved_caches = parser->inline_caches;

  if (parser->root)
    cmark_node_free(parser->root);
  if (parser->refmap)
    cmark_map_free(parser->refmap);
  cmark_strbuf_free(&parser->line_buf);
  cmark_strbuf_free(&parser->pending_buf);

  std::memset(parser, 0, sizeof(cmark_block_parser));
  parser->mem = saved_mem;
  parser->options = saved_options;
  parser->extensions = saved_exts;
  parser->inline_extensions = saved_inline_exts;
  parser->open_block_mask = saved_open_block_mask;
  parser->inline_tables = saved_tables;
  parser->node_pool = saved_pool;
  parser->text_pool = saved_text_pool;
  parser->inline_caches = saved_caches;

  cmark_strbuf_init(parser->mem, &parser->line_buf, 256);
  cmark_strbuf_init(parser->mem, &parser->pending_buf, 0);
  parser->root = makeDocument(parser->mem);
  parser->current = parser->root;
  parser->refmap = cmark_reference_map_new(parser->mem);
}

void cmark_block_parser_free(cmark_block_parser *parser) {
  cmark_mem *mem = parser->mem;
  if (parser->root)
    cmark_node_free(parser->root);
  if (parser->refmap)
    cmark_map_free(parser->refmap);
  cmark_strbuf_free(&parser->line_buf);
  cmark_strbuf_free(&parser->pending_buf);
  cmark_llist_free(mem, parser->extensions);
  cmark_llist_free(mem, parser->inline_extensions);
  cmark_inline_caches_free(mem, &parser->inline_caches);
  cmark_node_pool_free(parser->node_pool);
  cmark_text_pool_free(parser->text_pool);
  mem->free(parser);
}

int cmark_block_parser_attach(cmark_block_parser *parser, cmark_syntax_extension *extension) {
  parser->extensions = cmark_llist_append(parser->mem, parser->extensions, extension);
  parser->open_block_mask |= cmark_syntax_extension_open_block_mask(extension);
  if (extension->match_inline || extension->insert_inline_from_delim)
    parser->inline_extensions = cmark_llist_append(parser->mem, parser->inline_extensions, extension);
  return 1;
}

void cmark_block_parser_feed(cmark_block_parser *parser, const char *buffer, size_t len) {
  feedLines(parser, reinterpret_cast<const unsigned char *>(buffer), len);
}

namespace {

// Reads the last line if it had no line end and closes every open block up to and including
// the document; does nothing once the document is closed.
void closeAllBlocks(cmark_block_parser *parser) {
  if (!(parser->root->flags & CMARK_NODE__OPEN))
    return;
  if (parser->pending_buf.size) {
    processLine(parser, parser->pending_buf.ptr, parser->pending_buf.size);
    cmark_strbuf_clear(&parser->pending_buf);
  }
  while (parser->current != parser->root)
    parser->current = finalize(parser, parser->current);
  finalize(parser, parser->root);
}

}  // namespace

cmark_node *cmark_block_parser_finish(cmark_block_parser *parser) {
  closeAllBlocks(parser);

  processInlines(parser, parser->refmap, parser->options);
  if ((parser->options & CMARK_OPT_FOOTNOTES) && processFootnotes(parser))
    cmark_consolidate_text_nodes(parser->root);

  cmark_strbuf_free(&parser->line_buf);
  cmark_strbuf_free(&parser->pending_buf);

  cmark_node *res = parser->root;
  for (cmark_llist *extensions = parser->extensions; extensions; extensions = extensions->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(extensions->data);
    if (ext->postprocess_func) {
      cmark_node *processed = ext->postprocess_func(ext, parser, res);
      if (processed)
        res = processed;
    }
  }
  // Links made from reference definitions borrow their destinations and titles from the
  // definitions: the document keeps the definitions for as long as it lives.
  parser->root->as.opaque = parser->refmap;
  parser->refmap = nullptr;
  parser->root = nullptr;
  cmark_block_parser_reset(parser);
  return res;
}

bool cmark_block_parser_finish_each(cmark_block_parser *parser, void (*visit)(void *context, cmark_node *block),
                                    void *context) {
  for (cmark_llist *it = parser->extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (ext->postprocess_func && !ext->postprocess_only_with_footnotes)
      return false;
  }
  closeAllBlocks(parser);
  cmark_node *root = parser->root;
  // Footnote definitions are blocks: all are known before any inlines are parsed.
  const bool footnotes = parser->options & CMARK_OPT_FOOTNOTES;
  cmark_map *footnote_map = footnotes ? collectFootnotes(parser) : nullptr;
  unsigned int footnote_ix = 0;
  visit(context, root);
  // Each block's inlines are parsed in document order, as the whole-tree pass does, and the
  // block with all it holds is freed once visited: only the block tree and one block's inlines
  // are in memory at a time. The passes the whole-tree finish runs after the inlines (numbering
  // footnote references, the extensions' footnote-dependent passes) touch only the block they
  // are in, so they run block by block as well.
  setExtensionCharacters(parser, true);
  while (cmark_node *block = root->first_child) {
    const uint64_t references_before = parser->footnote_references_made;
    processBlockInlines(parser, block, parser->refmap, parser->options);
    if (footnote_map) {
      // Footnote references are made only by the inline parse just done: without a new one the
      // walk would find nothing to number.
      if (parser->footnote_references_made != references_before &&
          numberFootnoteReferences(parser, footnote_map, block, &footnote_ix))
        cmark_consolidate_text_nodes(block);
      setAsideFootnotes(block);
      runFootnotePostprocess(parser, block);
      if (block->type == CMARK_NODE_FOOTNOTE_DEFINITION && (block->flags & CMARK_NODE__FOOTNOTE_LISTED)) {
        cmark_node_unlink(block);  // a definition of the list: written at the end, if at all
        continue;
      }
    }
    visit(context, block);
    cmark_node_free(block);
  }
  setExtensionCharacters(parser, false);
  if (footnote_map) {
    // The referenced definitions, in the order of their numbers, now the document's blocks.
    // They stay until all are written: a definition's references point at others.
    placeFootnotes(parser, footnote_map);
    for (cmark_node *definition = root->first_child; definition; definition = definition->next)
      visit(context, definition);
  }
  visit(context, root);
  cmark_strbuf_free(&parser->line_buf);
  cmark_strbuf_free(&parser->pending_buf);
  // The document (now empty) and the reference definitions go with the parser's reset.
  cmark_block_parser_reset(parser);
  return true;
}

void cmark_block_parser_set_lines_before(cmark_block_parser *parser, int32_t lines) { parser->line_no = lines; }

bool cmark_block_parser_heading_closes_all(cmark_block_parser *parser) {
  if (!parser->blank || parser->pending_buf.size)
    return false;
  for (cmark_node *open = parser->current; open; open = open->parent) {
    const bool closed_by_heading = open->type == CMARK_NODE_DOCUMENT || open->type == CMARK_NODE_BLOCK_QUOTE ||
                                   open->type == CMARK_NODE_LIST || open->type == CMARK_NODE_ITEM ||
                                   (open->type == CMARK_NODE_CODE_BLOCK && !open->as.code.fenced);
    if (!closed_by_heading)
      return false;
  }
  return true;
}

size_t cmark_block_parser_close(cmark_block_parser *parser) {
  closeAllBlocks(parser);
  return parser->refmap ? parser->refmap->size : 0;
}

int cmark_block_parser_offset(cmark_block_parser *parser) { return parser->offset; }
int cmark_block_parser_first_nonspace(cmark_block_parser *parser) { return parser->nonspace_offset; }
int cmark_block_parser_is_blank(cmark_block_parser *parser) { return parser->blank; }
int cmark_block_parser_get_indent(cmark_block_parser *parser) { return parser->indent; }

cmark_node *cmark_block_parser_add_child(cmark_block_parser *parser, cmark_node *parent, uint16_t block_type,
                                         int start_column) {
  return addChild(parser, parent, block_type, start_column);
}

void cmark_block_parser_advance_offset(cmark_block_parser *parser, const char *input, int count, int columns) {
  // Extensions pass the current line back; its length is known without a scan.
  cmark_chunk input_chunk = reinterpret_cast<const unsigned char *>(input) == parser->line_buf.ptr && parser->line_buf.size
                                ? cmark_chunk{parser->line_buf.ptr, parser->line_buf.size, 0}
                                : cmark_chunk_literal(input);
  advanceOffset(parser, &input_chunk, count, columns != 0);
}

cmark_node *cmark_parse_document_with(const char *buffer, size_t len, int options, cmark_llist *extensions) {
  cmark_block_parser *parser = cmark_block_parser_new(options);
  for (cmark_llist *it = extensions; it; it = it->next)
    cmark_block_parser_attach(parser, static_cast<cmark_syntax_extension *>(it->data));
  cmark_block_parser_feed(parser, buffer, len);
  cmark_node *doc = cmark_block_parser_finish(parser);
  cmark_block_parser_free(parser);
  return doc;
}
