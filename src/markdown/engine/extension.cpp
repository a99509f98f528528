/*
 * Builds extension records, collects them in a plugin and moves them into a process-wide registry
 * that is searched by name. A constructor makes a zeroed record and fills its slots through the
 * setters; a registration function appends such records to a temporary plugin, and
 * cmark_register_plugin then hands them to the registry or frees them, depending on that
 * function's result. The registry and the node type counters have no lock, so registration has to
 * finish before other threads use them.
 */
#include "markdown/engine/extension.h"

#include "markdown/engine/core_extensions.h"

#include <cstring>
#include <mutex>

cmark_node_type CMARK_NODE_TABLE = CMARK_NODE_NONE;
cmark_node_type CMARK_NODE_TABLE_ROW = CMARK_NODE_NONE;
cmark_node_type CMARK_NODE_TABLE_CELL = CMARK_NODE_NONE;
cmark_node_type CMARK_NODE_STRIKETHROUGH = CMARK_NODE_NONE;

namespace {

cmark_llist *g_registry = nullptr;
// The last type handed out of each kind. The seed is a built-in type, so the first block type
// given to an extension is CMARK_NODE_FOOTNOTE_DEFINITION + 1.
uint16_t g_lastBlockType = CMARK_NODE_FOOTNOTE_DEFINITION;
uint16_t g_lastInlineType = CMARK_NODE_FOOTNOTE_REFERENCE;
std::once_flag g_coreRegistration;

void freeExtensionItem(cmark_mem *mem, void *data) {
  cmark_syntax_extension_free(mem, static_cast<cmark_syntax_extension *>(data));
}

}  // namespace

// Walks to the tail on each call, which keeps insertion order but costs time in proportion to the
// length. With a null head the new item becomes the head, so callers must store the returned
// pointer.
cmark_llist *cmark_llist_append(cmark_mem *mem, cmark_llist *head, void *data) {
  auto *item = static_cast<cmark_llist *>(mem->calloc(1, sizeof(cmark_llist)));
  item->data = data;
  item->next = nullptr;
  if (!head)
    return item;
  cmark_llist *tail = head;
  while (tail->next)
    tail = tail->next;
  tail->next = item;
  return head;
}

void cmark_llist_free_full(cmark_mem *mem, cmark_llist *head, cmark_llist_free_func free_func) {
  while (head) {
    // Read before the link is freed, because head->next is gone afterwards.
    cmark_llist *next = head->next;
    if (free_func)
      free_func(mem, head->data);
    mem->free(head);
    head = next;
  }
}

void cmark_llist_free(cmark_mem *mem, cmark_llist *head) { cmark_llist_free_full(mem, head, nullptr); }

cmark_syntax_extension *cmark_syntax_extension_new(const char *name) {
  cmark_mem *mem = &cmark_default_mem;
  // Zeroed memory leaves each operation slot null, which readers such as
  // cmark_node_contains_inlines take to mean that the extension does not provide it.
  auto *res = static_cast<cmark_syntax_extension *>(mem->calloc(1, sizeof(cmark_syntax_extension)));
  size_t len = std::strlen(name);
  res->name = static_cast<char *>(mem->calloc(len + 1, 1));
  std::memcpy(res->name, name, len + 1);
  return res;
}

void cmark_syntax_extension_free(cmark_mem *mem, cmark_syntax_extension *extension) {
  if (extension->free_function && extension->priv)
    extension->free_function(mem, extension->priv);
  // Frees the links only; the data pointers they carry are left alone.
  cmark_llist_free(mem, extension->special_inline_chars);
  mem->free(extension->name);
  mem->free(extension);
}

uint16_t cmark_syntax_extension_add_node(int is_inline) {
  uint16_t &counter = is_inline ? g_lastInlineType : g_lastBlockType;
  // Once the value bits are all ones, another increment would carry into the bits above the mask
  // and change more than the number of the type.
  CMARK_ASSERT("syntax_extension", (counter & CMARK_NODE_VALUE_MASK) != CMARK_NODE_VALUE_MASK);
  return ++counter;
}

// FIELD is not a parameter: it is replaced when SETTER is expanded, so each use picks up the
// definition just above it. That lets a setter's name differ from its field, as with
// match_block_func, which stores into last_block_matches.
#define SETTER(slot, type)                                                       \
  void cmark_syntax_extension_set_##slot(cmark_syntax_extension *e, type func) { \
    e->FIELD = func;                                                             \
  }
#define FIELD last_block_matches
SETTER(match_block_func, cmark_match_block_func)
#undef FIELD
#define FIELD try_opening_block
SETTER(open_block_func, cmark_open_block_func)
#undef FIELD
#define FIELD match_inline
SETTER(match_inline_func, cmark_match_inline_func)
#undef FIELD
#define FIELD insert_inline_from_delim
SETTER(inline_from_delim_func, cmark_inline_from_delim_func)
#undef FIELD
#define FIELD special_inline_chars
SETTER(special_inline_chars, cmark_llist *)
#undef FIELD
#define FIELD get_type_string_func
SETTER(get_type_string_func, cmark_get_type_string_func)
#undef FIELD
#define FIELD can_contain_func
SETTER(can_contain_func, cmark_can_contain_func)
#undef FIELD
#define FIELD contains_inlines_func
SETTER(contains_inlines_func, cmark_contains_inlines_func)
#undef FIELD
#define FIELD commonmark_render_func
SETTER(commonmark_render_func, cmark_common_render_func)
#undef FIELD
#define FIELD plaintext_render_func
SETTER(plaintext_render_func, cmark_common_render_func)
#undef FIELD
#define FIELD latex_render_func
SETTER(latex_render_func, cmark_common_render_func)
#undef FIELD
#define FIELD xml_attr_func
SETTER(xml_attr_func, cmark_xml_attr_func)
#undef FIELD
#define FIELD man_render_func
SETTER(man_render_func, cmark_common_render_func)
#undef FIELD
#define FIELD html_render_func
SETTER(html_render_func, cmark_html_render_func)
#undef FIELD
#define FIELD html_filter_func
SETTER(html_filter_func, cmark_html_filter_func)
#undef FIELD
#define FIELD postprocess_func
SETTER(postprocess_func, cmark_postprocess_func)
#undef FIELD
#define FIELD postprocess_block_func
SETTER(postprocess_block_func, cmark_postprocess_block_func)
#undef FIELD
#define FIELD opaque_alloc_func
SETTER(opaque_alloc_func, cmark_opaque_alloc_func)
#undef FIELD
#define FIELD opaque_free_func
SETTER(opaque_free_func, cmark_opaque_free_func)
#undef FIELD
#define FIELD commonmark_escape_func
SETTER(commonmark_escape_func, cmark_commonmark_escape_func)
#undef FIELD
#undef SETTER

void cmark_syntax_extension_set_emphasis(cmark_syntax_extension *e, int emphasis) { e->emphasis = emphasis == 1; }

void cmark_syntax_extension_add_special_inline_follow(cmark_syntax_extension *e, unsigned char c, const char *follow) {
  size_t len = std::strlen(follow);
  constexpr int kCapacity = sizeof e->special_inline_follows / sizeof e->special_inline_follows[0];
  // An entry's follow array has four bytes, enough for three characters and the terminator that
  // the copy below includes.
  if (len < 1 || len > 3 || e->special_inline_follow_count >= kCapacity)
    return;  // the character then stops the scanner everywhere, which is only slower
  auto &entry = e->special_inline_follows[e->special_inline_follow_count++];
  entry.c = c;
  std::memcpy(entry.follow, follow, len + 1);
}

void cmark_syntax_extension_add_open_block_parent(cmark_syntax_extension *e, uint16_t container_type) {
  e->open_block_parent_mask |= cmark_open_block_bit(container_type);
}

cmark_plugin *cmark_plugin_new() {
  return static_cast<cmark_plugin *>(cmark_default_mem.calloc(1, sizeof(cmark_plugin)));
}

// The plugin holds the extension only until cmark_register_plugin either moves it to the registry
// or frees it.
int cmark_plugin_register_syntax_extension(cmark_plugin *plugin, cmark_syntax_extension *extension) {
  plugin->syntax_extensions = cmark_llist_append(&cmark_default_mem, plugin->syntax_extensions, extension);
  return 1;
}

int cmark_register_plugin(cmark_plugin_init_func reg_fn) {
  cmark_mem *mem = &cmark_default_mem;
  cmark_plugin *plugin = cmark_plugin_new();
  int result = reg_fn(plugin);
  if (result) {
    cmark_llist *taken = plugin->syntax_extensions;
    // Emptied so that the full free below finds nothing; otherwise it would free extensions that
    // the registry now points to.
    plugin->syntax_extensions = nullptr;
    for (cmark_llist *it = taken; it; it = it->next)
      g_registry = cmark_llist_append(mem, g_registry, it->data);
    cmark_llist_free(mem, taken);
  }
  // Has work to do only when reg_fn returned 0: whatever it had added by then is freed with its
  // records.
  cmark_llist_free_full(mem, plugin->syntax_extensions, freeExtensionItem);
  mem->free(plugin);
  return result;
}

void cmark_gfm_core_extensions_ensure_registered() {
  // The preview parses on the main thread while the highlighter parses on background queues; the
  // first registration must finish before any thread looks an extension up.
  std::call_once(g_coreRegistration, [] { cmark_register_plugin(core_extensions_registration); });
}

// Compares whole names with case, and the earliest registered extension wins if two share a name.
// It takes no lock and returns null for an unknown name.
cmark_syntax_extension *cmark_find_syntax_extension(const char *name) {
  for (cmark_llist *it = g_registry; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (std::strcmp(ext->name, name) == 0)
      return ext;
  }
  return nullptr;
}

// Hands out the registry itself, not a copy, so callers must not free or change it.
cmark_llist *cmark_list_syntax_extensions() { return g_registry; }
