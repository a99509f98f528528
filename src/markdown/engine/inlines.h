// The inline parser: turns the text of paragraphs, headings and table cells into inline nodes.
#pragma once

#include "markdown/engine/map.h"
#include "markdown/engine/node.h"

struct cmark_block_parser;
struct cmark_inline_parser;
struct cmark_inline_tables;

struct delimiter {
  delimiter *previous;
  delimiter *next;
  cmark_node *inl_text;
  // Input position just after the run; orders delimiters against bracket positions.
  bufsize_t position;
  bufsize_t length;
  unsigned char delim_char;
  int can_open;
  int can_close;
};

void cmark_parse_inlines(cmark_block_parser *parser, cmark_node *parent, cmark_map *refmap, int options);
// cmark_parse_inlines, telling whether the block may now hold adjacent text nodes to merge.
bool cmark_parse_block_inlines(cmark_block_parser *parser, cmark_node *parent, cmark_map *refmap, int options);
bufsize_t cmark_parse_reference_inline(cmark_mem *mem, cmark_chunk *input, cmark_map *refmap);

void cmark_inline_tables_init(cmark_inline_tables *tables);
void cmark_inlines_add_special_character(cmark_inline_tables *tables, unsigned char c, bool emphasis);
void cmark_inlines_remove_special_character(cmark_inline_tables *tables, unsigned char c, bool emphasis);
// Sets (or with a null follow, clears) the bytes that must follow c for it to stop the scanner.
void cmark_inlines_set_special_follow(cmark_inline_tables *tables, unsigned char c, const char *follow);

cmark_chunk cmark_clean_url(cmark_mem *mem, cmark_chunk *url);
cmark_chunk cmark_clean_title(cmark_mem *mem, cmark_chunk *title);

// For inline extensions, valid during the extension's call.
cmark_chunk *cmark_inline_parser_get_chunk(cmark_inline_parser *parser);
int cmark_inline_parser_get_offset(cmark_inline_parser *parser);
void cmark_inline_parser_set_offset(cmark_inline_parser *parser, int offset);
int cmark_inline_parser_get_column(cmark_inline_parser *parser);
int cmark_inline_parser_get_line(cmark_inline_parser *parser);
int cmark_inline_parser_in_bracket(cmark_inline_parser *parser, int image);
unsigned char cmark_inline_parser_peek_at(cmark_inline_parser *parser, int pos);
int cmark_inline_parser_scan_delimiters(cmark_inline_parser *parser, int max_delims, unsigned char c,
                                        int *left_flanking, int *right_flanking, int *punct_before,
                                        int *punct_after);
void cmark_inline_parser_push_delimiter(cmark_inline_parser *parser, unsigned char c, int can_open, int can_close,
                                        cmark_node *inl_text);
void cmark_inline_parser_remove_delimiter(cmark_inline_parser *parser, delimiter *delim);
void cmark_node_unput(cmark_node *node, int n);
