// Maps keyed by normalised link labels: link reference definitions and footnote definitions.
#pragma once

#include "markdown/engine/node.h"

// Common head of both entry kinds, linked newest first; the map's free callback releases the label
// with the entry.
struct cmark_map_entry {
  cmark_map_entry *next;
  unsigned char *label;
  uint32_t age;
};

struct cmark_map;
typedef void (*cmark_map_free_f)(cmark_map *map, cmark_map_entry *entry);

struct cmark_map {
  cmark_mem *mem;
  cmark_map_entry *refs;
  // Null until the first lookup in a non-empty map; borrows the entries that refs links.
  cmark_map_entry **sorted;
  // Counts every entry created until sorting, then only the distinct labels.
  uint32_t size;
  cmark_map_free_f free;
};

struct cmark_reference {
  // Must stay the first member: entry pointers are cast to the whole record and back.
  cmark_map_entry entry;
  cmark_chunk url;
  cmark_chunk title;
};

struct cmark_footnote {
  cmark_map_entry entry;
  cmark_node *node;
  uint32_t ix;
};

// Labels longer than this (in bytes, before normalisation) are never found.
constexpr bufsize_t kMaxLinkLabelLength = 1000;

unsigned char *normalize_map_label(cmark_mem *mem, cmark_chunk *ref);
cmark_map *cmark_map_new(cmark_mem *mem, cmark_map_free_f free);
cmark_map *cmark_reference_map_new(cmark_mem *mem);
cmark_map *cmark_footnote_map_new(cmark_mem *mem);
void cmark_reference_create(cmark_map *map, cmark_chunk *label, cmark_chunk *url, cmark_chunk *title);
void cmark_footnote_create(cmark_map *map, cmark_node *node);
cmark_map_entry *cmark_map_lookup(cmark_map *map, cmark_chunk *label);
void cmark_unlink_footnotes_map(cmark_map *map);
void cmark_map_free(cmark_map *map);
