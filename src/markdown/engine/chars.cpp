#include "markdown/engine/chars.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <typename F> struct ByteTable {
  int8_t v[256];
  constexpr explicit ByteTable(F f) : v() {
    for (int i = 0; i < 256; ++i)
      v[i] = f(i);
  }
};

constexpr const cmark_detail::ByteTable &kLeads = cmark_utf8_lead_table;

// Bytes copied unchanged into a link destination: letters, digits and !#$%()*+,-./:;=?@_~
constexpr bool hrefSafe(int c) {
  if (cmark_ctype_table.v[c] == 3 || cmark_ctype_table.v[c] == 4)
    return true;
  switch (c) {
  case '!': case '#': case '$': case '%': case '(': case ')': case '*': case '+': case ',': case '-':
  case '.': case '/': case ':': case ';': case '=': case '?': case '@': case '_': case '~':
    return true;
  default:
    return false;
  }
}
constexpr auto kHrefSafe = ByteTable([](int c) -> int8_t { return hrefSafe(c) ? 1 : 0; });

// 0 plain; 1 ", 2 &, 3 <, 4 >
constexpr auto kHtmlEscape = ByteTable([](int c) -> int8_t {
  return c == '"' ? 1 : c == '&' ? 2 : c == '<' ? 3 : c == '>' ? 4 : 0;
});
// The escapes, padded to 8 bytes so each is written with one fixed-size copy.
const char kHtmlEscapes[5][8] = {"", "&quot;", "&amp;", "&lt;", "&gt;"};
const size_t kHtmlEscapeLengths[] = {0, 6, 5, 4, 4};

struct EntityEntry {
  const char *name;
  const char *text;
};
const EntityEntry kEntities[] = {
#include "markdown/engine/entities_table.inc"
};
constexpr int kEntityCount = sizeof(kEntities) / sizeof(kEntities[0]);

// The index range of the names starting with each byte (first > last where none does).
struct EntityRange {
  int first = 0;
  int last = -1;
};

const EntityRange *entityRanges() {
  static const auto ranges = [] {
    std::array<EntityRange, 256> r{};
    for (int k = 0; k < kEntityCount; ++k) {
      auto &range = r[static_cast<unsigned char>(kEntities[k].name[0])];
      if (range.last < range.first)
        range.first = k;
      range.last = k;
    }
    return r;
  }();
  return ranges.data();
}

struct FoldEntry {
  int32_t from;
  int32_t to[3];
};
const FoldEntry kFolds[] = {
#include "markdown/engine/casefold_table.inc"
};

struct Range {
  int32_t first;
  int32_t last;
};
const Range kPunct[] = {
#include "markdown/engine/punct_table.inc"
};

void encodeReplacement(cmark_strbuf *buf) { cmark_strbuf_put(buf, reinterpret_cast<const uint8_t *>("\xEF\xBF\xBD"), 3); }

// Length of a valid UTF-8 sequence at str (RFC 3629), or the negated number of bytes that one
// replacement character stands for.
bufsize_t validSequence(const uint8_t *str, bufsize_t len) {
  bufsize_t length = kLeads.v[str[0]];
  if (!length)
    return -1;
  if (length > len)
    return -len;  // cut off by the end of the input
  for (bufsize_t i = 1; i < length; i++) {
    if ((str[i] & 0xC0) != 0x80)
      return -i;
  }
  switch (length) {
  case 2:
    if (str[0] < 0xC2)
      return -length;
    break;
  case 3:
    if (str[0] == 0xE0 && str[1] < 0xA0)
      return -length;
    if (str[0] == 0xED && str[1] >= 0xA0)
      return -length;
    break;
  case 4:
    if (str[0] == 0xF0 && str[1] < 0x90)
      return -length;
    if (str[0] >= 0xF4 && (str[0] > 0xF4 || str[1] >= 0x90))
      return -length;
    break;
  default:
    break;
  }
  return length;
}

}  // namespace


int cmark_utf8proc_iterate(const uint8_t *str, bufsize_t len, int32_t *dst) {
  *dst = -1;
  if (len <= 0)
    return -1;
  int length = kLeads.v[str[0]];
  if (!length || length > len)
    return -1;
  for (int i = 1; i < length; i++) {
    if ((str[i] & 0xC0) != 0x80)
      return -1;
  }
  int32_t uc;
  switch (length) {
  case 1:
    uc = str[0];
    break;
  case 2:
    uc = ((str[0] & 0x1F) << 6) + (str[1] & 0x3F);
    if (uc < 0x80)
      return -1;
    break;
  case 3:
    uc = ((str[0] & 0x0F) << 12) + ((str[1] & 0x3F) << 6) + (str[2] & 0x3F);
    if (uc < 0x800 || (uc >= 0xD800 && uc < 0xE000))
      return -1;
    break;
  default:
    uc = ((str[0] & 0x07) << 18) + ((str[1] & 0x3F) << 12) + ((str[2] & 0x3F) << 6) + (str[3] & 0x3F);
    if (uc < 0x10000 || uc >= 0x110000)
      return -1;
    break;
  }
  *dst = uc;
  return length;
}

void cmark_utf8proc_encode_char(int32_t uc, cmark_strbuf *buf) {
  CMARK_ASSERT("utf8", uc >= 0);
  uint8_t dst[4];
  bufsize_t len;
  if (uc < 0x80) {
    dst[0] = uint8_t(uc);
    len = 1;
  } else if (uc < 0x800) {
    dst[0] = uint8_t(0xC0 + (uc >> 6));
    dst[1] = uint8_t(0x80 + (uc & 0x3F));
    len = 2;
  } else if (uc < 0x10000) {
    dst[0] = uint8_t(0xE0 + (uc >> 12));
    dst[1] = uint8_t(0x80 + ((uc >> 6) & 0x3F));
    dst[2] = uint8_t(0x80 + (uc & 0x3F));
    len = 3;
  } else if (uc < 0x110000) {
    dst[0] = uint8_t(0xF0 + (uc >> 18));
    dst[1] = uint8_t(0x80 + ((uc >> 12) & 0x3F));
    dst[2] = uint8_t(0x80 + ((uc >> 6) & 0x3F));
    dst[3] = uint8_t(0x80 + (uc & 0x3F));
    len = 4;
  } else {
    encodeReplacement(buf);
    return;
  }
  cmark_strbuf_put(buf, dst, len);
}

void cmark_utf8proc_check(cmark_strbuf *ob, const uint8_t *line, bufsize_t size) {
  bufsize_t i = 0;
  while (i < size) {
    bufsize_t org = i;
    // Copy the longest run of valid bytes in one piece.
    while (i < size) {
      if (line[i] == 0)
        break;
      if (line[i] < 0x80) {
        i++;
        continue;
      }
      bufsize_t n = validSequence(line + i, size - i);
      if (n < 0)
        break;
      i += n;
    }
    if (i > org)
      cmark_strbuf_put(ob, line + org, i - org);
    if (i >= size)
      break;
    if (line[i] == 0) {
      encodeReplacement(ob);
      i++;
      continue;
    }
    bufsize_t n = validSequence(line + i, size - i);
    encodeReplacement(ob);
    i += -n;
  }
}

static const FoldEntry *findFold(int32_t uc) {
  const FoldEntry *end = kFolds + sizeof(kFolds) / sizeof(kFolds[0]);
  const FoldEntry *it = std::lower_bound(kFolds, end, uc, [](const FoldEntry &e, int32_t v) { return e.from < v; });
  return (it != end && it->from == uc) ? it : nullptr;
}

void cmark_utf8proc_case_fold(cmark_strbuf *dest, const uint8_t *str, bufsize_t len) {
  while (len > 0) {
    if (str[0] < 0x80) {
      // ASCII fast path: only A-Z change.
      uint8_t c = str[0];
      cmark_strbuf_putc(dest, (c >= 'A' && c <= 'Z') ? c + 32 : c);
      str++;
      len--;
      continue;
    }
    int32_t c;
    int char_len = cmark_utf8proc_iterate(str, len, &c);
    if (char_len < 0) {
      encodeReplacement(dest);
      str++;
      len--;
      continue;
    }
    if (const FoldEntry *f = findFold(c)) {
      for (int32_t to : f->to) {
        if (!to)
          break;
        cmark_utf8proc_encode_char(to, dest);
      }
    } else {
      cmark_strbuf_put(dest, str, char_len);
    }
    str += char_len;
    len -= char_len;
  }
}

int cmark_utf8proc_is_space(int32_t uc) {
  return (uc == 9 || uc == 10 || uc == 12 || uc == 13 || uc == 32 || uc == 0xA0 || uc == 0x1680 ||
          (uc >= 0x2000 && uc <= 0x200A) || uc == 0x202F || uc == 0x205F || uc == 0x3000);
}

int cmark_utf8proc_is_punctuation(int32_t uc) {
  if (uc < 0x80)
    return uc >= 0 && cmark_ispunct(uc);
  const Range *end = kPunct + sizeof(kPunct) / sizeof(kPunct[0]);
  const Range *it = std::lower_bound(kPunct, end, uc, [](const Range &r, int32_t v) { return r.last < v; });
  return it != end && it->first <= uc;
}

bufsize_t cmark_unescape_entity(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  if (size >= 3 && src[0] == '#') {
    int32_t codepoint = 0;
    bufsize_t num_digits = 0;
    bufsize_t i;
    if (cmark_isdigit(src[1])) {
      for (i = 1; i < size && cmark_isdigit(src[i]); ++i) {
        codepoint = (codepoint * 10) + (src[i] - '0');
        if (codepoint >= 0x110000)
          codepoint = 0x110000;  // stops growing, so long digit runs cannot overflow
      }
      num_digits = i - 1;
    } else if (src[1] == 'x' || src[1] == 'X') {
      for (i = 2; i < size && std::strchr("0123456789ABCDEFabcdef", src[i]) && src[i]; ++i) {
        codepoint = (codepoint * 16) + ((src[i] | 32) % 39 - 9);
        if (codepoint >= 0x110000)
          codepoint = 0x110000;
      }
      num_digits = i - 2;
    } else {
      return 0;
    }
    if (num_digits >= 1 && num_digits <= 8 && i < size && src[i] == ';') {
      if (codepoint == 0 || (codepoint >= 0xD800 && codepoint < 0xE000) || codepoint >= 0x110000)
        codepoint = 0xFFFD;
      cmark_utf8proc_encode_char(codepoint, ob);
      return i + 1;
    }
    return 0;
  }
  const char *text = nullptr;
  bufsize_t consumed = cmark_lookup_named_entity(src, size, &text);
  if (consumed)
    cmark_strbuf_puts(ob, text);
  return consumed;
}

bufsize_t cmark_lookup_named_entity(const uint8_t *src, bufsize_t size, const char **text) {
  if (size < 3)
    return 0;
  bufsize_t limit = size < 32 ? size : 32;
  for (bufsize_t i = 2; i < limit; i++) {
    if (src[i] == ' ')
      break;
    if (src[i] == ';') {
      // Binary search over the byte-sorted names, within the names sharing the first byte.
      const EntityRange &range = entityRanges()[src[0]];
      int lo = range.first, hi = range.last;
      while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const char *name = kEntities[mid].name;
        bufsize_t j = 0;
        while (j < i && name[j] && static_cast<unsigned char>(name[j]) == src[j])
          ++j;
        int cmp;
        if (j == i)
          cmp = name[j] ? -1 : 0;  // the name is longer, or it matches whole
        else if (!name[j])
          cmp = 1;  // the name is a proper prefix
        else
          cmp = src[j] < static_cast<unsigned char>(name[j]) ? -1 : 1;
        if (cmp == 0) {
          *text = kEntities[mid].text;
          return i + 1;
        }
        if (cmp < 0)
          hi = mid - 1;
        else
          lo = mid + 1;
      }
      break;
    }
  }
  return 0;
}

int cmark_unescape_html(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  bufsize_t i = 0, org;
  while (i < size) {
    org = i;
    const void *amp = std::memchr(src + i, '&', size_t(size - i));
    i = amp ? bufsize_t(static_cast<const uint8_t *>(amp) - src) : size;
    if (i > org) {
      if (org == 0) {
        if (i >= size)
          return 0;
        cmark_strbuf_grow(ob, size);
      }
      cmark_strbuf_put(ob, src + org, i - org);
    }
    if (i >= size)
      break;
    i++;
    bufsize_t ent = cmark_unescape_entity(ob, src + i, size - i);
    i += ent;
    if (ent == 0)
      cmark_strbuf_putc(ob, '&');
  }
  return 1;
}

void cmark_unescape_html_f(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  if (!cmark_unescape_html(ob, src, size))
    cmark_strbuf_put(ob, src, size);
}

int cmark_escape_href(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  static const char hex[] = "0123456789ABCDEF";
  if (size <= 0)
    return 1;
  // Room for the rest of the source as it stands, renewed before each escape (at most 6 bytes),
  // so the copy loop writes without a check per byte.
  cmark_strbuf_reserve(ob, size);
  uint8_t *out = ob->ptr + ob->size;
  const uint8_t *end = src + size;
  while (src < end) {
    // Eight bytes at a time while all are safe (addresses are mostly safe bytes).
    while (end - src >= 8 && (kHrefSafe.v[src[0]] & kHrefSafe.v[src[1]] & kHrefSafe.v[src[2]] & kHrefSafe.v[src[3]] &
                              kHrefSafe.v[src[4]] & kHrefSafe.v[src[5]] & kHrefSafe.v[src[6]] & kHrefSafe.v[src[7]])) {
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    }
    while (src < end && kHrefSafe.v[*src])
      *out++ = *src++;
    if (src >= end)
      break;
    uint8_t c = *src;
    ob->size = bufsize_t(out - ob->ptr);
    cmark_strbuf_reserve(ob, bufsize_t(end - src) + 6);
    out = ob->ptr + ob->size;
    if (c == '&') {
      std::memcpy(out, "&amp;", 5);
      out += 5;
    } else if (c == '\'') {
      std::memcpy(out, "&#x27;", 6);
      out += 6;
    } else {
      out[0] = '%';
      out[1] = uint8_t(hex[c >> 4]);
      out[2] = uint8_t(hex[c & 0xF]);
      out += 3;
    }
    ++src;
  }
  ob->size = bufsize_t(out - ob->ptr);
  *out = '\0';
  return 1;
}

#if defined(__SSE2__)
namespace {

// A mask with bit i set where byte i of the block is one of " & < >.
inline unsigned htmlEscapeMask(__m128i block) {
  __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('&'))),
                              _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
  return unsigned(_mm_movemask_epi8(hits));
}

// Copies a piece of 1 to 15 bytes that needs no escaping with two overlapping loads and stores
// (never reading outside it) and returns true; returns false, writing nothing, otherwise.
inline bool copyShortPlain(uint8_t *out, const uint8_t *src, size_t n) {
  if (n < 4) {
    // Bytes 0, n/2 and n-1 are all bytes of a piece of 1 to 3.
    if (n == 0 || (kHtmlEscape.v[src[0]] | kHtmlEscape.v[src[n / 2]] | kHtmlEscape.v[src[n - 1]]))
      return false;
    out[0] = src[0];
    out[n / 2] = src[n / 2];
    out[n - 1] = src[n - 1];
    return true;
  }
  if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    if (htmlEscapeMask(_mm_set_epi64x(int64_t(tail), int64_t(head))))
      return false;
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
    return true;
  }
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    if (htmlEscapeMask(_mm_set_epi32(0, 0, int(tail), int(head))))
      return false;
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
    return true;
  }
  return false;
}

}  // namespace
#endif

namespace {

// Escapes a piece of any length; kept out of line so the short path of cmark_escape_html stays
// light (no registers to save).
[[gnu::noinline]] int escapeHtmlRuns(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  // The output keeps room for the rest of the source plus 16 bytes (one whole block written at
  // once), renewed before each escape (at most 6 bytes), so the copy loops write unchecked.
  cmark_strbuf_reserve(ob, size + 16);
  uint8_t *out = ob->ptr + ob->size;
  const uint8_t *end = src + size;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while no byte needs escaping: the usual text run. A shorter rest
    // (most text nodes are a few bytes) is tried in one go before falling back to bytes.
    bool at_escape = false;
    while (end - src >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
      unsigned mask = htmlEscapeMask(block);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), block);
      if (mask) {
        unsigned plain = unsigned(__builtin_ctz(mask));
        out += plain;
        src += plain;
        at_escape = true;
        break;
      }
      out += 16;
      src += 16;
    }
    if (!at_escape && copyShortPlain(out, src, size_t(end - src))) {
      out += end - src;
      break;
    }
#endif
    while (src < end && !kHtmlEscape.v[*src])
      *out++ = *src++;
    if (src >= end)
      break;
    ob->size = bufsize_t(out - ob->ptr);
    cmark_strbuf_reserve(ob, bufsize_t(end - src) + 16 + 6);
    out = ob->ptr + ob->size;
    int8_t kind = kHtmlEscape.v[*src];
    std::memcpy(out, kHtmlEscapes[kind], 8);  // the reserve above leaves room for all 8
    out += kHtmlEscapeLengths[kind];
    ++src;
  }
  ob->size = bufsize_t(out - ob->ptr);
  *out = '\0';
  return 1;
}

}  // namespace

int cmark_escape_html(cmark_strbuf *ob, const uint8_t *src, bufsize_t size) {
  if (size <= 0)
    return 1;
#if defined(__SSE2__)
  // Most text nodes are a few bytes with nothing to escape: copied here without the set-up of
  // the general loop.
  if (size < 16) {
    cmark_strbuf_reserve(ob, size + 16);
    uint8_t *out = ob->ptr + ob->size;
    if (copyShortPlain(out, src, size_t(size))) {
      ob->size += size;
      out[size] = '\0';
      return 1;
    }
  }
#endif
  return escapeHtmlRuns(ob, src, size);
}
