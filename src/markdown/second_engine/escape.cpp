/*
 * Turns raw bytes into HTML text or into a URL for an attribute. Each routine looks bytes up in
 * its own 256-entry table, built at compile time, and alternates between two steps: append the
 * longest run of bytes that need no change in one call, then write the replacement for the single
 * byte that ended the run.
 */
#include "markdown/second_engine/escape.h"

#include <array>

namespace {

// 0: copy; otherwise the index of the replacement in kHtmlEscapes.
constexpr std::array<uint8_t, 256> makeHtmlTable()
{
  std::array<uint8_t, 256> table{};
  table['"'] = 1;
  table['&'] = 2;
  table['\''] = 3;
  table['<'] = 4;
  table['>'] = 5;
  return table;
}

constexpr auto kHtmlTable = makeHtmlTable();
constexpr const char *kHtmlEscapes[] = {"", "&quot;", "&amp;", "&#39;", "&lt;", "&gt;"};

// true for the bytes copied unchanged into a URL.
constexpr std::array<bool, 256> makeHrefSafeTable()
{
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = true;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = true;
  // '&' and the apostrophe stay out of this list so that they reach the switch in
  // hoedown_escape_href; '%' is in it, so an already encoded "%20" is not encoded again.
  for (char c : {'!', '#', '$', '%', '(', ')', '*', '+', ',', '-', '.', '/', ':', ';', '=', '?', '@', '_'})
    table[static_cast<uint8_t>(c)] = true;
  return table;
}

constexpr auto kHrefSafe = makeHrefSafeTable();

} // namespace

void hoedown_escape_html(hoedown_buffer *ob, const uint8_t *data, size_t size)
{
  size_t i = 0;
  while (i < size) {
    const size_t org = i;
    while (i < size && kHtmlTable[data[i]] == 0)
      ++i;
    if (i > org)
      hoedown_buffer_put(ob, data + org, i - org);
    // The run may have stopped at the end of the data, where data[i] must not be read.
    if (i >= size)
      break;
    hoedown_buffer_puts(ob, kHtmlEscapes[kHtmlTable[data[i]]]);
    ++i;
  }
}

void hoedown_escape_href(hoedown_buffer *ob, const uint8_t *data, size_t size)
{
  static const char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < size) {
    const size_t org = i;
    while (i < size && kHrefSafe[data[i]])
      ++i;
    if (i > org)
      hoedown_buffer_put(ob, data + org, i - org);
    if (i >= size)
      break;
    switch (data[i]) {
    case '&':
      hoedown_buffer_puts(ob, "&amp;");
      break;
    case '\'':
      hoedown_buffer_puts(ob, "&#x27;");
      break;
    default: {
      // High nibble first: a space, 0x20, becomes "%20".
      const uint8_t encoded[3] = {'%', static_cast<uint8_t>(kHex[data[i] >> 4]), static_cast<uint8_t>(kHex[data[i] & 0xF])};
      hoedown_buffer_put(ob, encoded, 3);
    }
    }
    ++i;
  }
}
