// The node tree of a parsed Markdown document, its iterator and the options word. The record
// layout, the type numbers and the extension type variables are read directly by code outside
// the engine (the front end, the editor highlighting), so they are a fixed interface.
#pragma once

#include "markdown/engine/buffer.h"

#include <cstddef>
#include <cstdint>

struct cmark_syntax_extension;

enum cmark_node_type : uint16_t {
  CMARK_NODE_TYPE_PRESENT = 0x8000,
  CMARK_NODE_TYPE_BLOCK = CMARK_NODE_TYPE_PRESENT | 0x0000,
  CMARK_NODE_TYPE_INLINE = CMARK_NODE_TYPE_PRESENT | 0x4000,
  CMARK_NODE_TYPE_MASK = 0xC000,
  CMARK_NODE_VALUE_MASK = 0x3FFF,

  CMARK_NODE_NONE = 0x0000,
  CMARK_NODE_DOCUMENT = CMARK_NODE_TYPE_BLOCK | 0x0001,
  CMARK_NODE_BLOCK_QUOTE = CMARK_NODE_TYPE_BLOCK | 0x0002,
  CMARK_NODE_LIST = CMARK_NODE_TYPE_BLOCK | 0x0003,
  CMARK_NODE_ITEM = CMARK_NODE_TYPE_BLOCK | 0x0004,
  CMARK_NODE_CODE_BLOCK = CMARK_NODE_TYPE_BLOCK | 0x0005,
  CMARK_NODE_HTML_BLOCK = CMARK_NODE_TYPE_BLOCK | 0x0006,
  CMARK_NODE_CUSTOM_BLOCK = CMARK_NODE_TYPE_BLOCK | 0x0007,
  CMARK_NODE_PARAGRAPH = CMARK_NODE_TYPE_BLOCK | 0x0008,
  CMARK_NODE_HEADING = CMARK_NODE_TYPE_BLOCK | 0x0009,
  CMARK_NODE_THEMATIC_BREAK = CMARK_NODE_TYPE_BLOCK | 0x000A,
  CMARK_NODE_FOOTNOTE_DEFINITION = CMARK_NODE_TYPE_BLOCK | 0x000B,

  CMARK_NODE_TEXT = CMARK_NODE_TYPE_INLINE | 0x0001,
  CMARK_NODE_SOFTBREAK = CMARK_NODE_TYPE_INLINE | 0x0002,
  CMARK_NODE_LINEBREAK = CMARK_NODE_TYPE_INLINE | 0x0003,
  CMARK_NODE_CODE = CMARK_NODE_TYPE_INLINE | 0x0004,
  CMARK_NODE_HTML_INLINE = CMARK_NODE_TYPE_INLINE | 0x0005,
  CMARK_NODE_CUSTOM_INLINE = CMARK_NODE_TYPE_INLINE | 0x0006,
  CMARK_NODE_EMPH = CMARK_NODE_TYPE_INLINE | 0x0007,
  CMARK_NODE_STRONG = CMARK_NODE_TYPE_INLINE | 0x0008,
  CMARK_NODE_LINK = CMARK_NODE_TYPE_INLINE | 0x0009,
  CMARK_NODE_IMAGE = CMARK_NODE_TYPE_INLINE | 0x000A,
  CMARK_NODE_FOOTNOTE_REFERENCE = CMARK_NODE_TYPE_INLINE | 0x000B,
};

// Extension node types, numbered when the core extensions register (0 before that).
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;

inline bool cmark_node_type_is_block(uint16_t t) { return (t & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK; }
inline bool cmark_node_type_is_inline(uint16_t t) { return (t & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE; }

enum cmark_list_type { CMARK_NO_LIST = 0, CMARK_BULLET_LIST = 1, CMARK_ORDERED_LIST = 2 };
enum cmark_delim_type { CMARK_NO_DELIM = 0, CMARK_PERIOD_DELIM = 1, CMARK_PAREN_DELIM = 2 };

// The options word.
constexpr int CMARK_OPT_DEFAULT = 0;
constexpr int CMARK_OPT_SOURCEPOS = 1 << 1;
constexpr int CMARK_OPT_HARDBREAKS = 1 << 2;
constexpr int CMARK_OPT_NOBREAKS = 1 << 4;
constexpr int CMARK_OPT_VALIDATE_UTF8 = 1 << 9;
constexpr int CMARK_OPT_SMART = 1 << 10;
constexpr int CMARK_OPT_GITHUB_PRE_LANG = 1 << 11;
constexpr int CMARK_OPT_LIBERAL_HTML_TAG = 1 << 12;
constexpr int CMARK_OPT_FOOTNOTES = 1 << 13;
constexpr int CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE = 1 << 14;
constexpr int CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES = 1 << 15;
constexpr int CMARK_OPT_FULL_INFO_STRING = 1 << 16;
constexpr int CMARK_OPT_UNSAFE = 1 << 17;
constexpr int CMARK_OPT_PREVIEW = 1 << 18;
constexpr int CMARK_OPT_MATH = 1 << 19;
constexpr int CMARK_OPT_CODE_LINE_NUMBERS = 1 << 20;
constexpr int CMARK_OPT_IMAGE_FIGURE = 1 << 21;
constexpr int CMARK_OPT_IMAGE_SUFFIX = 1 << 22;
constexpr int CMARK_OPT_PDF = 1 << 23;

struct cmark_list {
  int32_t list_type;
  int32_t marker_offset;
  int32_t padding;
  int32_t start;
  int32_t delimiter;
  unsigned char bullet_char;
  bool tight;
  bool checked;
};

struct cmark_code {
  cmark_chunk info;
  cmark_chunk literal;
  uint8_t fence_length;
  uint8_t fence_offset;
  unsigned char fence_char;
  int8_t fenced;
};

struct cmark_heading {
  int32_t level;
  bool setext;
};

struct cmark_link {
  cmark_chunk url;
  cmark_chunk title;
};

struct cmark_custom {
  cmark_chunk on_enter;
  cmark_chunk on_exit;
};

enum cmark_node__internal_flags : uint16_t {
  CMARK_NODE__OPEN = 1 << 0,
  CMARK_NODE__LAST_LINE_BLANK = 1 << 1,
  CMARK_NODE__LAST_LINE_CHECKED = 1 << 2,
  // A footnote definition in the document's footnote list: written at the end if referenced,
  // never where it stands.
  CMARK_NODE__FOOTNOTE_LISTED = 1 << 3,
  // The node's content buffer is empty and stays so (the inline parser's nodes): freeing it
  // need not read that part of the record. Whatever fills the buffer clears the flag.
  CMARK_NODE__EMPTY_CONTENT = 1 << 14,
  // The node lives in a slab of a node pool rather than in its own allocation.
  CMARK_NODE__POOLED = 1 << 15,
};

typedef void (*cmark_free_func)(cmark_mem *mem, void *user_data);

// The fields that walks over the tree read (rendering, freeing, iterating) come first, within the
// first 64 bytes: the links down and along, the kind, the extension, the caller's data and the
// first bytes of the per-kind data, which hold a text node's literal.
struct cmark_node {
  cmark_node *next;
  cmark_node *parent;
  cmark_node *first_child;
  cmark_syntax_extension *extension;
  void *user_data;

  uint16_t type;
  uint16_t flags;
  // Where a block's text starts in its first line, past its marker (headings, footnote
  // definitions, table cells).
  int32_t internal_offset;

  union {
    struct {
      cmark_chunk literal;
      // A code span opened and closed by exactly two backticks carries 2 here (the math mark).
      uint8_t fence_length;
      // ref_ix of a footnote reference, def_count of a footnote definition.
      int32_t footnote;
      // The definition a footnote reference refers to (set by the footnote pass).
      cmark_node *parent_footnote_def;
    };
    cmark_list list;
    cmark_code code;
    cmark_heading heading;
    cmark_link link;
    cmark_custom custom;
    int32_t html_block_type;
    void *opaque;
  } as;

  cmark_node *prev;
  cmark_node *last_child;
  cmark_strbuf content;

  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
};
// A parse holds a node per few bytes of its text: every field added here costs memory in
// proportion to the document.
static_assert(sizeof(cmark_node) <= 144, "the node record stays within 144 bytes");

// The allocator of a node and of what it owns (kept in its content buffer).
#define NODE_MEM(node) ((node)->content.mem)

cmark_node *cmark_node_new_with_mem_and_ext(uint16_t type, cmark_mem *mem, cmark_syntax_extension *extension);
cmark_node *cmark_node_new_with_mem(uint16_t type, cmark_mem *mem);
cmark_node *cmark_node_new(uint16_t type);

// Tree edits without the checks of the public ones (allocator, containment, cycles), for the
// parser's own fresh nodes within one block.
inline void cmark_node_append_raw(cmark_node *parent, cmark_node *child) {
  child->next = nullptr;
  child->prev = parent->last_child;
  child->parent = parent;
  if (parent->last_child)
    parent->last_child->next = child;
  else
    parent->first_child = child;
  parent->last_child = child;
}

inline void cmark_node_insert_before_raw(cmark_node *node, cmark_node *sibling) {
  sibling->parent = node->parent;
  sibling->next = node;
  sibling->prev = node->prev;
  if (node->prev)
    node->prev->next = sibling;
  else if (node->parent)
    node->parent->first_child = sibling;
  node->prev = sibling;
}

inline void cmark_node_insert_after_raw(cmark_node *node, cmark_node *sibling) {
  sibling->parent = node->parent;
  sibling->prev = node;
  sibling->next = node->next;
  if (node->next)
    node->next->prev = sibling;
  else if (node->parent)
    node->parent->last_child = sibling;
  node->next = sibling;
}

// The size of a node's slot in a node pool: the node and a pointer to its slab.
constexpr size_t kCmarkNodeSlotSize =
    (sizeof(void *) + sizeof(cmark_node) + alignof(cmark_node) - 1) / alignof(cmark_node) * alignof(cmark_node);

// A parsed tree lies in memory mostly in document order, one pool slot (about three cache lines)
// per node: a walk asks for the lines of the node some slots ahead of the one it is on, so that
// it does not wait for memory. Addresses past the tree are only prefetched, never read.
inline void cmark_node_prefetch_ahead(const cmark_node *node) {
  constexpr size_t kDistance = 20 * kCmarkNodeSlotSize;
  const char *ahead = reinterpret_cast<const char *>(node) + kDistance;
  __builtin_prefetch(ahead);
  __builtin_prefetch(ahead + 64);
  __builtin_prefetch(ahead + 128);
}

// A node pool hands out zeroed nodes from slabs of many, so a parse makes one allocation per slab
// instead of one per node. A slab is released when its last node is freed and the pool has
// moved past it, so a tree may outlive the pool, and its nodes may be freed on any thread.
// The pool itself belongs to one thread at a time.
struct cmark_node_pool;
cmark_node_pool *cmark_node_pool_new(cmark_mem *mem);
void cmark_node_pool_free(cmark_node_pool *pool);
// A node of the type with its content buffer empty, as cmark_node_new_with_mem makes it (without
// an extension's opaque data). With a null pool the node comes from mem.
cmark_node *cmark_node_pool_make(cmark_node_pool *pool, cmark_mem *mem, uint16_t type);
// Frees a node without children that the parser made and no longer needs; its slot is reused
// by the pool's next node.
void cmark_node_pool_discard(cmark_node_pool *pool, cmark_node *node);
// cmark_consolidate_text_nodes for a tree the pools' parser is building: merged nodes' slots are
// reused, merged text is kept in the text pool.
void cmark_node_pool_consolidate_text(cmark_node_pool *pool, cmark_text_pool *text_pool, cmark_node *root);

void cmark_node_free(cmark_node *node);
void cmark_node_unlink(cmark_node *node);
int cmark_node_insert_before(cmark_node *node, cmark_node *sibling);
int cmark_node_insert_after(cmark_node *node, cmark_node *sibling);
int cmark_node_append_child(cmark_node *node, cmark_node *child);
int cmark_node_can_contain_type(cmark_node *node, uint16_t child_type);
int cmark_node_set_type(cmark_node *node, uint16_t type);
uint16_t cmark_node_get_type(cmark_node *node);
cmark_node *cmark_node_next(cmark_node *node);
cmark_node *cmark_node_previous(cmark_node *node);
cmark_node *cmark_node_parent(cmark_node *node);
cmark_node *cmark_node_first_child(cmark_node *node);
cmark_node *cmark_node_last_child(cmark_node *node);
int cmark_node_set_literal(cmark_node *node, const char *content);
const char *cmark_node_get_literal(cmark_node *node);
const char *cmark_node_get_string_content(cmark_node *node);
int cmark_node_set_string_content(cmark_node *node, const char *content);
int cmark_node_set_syntax_extension(cmark_node *node, cmark_syntax_extension *extension);
int cmark_node_get_start_line(cmark_node *node);
int cmark_node_get_start_column(cmark_node *node);
int cmark_node_get_end_line(cmark_node *node);
int cmark_node_get_end_column(cmark_node *node);
void cmark_consolidate_text_nodes(cmark_node *root);
// Leaves get an enter event and no exit event.
bool cmark_node_is_leaf(cmark_node *node);

enum cmark_event_type { CMARK_EVENT_NONE = 0, CMARK_EVENT_DONE = 1, CMARK_EVENT_ENTER = 2, CMARK_EVENT_EXIT = 3 };

struct cmark_iter_state {
  cmark_event_type ev_type;
  cmark_node *node;
};

struct cmark_iter {
  cmark_mem *mem;
  cmark_node *root;
  cmark_iter_state cur;
  cmark_iter_state next;
};

cmark_iter *cmark_iter_new(cmark_node *root);
// Sets up an iterator that lives on the caller's stack (nothing to free).
void cmark_iter_init(cmark_iter *iter, cmark_node *root);
cmark_event_type cmark_iter_next(cmark_iter *iter);
cmark_node *cmark_iter_get_node(cmark_iter *iter);
cmark_event_type cmark_iter_get_event_type(cmark_iter *iter);
void cmark_iter_free(cmark_iter *iter);
