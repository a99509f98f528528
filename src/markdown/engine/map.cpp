/*
 * Collects link reference and footnote definitions under normalised labels and finds them again by
 * label. Creation prepends each entry to a linked list without checking for duplicates. The first
 * lookup in a non-empty map sorts pointers to the entries and drops repeated labels, and later
 * lookups are binary searches over that array. All entries must therefore be created before that
 * first lookup. The list keeps the dropped duplicates too, so freeing the map walks the list and
 * not the array.
 */
#include "markdown/engine/map.h"

#include "markdown/engine/chars.h"
#include "markdown/engine/inlines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// bsearch passes the key first and a pointer to the array slot second, hence the extra
// dereference. The byte order must match the one sortMap sorts by.
int labelSearch(const void *label, const void *elem) {
  return std::strcmp(static_cast<const char *>(label),
                     reinterpret_cast<const char *>((*static_cast<cmark_map_entry *const *>(elem))->label));
}

// Folds case, trims and collapses white space of an all-ASCII label into out (which holds at
// least len + 1 bytes), as normalize_map_label does; false when the label has other bytes.
bool asciiLabelNormalize(const cmark_chunk *label, unsigned char *out) {
  size_t w = 0;
  bool pending_space = false;
  for (bufsize_t r = 0; r < label->len; ++r) {
    unsigned char c = label->data[r];
    if (c >= 0x80)
      return false;
    if (cmark_isspace(c)) {
      pending_space = true;
      continue;
    }
    // A run of white space is written only once a later byte follows it, and not at the start, so
    // both ends are trimmed: "  Foo \t Bar " becomes "foo bar".
    if (pending_space && w > 0)
      out[w++] = ' ';
    pending_space = false;
    out[w++] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
  }
  out[w] = 0;
  return true;
}

void sortMap(cmark_map *map) {
  auto *sorted = static_cast<cmark_map_entry **>(map->mem->calloc(map->size ? map->size : 1, sizeof(cmark_map_entry *)));
  uint32_t i = 0;
  for (cmark_map_entry *r = map->refs; r; r = r->next)
    sorted[i++] = r;
  // std::sort is not stable and the list runs newest first, so age has to decide between equal
  // labels.
  std::sort(sorted, sorted + map->size, [](const cmark_map_entry *a, const cmark_map_entry *b) {
    int res = std::strcmp(reinterpret_cast<const char *>(a->label), reinterpret_cast<const char *>(b->label));
    // Equal labels: the earlier definition first, so it survives the deduplication.
    return res < 0 || (res == 0 && a->age < b->age);
  });
  // Compacts in place, with last as the index of the latest label kept: a, a, b keeps the first a,
  // skips the second, moves b to index 1 and leaves size 2.
  uint32_t last = 0;
  for (uint32_t r = 1; r < map->size; ++r) {
    if (std::strcmp(reinterpret_cast<const char *>(sorted[r]->label),
                    reinterpret_cast<const char *>(sorted[last]->label)) != 0)
      sorted[++last] = sorted[r];
  }
  map->sorted = sorted;
  map->size = map->size ? last + 1 : 0;
}

void referenceFree(cmark_map *map, cmark_map_entry *entry) {
  auto *ref = reinterpret_cast<cmark_reference *>(entry);
  cmark_mem *mem = map->mem;
  mem->free(ref->entry.label);
  cmark_chunk_free(mem, &ref->url);
  cmark_chunk_free(mem, &ref->title);
  mem->free(ref);
}

// The map owns the definition nodes. cmark_node_free unlinks a node first, so a tree still holding
// it must not have been freed before the map.
void footnoteFree(cmark_map *map, cmark_map_entry *entry) {
  auto *footnote = reinterpret_cast<cmark_footnote *>(entry);
  cmark_mem *mem = map->mem;
  mem->free(footnote->entry.label);
  if (footnote->node)
    cmark_node_free(footnote->node);
  mem->free(footnote);
}

}  // namespace

// Returns a string allocated from mem that the caller must free, or null when the label is empty
// or only white space.
unsigned char *normalize_map_label(cmark_mem *mem, cmark_chunk *ref) {
  if (ref->len == 0)
    return nullptr;
  unsigned char local[256];
  // The strict comparison leaves room for the terminator: at most 255 bytes plus the zero fill the
  // 256.
  if (size_t(ref->len) < sizeof local && asciiLabelNormalize(ref, local)) {
    size_t size = std::strlen(reinterpret_cast<char *>(local));
    if (size == 0)
      return nullptr;
    auto *result = static_cast<unsigned char *>(mem->calloc(size + 1, 1));
    std::memcpy(result, local, size);
    return result;
  }
  cmark_strbuf normalized = CMARK_BUF_INIT(mem);
  cmark_utf8proc_case_fold(&normalized, ref->data, ref->len);
  cmark_strbuf_trim(&normalized);
  cmark_strbuf_normalize_whitespace(&normalized);
  bufsize_t size = normalized.size;
  unsigned char *result = cmark_strbuf_detach(&normalized);
  CMARK_ASSERT("map", result);
  // A label of white space alone still leaves a detached buffer, which has to be freed here.
  if (size == 0) {
    mem->free(result);
    return nullptr;
  }
  return result;
}

cmark_map *cmark_map_new(cmark_mem *mem, cmark_map_free_f free) {
  auto *map = static_cast<cmark_map *>(mem->calloc(1, sizeof(cmark_map)));
  map->mem = mem;
  map->free = free;
  return map;
}

cmark_map *cmark_reference_map_new(cmark_mem *mem) { return cmark_map_new(mem, referenceFree); }
cmark_map *cmark_footnote_map_new(cmark_mem *mem) { return cmark_map_new(mem, footnoteFree); }

void cmark_reference_create(cmark_map *map, cmark_chunk *label, cmark_chunk *url, cmark_chunk *title) {
  unsigned char *reflabel = normalize_map_label(map->mem, label);
  if (!reflabel)
    return;
  // An entry added after sorting would be missing from the array and so never found.
  if (map->sorted)
    cmark_assert_fail("map", "cmark_reference_create", "map->sorted == NULL");
  auto *ref = static_cast<cmark_reference *>(map->mem->calloc(1, sizeof(cmark_reference)));
  ref->entry.label = reflabel;
  ref->url = cmark_clean_url(map->mem, url);
  ref->title = cmark_clean_title(map->mem, title);
  // The size before the increment numbers the entries 0, 1, 2 in order of creation.
  ref->entry.age = map->size;
  ref->entry.next = map->refs;
  map->refs = &ref->entry;
  map->size++;
}

void cmark_footnote_create(cmark_map *map, cmark_node *node) {
  // A footnote definition node carries its label as its literal.
  unsigned char *reflabel = normalize_map_label(map->mem, &node->as.literal);
  if (!reflabel)
    return;
  if (map->sorted)
    cmark_assert_fail("map", "cmark_footnote_create", "map->sorted == NULL");
  auto *ref = static_cast<cmark_footnote *>(map->mem->calloc(1, sizeof(cmark_footnote)));
  ref->entry.label = reflabel;
  ref->node = node;
  node->flags |= CMARK_NODE__FOOTNOTE_LISTED;
  ref->entry.age = map->size;
  ref->entry.next = map->refs;
  map->refs = &ref->entry;
  map->size++;
}

cmark_map_entry *cmark_map_lookup(cmark_map *map, cmark_chunk *label) {
  if (label->len < 1 || label->len > kMaxLinkLabelLength || map == nullptr || !map->size)
    return nullptr;
  // Most labels are short ASCII: those are normalised on the stack (ASCII case folding is
  // A-Z to a-z) rather than through the Unicode folding into a fresh buffer.
  unsigned char local[256];
  unsigned char *norm = nullptr;
  // Must fold exactly as normalize_map_label does, or stored labels would not match.
  if (size_t(label->len) < sizeof local && asciiLabelNormalize(label, local))
    norm = local;
  else if (!(norm = normalize_map_label(map->mem, label)))
    return nullptr;
  if (!*norm)
    return nullptr;
  if (!map->sorted)
    sortMap(map);
  cmark_map_entry **ref = static_cast<cmark_map_entry **>(
      std::bsearch(norm, map->sorted, map->size, sizeof(cmark_map_entry *), labelSearch));
  // Only the heap copy is freed; norm may point at the stack buffer.
  if (norm != local)
    map->mem->free(norm);
  return ref ? *ref : nullptr;
}

// Detaches the definitions from the tree, so that freeing the tree does not also free nodes the
// map will free.
void cmark_unlink_footnotes_map(cmark_map *map) {
  for (cmark_map_entry *ref = map->refs; ref; ref = ref->next) {
    auto *footnote = reinterpret_cast<cmark_footnote *>(ref);
    if (footnote->node)
      cmark_node_unlink(footnote->node);
  }
}

void cmark_map_free(cmark_map *map) {
  if (!map)
    return;
  cmark_map_entry *ref = map->refs;
  while (ref) {
    // The callback frees the entry, so its link is read first.
    cmark_map_entry *next = ref->next;
    map->free(map, ref);
    ref = next;
  }
  map->mem->free(map->sorted);
  map->mem->free(map);
}
