// Fixed-pattern matchers of the block and inline parsers and the renderer. Each reads a
// NUL-terminated byte string once from its start and returns the length of the longest match, a
// small code, or 0. Wherever a pattern allows "any character but ...", one character is one
// well-formed UTF-8 sequence: malformed bytes match no such class.
#pragma once

#include "markdown/engine/buffer.h"

typedef bufsize_t (*cmark_matcher)(const unsigned char *p);

// Runs a matcher on chunk bytes from offset on; the byte after the chunk is made NUL for the call.
bufsize_t match_at(cmark_matcher matcher, cmark_chunk *c, bufsize_t offset);

bufsize_t match_atx_heading_start(const unsigned char *p);
bufsize_t match_setext_heading_line(const unsigned char *p);
bufsize_t match_open_code_fence(const unsigned char *p);
bufsize_t match_close_code_fence(const unsigned char *p);
bufsize_t match_html_block_start(const unsigned char *p);
bufsize_t match_html_block_start_7(const unsigned char *p);
bufsize_t match_html_block_end_1(const unsigned char *p);
bufsize_t match_html_block_end_2(const unsigned char *p);
bufsize_t match_html_block_end_3(const unsigned char *p);
bufsize_t match_html_block_end_4(const unsigned char *p);
bufsize_t match_html_block_end_5(const unsigned char *p);
bufsize_t match_footnote_definition(const unsigned char *p);
bufsize_t match_autolink_uri(const unsigned char *p);
bufsize_t match_autolink_email(const unsigned char *p);
bufsize_t match_html_tag(const unsigned char *p);
bufsize_t match_liberal_html_tag(const unsigned char *p);
bufsize_t match_link_title(const unsigned char *p);
bufsize_t match_spacechars(const unsigned char *p);
bufsize_t match_dangerous_url(const unsigned char *p);

// Length of the well-formed UTF-8 character at p (NUL-terminated input), or 0 for NUL or a
// malformed sequence.
int scanner_char_length(const unsigned char *p);
