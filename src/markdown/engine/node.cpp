#include "markdown/engine/node.h"

#include "markdown/engine/extension.h"
#include "markdown/engine/map.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Releases what the node owns by kind, without touching its links.
void freeNodeData(cmark_mem *mem, cmark_node *e) {
  switch (e->type) {
  case CMARK_NODE_CODE_BLOCK:
    cmark_chunk_free(mem, &e->as.code.info);
    cmark_chunk_free(mem, &e->as.code.literal);
    break;
  case CMARK_NODE_TEXT:
  case CMARK_NODE_HTML_INLINE:
  case CMARK_NODE_CODE:
  case CMARK_NODE_HTML_BLOCK:
  case CMARK_NODE_FOOTNOTE_REFERENCE:
  case CMARK_NODE_FOOTNOTE_DEFINITION:
    cmark_chunk_free(mem, &e->as.literal);
    break;
  case CMARK_NODE_LINK:
  case CMARK_NODE_IMAGE:
    cmark_chunk_free(mem, &e->as.link.url);
    cmark_chunk_free(mem, &e->as.link.title);
    break;
  case CMARK_NODE_DOCUMENT:
    // A parsed document keeps its link reference definitions (see cmark_block_parser_finish).
    if (e->as.opaque)
      cmark_map_free(static_cast<cmark_map *>(e->as.opaque));
    break;
  case CMARK_NODE_CUSTOM_BLOCK:
  case CMARK_NODE_CUSTOM_INLINE:
    cmark_chunk_free(mem, &e->as.custom.on_enter);
    cmark_chunk_free(mem, &e->as.custom.on_exit);
    break;
  default:
    break;
  }
}

bool isAncestorOrSelf(cmark_node *candidate, cmark_node *node) {
  for (cmark_node *cur = node; cur; cur = cur->parent) {
    if (cur == candidate)
      return true;
  }
  return false;
}

// The checks shared by every tree edit: both present, same allocator, no cycle, containment.
bool canAttach(cmark_node *parent, cmark_node *child) {
  if (!parent || !child)
    return false;
  if (NODE_MEM(parent) != NODE_MEM(child))
    return false;
  if (isAncestorOrSelf(child, parent))
    return false;
  return cmark_node_can_contain_type(parent, child->type);
}

void unlinkNode(cmark_node *node) {
  if (node->prev)
    node->prev->next = node->next;
  if (node->next)
    node->next->prev = node->prev;
  if (cmark_node *parent = node->parent) {
    if (parent->first_child == node)
      parent->first_child = node->next;
    if (parent->last_child == node)
      parent->last_child = node->prev;
  }
  node->next = nullptr;
  node->prev = nullptr;
  node->parent = nullptr;
}

// A slab: the counted header, then kSlabSlots slots of a back pointer to the header and a node.
// The count starts at every slot plus one for the pool; the pool returns the slots it never
// handed out and its own share when it moves on, and each freed node returns one.
using NodeSlab = cmark_counted_slab;

constexpr int32_t kSlabSlots = 256;
constexpr size_t kSlotHeader = sizeof(NodeSlab *);
constexpr size_t kSlotSize = kCmarkNodeSlotSize;
constexpr size_t kSlabHeader = (sizeof(NodeSlab) + 15) / 16 * 16;
static_assert(alignof(cmark_node) <= kSlotHeader, "slots keep nodes aligned");

NodeSlab *slabOf(cmark_node *node) {
  return *reinterpret_cast<NodeSlab **>(reinterpret_cast<char *>(node) - kSlotHeader);
}

// Gives node memory back, one slab at a time: nodes freed together mostly share slabs, so runs
// of them cost one atomic update instead of one each.
class NodeReleaser {
public:
  NodeReleaser() = default;
  NodeReleaser(const NodeReleaser &) = delete;
  NodeReleaser &operator=(const NodeReleaser &) = delete;
  ~NodeReleaser() { flush(); }

  void release(cmark_mem *mem, cmark_node *node) {
    if (!(node->flags & CMARK_NODE__POOLED)) {
      mem->free(node);
      return;
    }
    NodeSlab *slab = slabOf(node);
    if (slab != m_slab) {
      flush();
      m_slab = slab;
    }
    ++m_count;
  }

  void flush() {
    if (m_slab)
      cmark_counted_slab_release(m_slab, m_count);
    m_slab = nullptr;
    m_count = 0;
  }

private:
  NodeSlab *m_slab = nullptr;
  int32_t m_count = 0;
};

// The allocator of a node. A pooled node's comes from its slab, which nodes freed together
// share, rather than from the content buffer further into the record.
cmark_mem *nodeAllocator(cmark_node *e) { return (e->flags & CMARK_NODE__POOLED) ? slabOf(e)->mem : NODE_MEM(e); }

// Releases everything a node owns apart from its children and its own memory; mem is
// nodeAllocator(e).
void freeNodeContents(cmark_mem *mem, cmark_node *e) {
  if (!(e->flags & CMARK_NODE__EMPTY_CONTENT))
    cmark_strbuf_free(&e->content);
  if (e->as.opaque && e->extension && e->extension->opaque_free_func)
    e->extension->opaque_free_func(e->extension, mem, e);
  freeNodeData(mem, e);
}

}  // namespace

struct cmark_node_pool {
  cmark_mem *mem;
  NodeSlab *slab;
  int32_t used;
  // Slots of nodes the parser discarded, linked through their next pointers: reused before the
  // slab's next slot, while they are still in cache.
  cmark_node *recycled;
};

cmark_node_pool *cmark_node_pool_new(cmark_mem *mem) {
  auto *pool = static_cast<cmark_node_pool *>(mem->calloc(1, sizeof(cmark_node_pool)));
  pool->mem = mem;
  return pool;
}

void cmark_node_pool_free(cmark_node_pool *pool) {
  if (!pool)
    return;
  NodeReleaser releaser;
  for (cmark_node *node = pool->recycled; node;) {
    cmark_node *next = node->next;
    releaser.release(pool->mem, node);
    node = next;
  }
  releaser.flush();
  if (pool->slab)
    cmark_counted_slab_release(pool->slab, kSlabSlots - pool->used + 1);
  pool->mem->free(pool);
}

cmark_node *cmark_node_pool_make(cmark_node_pool *pool, cmark_mem *mem, uint16_t type) {
  cmark_node *node;
  if (!pool || pool->mem != mem) {
    node = static_cast<cmark_node *>(mem->calloc(1, sizeof(cmark_node)));
  } else {
    if (pool->recycled) {
      node = pool->recycled;
      pool->recycled = node->next;
      std::memset(static_cast<void *>(node), 0, sizeof(cmark_node));
    } else {
      if (!pool->slab || pool->used == kSlabSlots) {
        if (pool->slab)
          cmark_counted_slab_release(pool->slab, 1);
        pool->slab = cmark_counted_slab_new(mem, kSlabHeader + kSlabSlots * kSlotSize, kSlabSlots + 1);
        // Zeroed as a whole: a block write of whole cache lines need not read them from memory
        // first, as clearing each node when it is handed out would.
        std::memset(reinterpret_cast<char *>(pool->slab) + kSlabHeader, 0, kSlabSlots * kSlotSize);
        pool->used = 0;
      }
      char *slot = reinterpret_cast<char *>(pool->slab) + kSlabHeader + size_t(pool->used++) * kSlotSize;
      *reinterpret_cast<NodeSlab **>(slot) = pool->slab;
      node = reinterpret_cast<cmark_node *>(slot + kSlotHeader);
    }
    node->flags = CMARK_NODE__POOLED;
  }
  cmark_strbuf_init(mem, &node->content, 0);
  node->type = type;
  return node;
}

void cmark_node_pool_discard(cmark_node_pool *pool, cmark_node *node) {
  unlinkNode(node);
  if (!pool || node->first_child || NODE_MEM(node) != pool->mem || !(node->flags & CMARK_NODE__POOLED)) {
    cmark_node_free(node);
    return;
  }
  freeNodeContents(pool->mem, node);
  node->next = pool->recycled;
  pool->recycled = node;
}

cmark_node *cmark_node_new_with_mem_and_ext(uint16_t type, cmark_mem *mem, cmark_syntax_extension *extension) {
  auto *node = static_cast<cmark_node *>(mem->calloc(1, sizeof(cmark_node)));
  cmark_strbuf_init(mem, &node->content, 0);
  node->type = type;
  node->extension = extension;
  switch (node->type) {
  case CMARK_NODE_HEADING:
    node->as.heading.level = 1;
    break;
  case CMARK_NODE_LIST:
    node->as.list.list_type = CMARK_BULLET_LIST;
    node->as.list.start = 0;
    node->as.list.tight = false;
    break;
  default:
    break;
  }
  if (extension && extension->opaque_alloc_func)
    extension->opaque_alloc_func(extension, mem, node);
  return node;
}

cmark_node *cmark_node_new_with_mem(uint16_t type, cmark_mem *mem) {
  return cmark_node_new_with_mem_and_ext(type, mem, nullptr);
}

cmark_node *cmark_node_new(uint16_t type) { return cmark_node_new_with_mem(type, &cmark_default_mem); }

void cmark_node_free(cmark_node *node) {
  if (!node)
    return;
  unlinkNode(node);
  NodeReleaser releaser;
  // Children before their parent, through the links at the head of each record only; no
  // recursion, so depth costs no stack. A parent is left for good once its last child is gone.
  cmark_node *e = node;
  for (;;) {
    if (cmark_node *child = e->first_child) {
      e = child;
      continue;
    }
    cmark_node_prefetch_ahead(e);
    cmark_node *next = e->next;
    cmark_node *parent = e->parent;
    cmark_mem *mem = nodeAllocator(e);
    freeNodeContents(mem, e);
    releaser.release(mem, e);
    if (e == node)
      break;
    if (next) {
      e = next;
    } else {
      parent->first_child = nullptr;
      e = parent;
    }
  }
}

void cmark_node_unlink(cmark_node *node) {
  if (node)
    unlinkNode(node);
}

int cmark_node_can_contain_type(cmark_node *node, uint16_t child_type) {
  if (!node)
    return 0;
  if (child_type == CMARK_NODE_DOCUMENT)
    return 0;
  if (node->extension && node->extension->can_contain_func)
    return node->extension->can_contain_func(node->extension, node, child_type) != 0;
  switch (node->type) {
  case CMARK_NODE_DOCUMENT:
  case CMARK_NODE_BLOCK_QUOTE:
  case CMARK_NODE_FOOTNOTE_DEFINITION:
  case CMARK_NODE_ITEM:
    return cmark_node_type_is_block(child_type) && child_type != CMARK_NODE_ITEM;
  case CMARK_NODE_LIST:
    return child_type == CMARK_NODE_ITEM;
  case CMARK_NODE_CUSTOM_BLOCK:
    return 1;
  case CMARK_NODE_PARAGRAPH:
  case CMARK_NODE_HEADING:
  case CMARK_NODE_EMPH:
  case CMARK_NODE_STRONG:
  case CMARK_NODE_LINK:
  case CMARK_NODE_IMAGE:
  case CMARK_NODE_CUSTOM_INLINE:
    return cmark_node_type_is_inline(child_type);
  default:
    return 0;
  }
}

int cmark_node_insert_before(cmark_node *node, cmark_node *sibling) {
  if (!node || !sibling || !canAttach(node->parent, sibling))
    return 0;
  unlinkNode(sibling);
  cmark_node *old_prev = node->prev;
  if (old_prev)
    old_prev->next = sibling;
  sibling->prev = old_prev;
  sibling->next = node;
  node->prev = sibling;
  cmark_node *parent = node->parent;
  sibling->parent = parent;
  if (parent && !old_prev)
    parent->first_child = sibling;
  return 1;
}

int cmark_node_insert_after(cmark_node *node, cmark_node *sibling) {
  if (!node || !sibling || !canAttach(node->parent, sibling))
    return 0;
  unlinkNode(sibling);
  cmark_node *old_next = node->next;
  if (old_next)
    old_next->prev = sibling;
  sibling->next = old_next;
  sibling->prev = node;
  node->next = sibling;
  cmark_node *parent = node->parent;
  sibling->parent = parent;
  if (parent && !old_next)
    parent->last_child = sibling;
  return 1;
}

int cmark_node_append_child(cmark_node *node, cmark_node *child) {
  if (!canAttach(node, child))
    return 0;
  unlinkNode(child);
  cmark_node *old_last = node->last_child;
  child->next = nullptr;
  child->prev = old_last;
  child->parent = node;
  node->last_child = child;
  if (old_last)
    old_last->next = child;
  else
    node->first_child = child;
  return 1;
}

int cmark_node_set_type(cmark_node *node, uint16_t type) {
  if (!node)
    return 0;
  if (type == node->type)
    return 1;
  uint16_t initial_type = node->type;
  node->type = type;
  if (!cmark_node_can_contain_type(node->parent, node->type)) {
    node->type = initial_type;
    return 0;
  }
  // Release the old kind's data as freeing would, then keep the rest of the union as it was.
  node->type = initial_type;
  freeNodeData(NODE_MEM(node), node);
  node->type = type;
  return 1;
}

uint16_t cmark_node_get_type(cmark_node *node) { return node ? node->type : uint16_t(CMARK_NODE_NONE); }
cmark_node *cmark_node_next(cmark_node *node) { return node ? node->next : nullptr; }
cmark_node *cmark_node_previous(cmark_node *node) { return node ? node->prev : nullptr; }
cmark_node *cmark_node_parent(cmark_node *node) { return node ? node->parent : nullptr; }
cmark_node *cmark_node_first_child(cmark_node *node) { return node ? node->first_child : nullptr; }
cmark_node *cmark_node_last_child(cmark_node *node) { return node ? node->last_child : nullptr; }

int cmark_node_set_literal(cmark_node *node, const char *content) {
  if (!node)
    return 0;
  switch (node->type) {
  case CMARK_NODE_HTML_BLOCK:
  case CMARK_NODE_TEXT:
  case CMARK_NODE_HTML_INLINE:
  case CMARK_NODE_CODE:
  case CMARK_NODE_FOOTNOTE_REFERENCE:
    cmark_chunk_set_cstr(NODE_MEM(node), &node->as.literal, content);
    return 1;
  case CMARK_NODE_CODE_BLOCK:
    cmark_chunk_set_cstr(NODE_MEM(node), &node->as.code.literal, content);
    return 1;
  default:
    return 0;
  }
}

const char *cmark_node_get_literal(cmark_node *node) {
  if (!node)
    return nullptr;
  switch (node->type) {
  case CMARK_NODE_HTML_BLOCK:
  case CMARK_NODE_TEXT:
  case CMARK_NODE_HTML_INLINE:
  case CMARK_NODE_CODE:
  case CMARK_NODE_FOOTNOTE_REFERENCE:
  case CMARK_NODE_FOOTNOTE_DEFINITION:
    return cmark_chunk_to_cstr(NODE_MEM(node), &node->as.literal);
  case CMARK_NODE_CODE_BLOCK:
    return cmark_chunk_to_cstr(NODE_MEM(node), &node->as.code.literal);
  default:
    return nullptr;
  }
}

const char *cmark_node_get_string_content(cmark_node *node) { return reinterpret_cast<char *>(node->content.ptr); }

int cmark_node_set_string_content(cmark_node *node, const char *content) {
  node->flags &= uint16_t(~CMARK_NODE__EMPTY_CONTENT);
  cmark_strbuf_sets(&node->content, content);
  return 1;
}

int cmark_node_set_syntax_extension(cmark_node *node, cmark_syntax_extension *extension) {
  if (!node)
    return 0;
  node->extension = extension;
  return 1;
}

int cmark_node_get_start_line(cmark_node *node) { return node ? node->start_line : 0; }
int cmark_node_get_start_column(cmark_node *node) { return node ? node->start_column : 0; }
int cmark_node_get_end_line(cmark_node *node) { return node ? node->end_line : 0; }
int cmark_node_get_end_column(cmark_node *node) { return node ? node->end_column : 0; }

bool cmark_node_is_leaf(cmark_node *node) {
  switch (node->type) {
  case CMARK_NODE_THEMATIC_BREAK:
  case CMARK_NODE_CODE_BLOCK:
  case CMARK_NODE_TEXT:
  case CMARK_NODE_SOFTBREAK:
  case CMARK_NODE_LINEBREAK:
  case CMARK_NODE_CODE:
  case CMARK_NODE_HTML_INLINE:
  case CMARK_NODE_HTML_BLOCK:
    return true;
  default:
    return false;
  }
}

void cmark_iter_init(cmark_iter *iter, cmark_node *root) {
  iter->mem = NODE_MEM(root);
  iter->root = root;
  iter->cur.ev_type = CMARK_EVENT_NONE;
  iter->cur.node = nullptr;
  iter->next.ev_type = CMARK_EVENT_ENTER;
  iter->next.node = root;
}

cmark_iter *cmark_iter_new(cmark_node *root) {
  if (!root)
    return nullptr;
  auto *iter = static_cast<cmark_iter *>(NODE_MEM(root)->calloc(1, sizeof(cmark_iter)));
  cmark_iter_init(iter, root);
  return iter;
}

void cmark_iter_free(cmark_iter *iter) {
  if (iter)
    iter->mem->free(iter);
}

cmark_event_type cmark_iter_next(cmark_iter *iter) {
  cmark_event_type ev_type = iter->next.ev_type;
  cmark_node *node = iter->next.node;
  iter->cur.ev_type = ev_type;
  iter->cur.node = node;
  if (ev_type == CMARK_EVENT_DONE)
    return ev_type;
  cmark_node_prefetch_ahead(node);
  if (ev_type == CMARK_EVENT_ENTER && !cmark_node_is_leaf(node)) {
    if (node->first_child == nullptr) {
      iter->next.ev_type = CMARK_EVENT_EXIT;  // stay on this node, now leaving it
    } else {
      iter->next.ev_type = CMARK_EVENT_ENTER;
      iter->next.node = node->first_child;
      // The next sibling is visited after this subtree, and blocks and their inline children
      // lie apart in memory (blocks are made while reading lines, inlines later): start loading
      // it now so the walk does not wait for it when the subtree is done.
      if (node->next)
        __builtin_prefetch(node->next);
    }
  } else if (node == iter->root) {
    iter->next.ev_type = CMARK_EVENT_DONE;
    iter->next.node = nullptr;
  } else if (node->next) {
    iter->next.ev_type = CMARK_EVENT_ENTER;
    iter->next.node = node->next;
  } else if (node->parent) {
    iter->next.ev_type = CMARK_EVENT_EXIT;
    iter->next.node = node->parent;
  } else {
    cmark_assert_fail("iterator", "cmark_iter_next", "node->parent");
  }
  return ev_type;
}

cmark_node *cmark_iter_get_node(cmark_iter *iter) { return iter->cur.node; }
cmark_event_type cmark_iter_get_event_type(cmark_iter *iter) { return iter->cur.ev_type; }

namespace {

// Merges each run of adjacent text nodes under root into its first node. A run whose texts lie
// back to back in one buffer (as the inline parser leaves them, borrowing the block's text)
// only lengthens the first literal; any other run is copied into a buffer sized once.
void consolidateTextNodes(cmark_node_pool *pool, cmark_text_pool *text_pool, cmark_node *root) {
  if (!root)
    return;
  // The iterator lives on the stack: this runs once per block with inlines.
  cmark_iter local;
  cmark_iter_init(&local, root);
  cmark_iter *iter = &local;
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *cur = cmark_iter_get_node(iter);
    if (ev_type != CMARK_EVENT_ENTER || cur->type != CMARK_NODE_TEXT || !cur->next ||
        cur->next->type != CMARK_NODE_TEXT)
      continue;
    bool contiguous = !cur->as.literal.alloc;
    int64_t total = cur->as.literal.len;
    const unsigned char *end = cur->as.literal.data + cur->as.literal.len;
    for (cmark_node *t = cur->next; t && t->type == CMARK_NODE_TEXT; t = t->next) {
      total += t->as.literal.len;
      if (t->as.literal.data != end || t->as.literal.alloc)
        contiguous = false;
      end = t->as.literal.data + t->as.literal.len;
    }
    cmark_strbuf buf = CMARK_BUF_INIT(iter->mem);
    if (!contiguous || total >= kCmarkBufMax) {
      cmark_text_pool_grow(text_pool, &buf, bufsize_t(total < kCmarkBufMax ? total + 1 : kCmarkBufMax));
      cmark_strbuf_put(&buf, cur->as.literal.data, cur->as.literal.len);
      contiguous = false;
    }
    cmark_node *tmp = cur->next;
    while (tmp && tmp->type == CMARK_NODE_TEXT) {
      cmark_iter_next(iter);  // step past the node before freeing it
      if (contiguous)
        cur->as.literal.len += tmp->as.literal.len;
      else
        cmark_strbuf_put(&buf, tmp->as.literal.data, tmp->as.literal.len);
      cur->end_column = tmp->end_column;
      cmark_node *next = tmp->next;
      if (pool)
        cmark_node_pool_discard(pool, tmp);
      else
        cmark_node_free(tmp);
      tmp = next;
    }
    if (!contiguous) {
      cmark_chunk_free(iter->mem, &cur->as.literal);
      cur->as.literal = cmark_chunk_buf_detach(&buf);
    }
  }
}

}  // namespace

void cmark_consolidate_text_nodes(cmark_node *root) { consolidateTextNodes(nullptr, nullptr, root); }

void cmark_node_pool_consolidate_text(cmark_node_pool *pool, cmark_text_pool *text_pool, cmark_node *root) {
  consolidateTextNodes(pool, text_pool, root);
}
