// Task-list items: "- [ ] text" and "- [x] text" items carry a checkbox.
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

namespace {

// Turns a list item whose line starts with a marker and a checkbox into a task item, and renders
// it as an HTML list item with a disabled checkbox input. No new node is made: the open-block
// callback scans the line, attaches this extension to the existing item node and stores the
// checked state there. The continuation and rendering callbacks then work from that same node.
bool isTaskSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// spaces, a list marker, spaces, "[ ]"/"[x]"/"[X]", spaces; returns the length and the box's
// middle byte, or 0.
int scanTasklist(const unsigned char *p, unsigned char *box) {
  int i = 0;
  while (isTaskSpace(p[i]))
    i++;
  if (p[i] == '-' || p[i] == '+' || p[i] == '*') {
    i++;
  } else if (p[i] >= '0' && p[i] <= '9') {
    while (p[i] >= '0' && p[i] <= '9')
      i++;
    // Digits that end the line are rejected here, before the step below could move past the
    // terminating 0.
    if (p[i] == '\n' || p[i] == 0)
      return 0;
    i++;  // any one character after the digits
  } else {
    return 0;
  }
  if (!isTaskSpace(p[i]))
    return 0;
  while (isTaskSpace(p[i]))
    i++;
  // The tests run left to right and stop at the first mismatch, so a line ending inside the box is
  // not read beyond its 0 byte.
  if (p[i] != '[' || (p[i + 1] != ' ' && p[i + 1] != 'x' && p[i + 1] != 'X') || p[i + 2] != ']')
    return 0;
  *box = p[i + 1];
  i += 3;
  // A space must follow the box: "- [x] a" gives 6, the index of "a", while "- [x]a" gives 0.
  if (!isTaskSpace(p[i]))
    return 0;
  while (isTaskSpace(p[i]))
    i++;
  return i;
}

// Carries the box's middle byte out of the scan, since a scanner passed to ext_scan_at takes only
// the text.
thread_local unsigned char t_box = 0;
int scanTasklistForBox(const unsigned char *p) { return scanTasklist(p, &t_box); }

cmark_node *openTasklistItem(cmark_syntax_extension *self, int indented, cmark_block_parser *parser,
                             cmark_node *parent_container, unsigned char *input, int len) {
  if (parent_container->type != CMARK_NODE_ITEM)
    return nullptr;
  t_box = 0;
  // Scans from the start of the line, not the parser's offset, because the pattern includes the
  // list marker.
  if (!ext_scan_at(scanTasklistForBox, input, len, 0))
    return nullptr;
  cmark_node_set_syntax_extension(parent_container, self);
  // Three bytes are the length of the box itself.
  cmark_block_parser_advance_offset(parser, reinterpret_cast<char *>(input), 3, false);
  parent_container->as.list.checked = t_box == 'x' || t_box == 'X';
  // Null even on success: the item was changed in place and no child block was opened.
  return nullptr;
}

int matches(cmark_syntax_extension *self, cmark_block_parser *parser, unsigned char *input, int len,
            cmark_node *parent_container) {
  // The ordinary list item rule.
  if (parser->indent >= parent_container->as.list.marker_offset + parent_container->as.list.padding) {
    cmark_block_parser_advance_offset(parser, reinterpret_cast<char *>(input),
                                      parent_container->as.list.marker_offset + parent_container->as.list.padding,
                                      true);
    return 1;
  }
  // A blank line continues the item only once it has a child.
  if (parser->blank && parent_container->first_child) {
    cmark_block_parser_advance_offset(parser, reinterpret_cast<char *>(input),
                                      parser->nonspace_offset - parser->offset, false);
    return 1;
  }
  return 0;
}

int canContain(cmark_syntax_extension *extension, cmark_node *node, uint16_t child_type) {
  return node->type == CMARK_NODE_ITEM;
}

void htmlRender(cmark_syntax_extension *extension, cmark_html_renderer *renderer, cmark_node *node,
                cmark_event_type ev_type, int options) {
  if (ev_type == CMARK_EVENT_ENTER) {
    cmark_html_render_cr(renderer->html);
    cmark_strbuf_puts(renderer->html, "<li class=\"task-list-item\"");
    cmark_html_render_sourcepos(node, renderer->html, options);
    cmark_strbuf_putc(renderer->html, '>');
    cmark_strbuf_puts(renderer->html, node->as.list.checked ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                                                            : "<input type=\"checkbox\" disabled=\"\" /> ");
  } else {
    cmark_strbuf_puts(renderer->html, "</li>\n");
  }
}

const char *typeString(cmark_syntax_extension *extension, cmark_node *node) { return "tasklist"; }

}  // namespace

// Registers no node type, as the callbacks serve ordinary item nodes.
cmark_syntax_extension *create_tasklist_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("tasklist");
  cmark_syntax_extension_set_match_block_func(ext, matches);
  cmark_syntax_extension_set_get_type_string_func(ext, typeString);
  cmark_syntax_extension_set_open_block_func(ext, openTasklistItem);
  // The checkbox is read only at the start of a list item's content.
  cmark_syntax_extension_add_open_block_parent(ext, CMARK_NODE_ITEM);
  cmark_syntax_extension_set_can_contain_func(ext, canContain);
  cmark_syntax_extension_set_html_render_func(ext, htmlRender);
  return ext;
}
