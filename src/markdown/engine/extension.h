// Syntax extensions: records of operations that the block parser, the inline parser and the HTML
// renderer call at fixed points, the engine's singly linked list, and the process-wide registry
// of the core extensions (table, strikethrough, autolink, tagfilter, tasklist).
#pragma once

#include "markdown/engine/node.h"

struct cmark_block_parser;
struct cmark_inline_parser;
struct cmark_html_renderer;
struct delimiter;

struct cmark_llist {
  cmark_llist *next;
  void *data;
};

typedef void (*cmark_llist_free_func)(cmark_mem *mem, void *data);

cmark_llist *cmark_llist_append(cmark_mem *mem, cmark_llist *head, void *data);
void cmark_llist_free(cmark_mem *mem, cmark_llist *head);
void cmark_llist_free_full(cmark_mem *mem, cmark_llist *head, cmark_llist_free_func free_func);

typedef int (*cmark_match_block_func)(cmark_syntax_extension *self, cmark_block_parser *parser,
                                      unsigned char *input, int len, cmark_node *container);
typedef cmark_node *(*cmark_open_block_func)(cmark_syntax_extension *self, int indented, cmark_block_parser *parser,
                                             cmark_node *parent_container, unsigned char *input, int len);
typedef cmark_node *(*cmark_match_inline_func)(cmark_syntax_extension *self, cmark_block_parser *parser,
                                               cmark_node *parent, unsigned char character,
                                               cmark_inline_parser *inline_parser);
typedef delimiter *(*cmark_inline_from_delim_func)(cmark_syntax_extension *self, cmark_block_parser *parser,
                                                   cmark_inline_parser *inline_parser, delimiter *opener,
                                                   delimiter *closer);
typedef const char *(*cmark_get_type_string_func)(cmark_syntax_extension *extension, cmark_node *node);
typedef int (*cmark_can_contain_func)(cmark_syntax_extension *extension, cmark_node *node, uint16_t child_type);
typedef int (*cmark_contains_inlines_func)(cmark_syntax_extension *extension, cmark_node *node);
typedef void (*cmark_html_render_func)(cmark_syntax_extension *extension, cmark_html_renderer *renderer,
                                       cmark_node *node, cmark_event_type ev_type, int options);
typedef int (*cmark_html_filter_func)(cmark_syntax_extension *extension, const unsigned char *tag, size_t tag_len);
typedef cmark_node *(*cmark_postprocess_func)(cmark_syntax_extension *extension, cmark_block_parser *parser,
                                              cmark_node *root);
// Called for each block whose inlines were just parsed and merged, while its nodes are in cache;
// lets an extension rewrite the block's inlines without a later walk over the whole document.
typedef void (*cmark_postprocess_block_func)(cmark_syntax_extension *extension, cmark_block_parser *parser,
                                             cmark_node *block);
typedef void (*cmark_opaque_alloc_func)(cmark_syntax_extension *extension, cmark_mem *mem, cmark_node *node);
typedef void (*cmark_opaque_free_func)(cmark_syntax_extension *extension, cmark_mem *mem, cmark_node *node);
typedef int (*cmark_commonmark_escape_func)(cmark_syntax_extension *extension, cmark_node *node, int c);
// Render slots for output formats this program does not produce; stored, never called.
typedef void (*cmark_common_render_func)(cmark_syntax_extension *extension, void *renderer, cmark_node *node,
                                         cmark_event_type ev_type, int options);
typedef const char *(*cmark_xml_attr_func)(cmark_syntax_extension *extension, cmark_node *node);

struct cmark_syntax_extension {
  cmark_match_block_func last_block_matches;
  cmark_open_block_func try_opening_block;
  cmark_match_inline_func match_inline;
  cmark_inline_from_delim_func insert_inline_from_delim;
  cmark_llist *special_inline_chars;
  // Bytes that must follow a special character for the extension's inline matcher to be worth
  // calling there (up to three bytes; characters without an entry always stop the scanner).
  struct {
    unsigned char c;
    char follow[4];
  } special_inline_follows[4];
  int special_inline_follow_count;
  char *name;
  void *priv;
  bool emphasis;
  cmark_free_func free_function;
  cmark_get_type_string_func get_type_string_func;
  cmark_can_contain_func can_contain_func;
  cmark_contains_inlines_func contains_inlines_func;
  cmark_common_render_func commonmark_render_func;
  cmark_common_render_func plaintext_render_func;
  cmark_common_render_func latex_render_func;
  cmark_xml_attr_func xml_attr_func;
  cmark_common_render_func man_render_func;
  cmark_html_render_func html_render_func;
  cmark_html_filter_func html_filter_func;
  cmark_postprocess_func postprocess_func;
  // postprocess_func changes nothing unless the footnote option is on.
  bool postprocess_only_with_footnotes;
  cmark_opaque_alloc_func opaque_alloc_func;
  cmark_opaque_free_func opaque_free_func;
  cmark_commonmark_escape_func commonmark_escape_func;
  cmark_postprocess_block_func postprocess_block_func;
  // The container types under which try_opening_block can open a block, one bit per type at
  // (type & 63); 0: any type. The block parser skips the call under other containers, which
  // spares a call per line for most lines. Two types may share a bit: the call is then only
  // made more often than needed.
  uint64_t open_block_parent_mask;
};

// Whether the inline parser fills the block: paragraphs, headings and the extension blocks that
// say so.
inline bool cmark_node_contains_inlines(cmark_node *node) {
  if (node->extension && node->extension->contains_inlines_func)
    return node->extension->contains_inlines_func(node->extension, node) != 0;
  return node->type == CMARK_NODE_PARAGRAPH || node->type == CMARK_NODE_HEADING;
}

cmark_syntax_extension *cmark_syntax_extension_new(const char *name);
void cmark_syntax_extension_free(cmark_mem *mem, cmark_syntax_extension *extension);
uint16_t cmark_syntax_extension_add_node(int is_inline);

void cmark_syntax_extension_set_match_block_func(cmark_syntax_extension *e, cmark_match_block_func func);
void cmark_syntax_extension_set_open_block_func(cmark_syntax_extension *e, cmark_open_block_func func);
// try_opening_block opens blocks only when the container is of this type (may be called several
// times; without a call the function is called under every container).
void cmark_syntax_extension_add_open_block_parent(cmark_syntax_extension *e, uint16_t container_type);
inline uint64_t cmark_open_block_bit(uint16_t container_type) { return uint64_t(1) << (container_type & 63); }
// The container types (as bits) under which the extension's try_opening_block is worth calling.
inline uint64_t cmark_syntax_extension_open_block_mask(const cmark_syntax_extension *e) {
  if (!e->try_opening_block)
    return 0;
  return e->open_block_parent_mask ? e->open_block_parent_mask : ~uint64_t(0);
}
void cmark_syntax_extension_set_match_inline_func(cmark_syntax_extension *e, cmark_match_inline_func func);
void cmark_syntax_extension_set_inline_from_delim_func(cmark_syntax_extension *e, cmark_inline_from_delim_func func);
void cmark_syntax_extension_set_special_inline_chars(cmark_syntax_extension *e, cmark_llist *special_chars);
void cmark_syntax_extension_set_emphasis(cmark_syntax_extension *e, int emphasis);
// The special character c starts the extension's inline only when followed by follow (one to
// three bytes); the matcher must turn c away wherever follow does not come next.
void cmark_syntax_extension_add_special_inline_follow(cmark_syntax_extension *e, unsigned char c, const char *follow);
void cmark_syntax_extension_set_get_type_string_func(cmark_syntax_extension *e, cmark_get_type_string_func func);
void cmark_syntax_extension_set_can_contain_func(cmark_syntax_extension *e, cmark_can_contain_func func);
void cmark_syntax_extension_set_contains_inlines_func(cmark_syntax_extension *e, cmark_contains_inlines_func func);
void cmark_syntax_extension_set_commonmark_render_func(cmark_syntax_extension *e, cmark_common_render_func func);
void cmark_syntax_extension_set_plaintext_render_func(cmark_syntax_extension *e, cmark_common_render_func func);
void cmark_syntax_extension_set_latex_render_func(cmark_syntax_extension *e, cmark_common_render_func func);
void cmark_syntax_extension_set_xml_attr_func(cmark_syntax_extension *e, cmark_xml_attr_func func);
void cmark_syntax_extension_set_man_render_func(cmark_syntax_extension *e, cmark_common_render_func func);
void cmark_syntax_extension_set_html_render_func(cmark_syntax_extension *e, cmark_html_render_func func);
void cmark_syntax_extension_set_html_filter_func(cmark_syntax_extension *e, cmark_html_filter_func func);
void cmark_syntax_extension_set_postprocess_func(cmark_syntax_extension *e, cmark_postprocess_func func);
void cmark_syntax_extension_set_postprocess_block_func(cmark_syntax_extension *e, cmark_postprocess_block_func func);
void cmark_syntax_extension_set_opaque_alloc_func(cmark_syntax_extension *e, cmark_opaque_alloc_func func);
void cmark_syntax_extension_set_opaque_free_func(cmark_syntax_extension *e, cmark_opaque_free_func func);
void cmark_syntax_extension_set_commonmark_escape_func(cmark_syntax_extension *e, cmark_commonmark_escape_func func);

struct cmark_plugin {
  cmark_llist *syntax_extensions;
};

typedef int (*cmark_plugin_init_func)(cmark_plugin *plugin);

cmark_plugin *cmark_plugin_new();
int cmark_plugin_register_syntax_extension(cmark_plugin *plugin, cmark_syntax_extension *extension);
int cmark_register_plugin(cmark_plugin_init_func reg_fn);
// Registers table, strikethrough, autolink, tagfilter and tasklist exactly once per process,
// also when the first parses start on several threads at once.
void cmark_gfm_core_extensions_ensure_registered();
cmark_syntax_extension *cmark_find_syntax_extension(const char *name);
// The registry in registration order (read-only once registration has finished).
cmark_llist *cmark_list_syntax_extensions();
