// The block parser: reads a Markdown text line by line into the tree of block nodes, then runs
// the inline pass, numbers footnotes and lets the extensions post-process the tree.
#pragma once

#include "markdown/engine/extension.h"
#include "markdown/engine/map.h"
#include "markdown/engine/node.h"

#include <cstdint>

// Bytes at which the inline parser's text scanner stops, and bytes the emphasis flanking test
// steps over. Every parser owns its own pair, so parses on different threads never see each
// other's extension characters.
struct cmark_inline_tables {
  int8_t special[256];
  int8_t skip[256];
  // A special byte with a follow pattern stops the scanner only when the follow_len bytes after
  // it, read as one little-endian word, equal follow: an extension's trigger that needs more than
  // one byte, such as "w" of "www.", then costs nothing where it cannot start anything.
  uint32_t follow[256];
  uint8_t follow_len[256];
};

// Delimiter and bracket records the inline parser has finished with, kept for the next block.
struct cmark_inline_caches {
  void *delimiters;
  void *brackets;
};
void cmark_inline_caches_free(cmark_mem *mem, cmark_inline_caches *caches);

struct cmark_block_parser {
  cmark_mem *mem;
  cmark_map *refmap;
  cmark_node *root;
  cmark_node *current;
  int32_t line_no;
  int32_t offset;
  int32_t column;
  int32_t nonspace_offset;
  int32_t nonspace_column;
  int32_t break_floor;
  int32_t indent;
  bool blank;
  bool split_tab;
  cmark_strbuf line_buf;
  int32_t prev_line_len;
  cmark_strbuf pending_buf;
  int options;
  bool ended_in_cr;
  cmark_llist *extensions;
  cmark_llist *inline_extensions;
  // The container types (cmark_open_block_bit) under which an attached extension may open blocks.
  uint64_t open_block_mask;
  cmark_inline_tables inline_tables;
  cmark_node_pool *node_pool;
  // Where leaf blocks gather their text.
  cmark_text_pool *text_pool;
  cmark_inline_caches inline_caches;
  // How many footnote references the inline parser has made: a block that gained none needs no
  // numbering walk.
  uint64_t footnote_references_made;
};

cmark_block_parser *cmark_block_parser_new(int options);
cmark_block_parser *cmark_block_parser_new_with_mem(int options, cmark_mem *mem);
int cmark_block_parser_attach(cmark_block_parser *parser, cmark_syntax_extension *extension);
void cmark_block_parser_feed(cmark_block_parser *parser, const char *buffer, size_t len);
cmark_node *cmark_block_parser_finish(cmark_block_parser *parser);
void cmark_block_parser_free(cmark_block_parser *parser);
void cmark_block_parser_reset(cmark_block_parser *parser);
// Finishes the parse as cmark_block_parser_finish does without keeping the whole tree: visit is
// called with the document, then with each of its blocks in order as soon as that block's inlines
// are parsed (the block is freed when visit returns), then with the document again (empty by
// then). Visiting the document enter / each block / the document exit gives what a walk of the
// finished tree gives; with footnotes, the referenced definitions come last as blocks of their
// own, as the finished tree has them. Returns false, visiting nothing and leaving the parser as
// it was, when an extension has a pass over the whole document; call cmark_block_parser_finish
// then. The parser is reset either way it
// finishes, ready for the next document.
bool cmark_block_parser_finish_each(cmark_block_parser *parser, void (*visit)(void *context, cmark_node *block),
                                    void *context);

// For a text that goes on from `lines` lines of a longer one, before anything is fed: its source
// positions are then those of the longer text.
void cmark_block_parser_set_lines_before(cmark_block_parser *parser, int32_t lines);
// Whether every block still open after the lines fed would be closed by an ATX heading starting
// the next line at column 0, so that the text fed so far parses, up to its end, into the same
// blocks alone as followed by such a line. The last line fed must be blank and complete: a
// paragraph or table has then ended, and what a blank line leaves open (containers, indented
// code) a line at column 0 that is no list item ends. Fenced code and raw HTML may go on.
bool cmark_block_parser_heading_closes_all(cmark_block_parser *parser);
// Closes the document after the last line (finishing does that otherwise); returns how many link
// reference definitions it has.
size_t cmark_block_parser_close(cmark_block_parser *parser);

int cmark_block_parser_offset(cmark_block_parser *parser);
int cmark_block_parser_first_nonspace(cmark_block_parser *parser);
int cmark_block_parser_is_blank(cmark_block_parser *parser);
int cmark_block_parser_get_indent(cmark_block_parser *parser);
cmark_node *cmark_block_parser_add_child(cmark_block_parser *parser, cmark_node *parent, uint16_t block_type,
                                         int start_column);
void cmark_block_parser_advance_offset(cmark_block_parser *parser, const char *input, int count, int columns);

// Parses a whole text with the given options and extensions (none for plain CommonMark).
cmark_node *cmark_parse_document_with(const char *buffer, size_t len, int options, cmark_llist *extensions);
