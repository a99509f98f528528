// Character classes, UTF-8 decoding and encoding, case folding, character references and the
// HTML and link-destination escapes of the Markdown engine. All tables are constant.
#pragma once

#include "markdown/engine/buffer.h"

#include <cstdint>

namespace cmark_detail {
struct ByteTable {
  int8_t v[256];
};
constexpr ByteTable makeClassTable() {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) {
    int8_t k = 0;
    if (c == 9 || c == 10 || c == 13 || c == 32)
      k = 1;
    else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
      k = 2;
    else if (c >= '0' && c <= '9')
      k = 3;
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      k = 4;
    t.v[c] = k;
  }
  return t;
}
constexpr ByteTable makeLeadTable() {
  ByteTable t{};
  for (int c = 0; c < 256; ++c)
    t.v[c] = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
  return t;
}
}  // namespace cmark_detail

// 0 other, 1 whitespace, 2 punctuation, 3 digit, 4 letter.
inline constexpr cmark_detail::ByteTable cmark_ctype_table = cmark_detail::makeClassTable();
#define cmark_ctype_class cmark_ctype_table.v

inline int cmark_isspace(int c) { return cmark_ctype_class[static_cast<uint8_t>(c)] == 1; }
inline int cmark_ispunct(int c) { return cmark_ctype_class[static_cast<uint8_t>(c)] == 2; }
inline int cmark_isdigit(int c) { return cmark_ctype_class[static_cast<uint8_t>(c)] == 3; }
inline int cmark_isalpha(int c) { return cmark_ctype_class[static_cast<uint8_t>(c)] == 4; }
inline int cmark_isalnum(int c) {
  int8_t k = cmark_ctype_class[static_cast<uint8_t>(c)];
  return k == 3 || k == 4;
}

// Length of the UTF-8 sequence a lead byte starts (0: cannot start one).
inline constexpr cmark_detail::ByteTable cmark_utf8_lead_table = cmark_detail::makeLeadTable();
#define cmark_utf8_lead_length cmark_utf8_lead_table.v

int cmark_utf8proc_iterate(const uint8_t *str, bufsize_t len, int32_t *dst);
void cmark_utf8proc_encode_char(int32_t uc, cmark_strbuf *buf);
void cmark_utf8proc_check(cmark_strbuf *dest, const uint8_t *line, bufsize_t size);
void cmark_utf8proc_case_fold(cmark_strbuf *dest, const uint8_t *str, bufsize_t len);
int cmark_utf8proc_is_space(int32_t uc);
int cmark_utf8proc_is_punctuation(int32_t uc);

bufsize_t cmark_unescape_entity(cmark_strbuf *ob, const uint8_t *src, bufsize_t size);
// A named entity ("amp;" after the "&") at src: the bytes it takes, with its replacement text
// (static storage, NUL-terminated) in text; 0 when src holds none.
bufsize_t cmark_lookup_named_entity(const uint8_t *src, bufsize_t size, const char **text);
int cmark_unescape_html(cmark_strbuf *ob, const uint8_t *src, bufsize_t size);
void cmark_unescape_html_f(cmark_strbuf *ob, const uint8_t *src, bufsize_t size);
int cmark_escape_href(cmark_strbuf *ob, const uint8_t *src, bufsize_t size);
int cmark_escape_html(cmark_strbuf *ob, const uint8_t *src, bufsize_t size);
