// "~~text~~" as strikethrough: an inline extension working through the delimiter stack.
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/inlines.h"
#include "markdown/engine/parser.h"

namespace {

// Lies well above the two tildes that can form a delimiter, so that a run of three is measured as
// three and stays text.
constexpr int kMaxTildes = 100;

// Turns a run of tildes into a text node and, if it may open or close a strikethrough, also puts
// it on the delimiter stack. The node is returned either way, so tildes that find no partner
// remain as text.
__attribute__((noinline)) cmark_node *tildeRun(cmark_block_parser *parser, unsigned char character,
                                                cmark_inline_parser *inline_parser) {
  int left_flanking, right_flanking, punct_before, punct_after;
  // Offset and column are read before the scan, which moves the parser past the run.
  int startpos = cmark_inline_parser_get_offset(inline_parser);
  int start_column = cmark_inline_parser_get_column(inline_parser);
  int delims = cmark_inline_parser_scan_delimiters(inline_parser, kMaxTildes, '~', &left_flanking, &right_flanking,
                                                   &punct_before, &punct_after);
  cmark_node *res = cmark_node_pool_make(parser->node_pool, parser->mem, CMARK_NODE_TEXT);
  // The length of this literal is also the record of the run length that insertStrikethrough
  // compares.
  res->as.literal = cmark_chunk_dup(cmark_inline_parser_get_chunk(inline_parser), startpos, delims);
  res->start_line = res->end_line = cmark_inline_parser_get_line(inline_parser);
  res->start_column = start_column;
  // The end column is inclusive: two tildes starting at column 5 end at 6.
  res->end_column = start_column + delims - 1;
  // With the option set, exactly two tildes count; otherwise one or two do. Longer runs are not
  // pushed in either case.
  bool pushable = (parser->options & CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE) ? delims == 2 : delims <= 2;
  if ((left_flanking || right_flanking) && pushable)
    cmark_inline_parser_push_delimiter(inline_parser, character, left_flanking, right_flanking, res);
  return res;
}

// Called at the start of every text run: other characters are turned away before any setup.
cmark_node *matchTilde(cmark_syntax_extension *self, cmark_block_parser *parser, cmark_node *parent,
                       unsigned char character, cmark_inline_parser *inline_parser) {
  return character == '~' ? tildeRun(parser, character, inline_parser) : nullptr;
}

// Makes the opener's text node the strikethrough itself, moves the nodes up to the closer into it
// and drops the delimiters used. Returns the delimiter after the closer, read first because the
// closer is removed below.
delimiter *insertStrikethrough(cmark_syntax_extension *self, cmark_block_parser *parser,
                               cmark_inline_parser *inline_parser, delimiter *opener, delimiter *closer) {
  delimiter *res = closer->next;
  cmark_node *strikethrough = opener->inl_text;
  // Runs of different length do not pair: for "~a~~" the nodes and the delimiter stack stay as
  // they are.
  if (opener->inl_text->as.literal.len != closer->inl_text->as.literal.len)
    return res;
  if (!cmark_node_set_type(strikethrough, CMARK_NODE_STRIKETHROUGH))
    return res;
  cmark_node_set_syntax_extension(strikethrough, self);
  // The nodes between the runs become the children, in order. They are inline siblings of the
  // opener, which a strikethrough may always hold, so they move without the checked tree edits.
  cmark_node *first = strikethrough->next;
  if (first && first != closer->inl_text) {
    cmark_node *last = first;
    // Stops at the node before the closer, which is still linked behind it; the loop below
    // therefore ends on last and not on a null pointer.
    while (last->next && last->next != closer->inl_text)
      last = last->next;
    for (cmark_node *tmp = first;; tmp = tmp->next) {
      tmp->parent = strikethrough;
      if (tmp == last)
        break;
    }
    // Cut [first, last] out of the sibling list and hang it under the strikethrough.
    strikethrough->next = last->next;
    // What followed the moved nodes must point back to the strikethrough; if nothing did, the
    // strikethrough becomes its parent's last child.
    if (last->next)
      last->next->prev = strikethrough;
    else if (strikethrough->parent)
      strikethrough->parent->last_child = strikethrough;
    first->prev = strikethrough->last_child;
    if (strikethrough->last_child)
      strikethrough->last_child->next = first;
    else
      strikethrough->first_child = first;
    last->next = nullptr;
    strikethrough->last_child = last;
  }
  // The end position has to be copied before the closer's node is freed. The start position is
  // already that of the opener.
  strikethrough->end_line = closer->inl_text->end_line;
  strikethrough->end_column = closer->inl_text->end_column;
  cmark_node_free(closer->inl_text);
  delimiter *delim = closer;
  // Delimiters between the two runs go as well, since their text now lies inside the
  // strikethrough: in "~~a *b~~ c*" the first '*' can no longer pair with the last. The previous
  // link is saved before its record is removed.
  while (delim != nullptr && delim != opener) {
    delimiter *tmp_delim = delim->previous;
    cmark_inline_parser_remove_delimiter(inline_parser, delim);
    delim = tmp_delim;
  }
  cmark_inline_parser_remove_delimiter(inline_parser, opener);
  return res;
}

// A strikethrough takes inline children of whatever type, and no blocks.
int canContain(cmark_syntax_extension *extension, cmark_node *node, uint16_t child_type) {
  if (node->type != CMARK_NODE_STRIKETHROUGH)
    return 0;
  return cmark_node_type_is_inline(child_type);
}

void htmlRender(cmark_syntax_extension *extension, cmark_html_renderer *renderer, cmark_node *node,
                cmark_event_type ev_type, int options) {
  if (ev_type == CMARK_EVENT_ENTER)
    cmark_strbuf_puts(renderer->html, "<del>");
  else
    cmark_strbuf_puts(renderer->html, "</del>");
}

const char *typeString(cmark_syntax_extension *extension, cmark_node *node) {
  return node->type == CMARK_NODE_STRIKETHROUGH ? "strikethrough" : "<unknown>";
}

}  // namespace

// Builds the extension and wires in the callbacks above. They compare against
// CMARK_NODE_STRIKETHROUGH, which gets its value here, so this must run before a text is parsed
// with the extension.
cmark_syntax_extension *create_strikethrough_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("strikethrough");
  cmark_syntax_extension_set_get_type_string_func(ext, typeString);
  cmark_syntax_extension_set_can_contain_func(ext, canContain);
  cmark_syntax_extension_set_html_render_func(ext, htmlRender);
  CMARK_NODE_STRIKETHROUGH = static_cast<cmark_node_type>(cmark_syntax_extension_add_node(1));
  cmark_syntax_extension_set_match_inline_func(ext, matchTilde);
  cmark_syntax_extension_set_inline_from_delim_func(ext, insertStrikethrough);
  cmark_mem *mem = &cmark_default_mem;
  // The list entry holds the character code itself in place of a pointer and must not be
  // dereferenced or freed.
  cmark_llist *special_chars = cmark_llist_append(mem, nullptr, reinterpret_cast<void *>(uintptr_t('~')));
  cmark_syntax_extension_set_special_inline_chars(ext, special_chars);
  cmark_syntax_extension_set_emphasis(ext, 1);
  return ext;
}
