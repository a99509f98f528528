// Character classes, UTF-8 decoding, validation and case folding, character references and the
// two escapes.
#include "markdown/engine/chars.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs one chars function on an empty buffer and returns what it appended. The length comes from
// in.size(), so a NUL inside the input reaches the function, and the result is built from
// buf.size, so a NUL would survive on the way out too. The copy is made before the buffer is
// freed.
std::string appendWith(void (*fn)(cmark_strbuf *, const uint8_t *, bufsize_t), const std::string &in) {
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  fn(&buf, reinterpret_cast<const uint8_t *>(in.data()), bufsize_t(in.size()));
  std::string out(reinterpret_cast<char *>(buf.ptr), size_t(buf.size));
  cmark_strbuf_free(&buf);
  return out;
}

// These three adapters have exactly the void signature appendWith takes. cmark_unescape_html, for
// one, returns a value, so its own address would not convert to that pointer type.
void escapeHref(cmark_strbuf *b, const uint8_t *s, bufsize_t n) { cmark_escape_href(b, s, n); }
void escapeHtml(cmark_strbuf *b, const uint8_t *s, bufsize_t n) { cmark_escape_html(b, s, n); }
void unescapeHtml(cmark_strbuf *b, const uint8_t *s, bufsize_t n) { cmark_unescape_html(b, s, n); }

// U+FFFD in UTF-8, three bytes long.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Chars, AsciiClasses) {
  EXPECT_TRUE(cmark_isspace(' '));
  EXPECT_TRUE(cmark_isspace('\r'));
  // The two space tests differ on purpose: the ASCII one refuses form feed, the Unicode one
  // accepts it.
  EXPECT_FALSE(cmark_isspace('\v'));
  EXPECT_FALSE(cmark_isspace('\f'));
  EXPECT_TRUE(cmark_utf8proc_is_space('\f'));
  EXPECT_TRUE(cmark_utf8proc_is_space(0xA0));
  EXPECT_TRUE(cmark_ispunct('~'));
  // 0x7F directly follows '~' (0x7E), so this pair pins the upper end of ASCII punctuation.
  EXPECT_FALSE(cmark_ispunct(0x7F));
  EXPECT_TRUE(cmark_isalnum('7'));
  // 0xC3 is a UTF-8 lead byte. Bytes above 0x7F must not count as letters, or parts of a character
  // would be classed on their own.
  EXPECT_FALSE(cmark_isalpha(0xC3));
}

TEST(Chars, UnicodePunctuationIsThatOfUnicode7) {
  // Accepted and refused values are neighbours (0x2E42 and 0x2E43, 0x115C9 and 0x115CA). Later
  // Unicode versions make the second of each pair punctuation, so a newer table fails here.
  EXPECT_TRUE(cmark_utf8proc_is_punctuation(0x2E42));
  EXPECT_TRUE(cmark_utf8proc_is_punctuation(0x115C9));
  EXPECT_FALSE(cmark_utf8proc_is_punctuation(0x2E43));
  EXPECT_FALSE(cmark_utf8proc_is_punctuation(0x115CA));
  EXPECT_TRUE(cmark_utf8proc_is_punctuation(0x00A1));
  EXPECT_FALSE(cmark_utf8proc_is_punctuation('a'));
}

TEST(Chars, DecodesOneCharacter) {
  // length is the expected return value. As an example of cp, E2 82 AC gives 0x2000 + 0x80 + 0x2C
  // = 0x20AC.
  struct Case {
    std::string bytes;
    int length;
    int32_t cp;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xC0\x80", -1, -1},          // overlong
      {"\xED\xA0\x80", -1, -1},      // surrogate
      {"\xF4\x90\x80\x80", -1, -1},  // above U+10FFFF
      {"\x80", -1, -1},
      {"\xE2\x82", -1, -1},  // cut off
  };
  for (const Case &c : cases) {
    // Starting from 0 makes the -1 cases prove that the function writes cp on failure as well.
    int32_t cp = 0;
    EXPECT_EQ(cmark_utf8proc_iterate(reinterpret_cast<const uint8_t *>(c.bytes.data()), bufsize_t(c.bytes.size()), &cp),
              c.length);
    EXPECT_EQ(cp, c.cp);
  }
}

TEST(Chars, ValidationReplacesEachBadSequenceOnce) {
  // The "\xE0" literals are split from the letters after them because a hex escape takes in every
  // hex digit that follows, and A and B are hex digits. The two E0 cases differ: followed by "AB",
  // only E0 is replaced and both letters stay, but in "\xE0" "A" the input ends inside the
  // sequence and both bytes become one replacement.
  struct Case {
    const char *name;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid passes", "a\xC3\xA9z", "a\xC3\xA9z"},
      {"cut-off four-byte sequence", "\xF0\x9F\x98", kReplacement},
      {"overlong two-byte", "\xC0\x80", kReplacement},
      {"bad continuation", std::string("\xE0") + "AB", kReplacement + "AB"},
      {"cut off by the end", "\xE0" "A", kReplacement},
      {"lone continuation", "\x80x", kReplacement + "x"},
      {"NUL", std::string("a\0b", 3), "a" + kReplacement + "b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(appendWith(cmark_utf8proc_check, c.in), c.out) << c.name;
}

// Full folding can change the length: the single character U+FB03 becomes three letters, and
// U+0130 becomes i plus the combining dot U+0307. An invalid byte is replaced, not copied.
TEST(Chars, FullCaseFoldingOfUnicode9) {
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "ABC"), "abc");
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "\xEF\xAC\x83"), "ffi");           // U+FB03
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "\xE1\xBA\x9E"), "ss");            // U+1E9E
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "\xC4\xB0"), "i\xCC\x87");         // U+0130
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "\xE1\xB2\x90"), "\xE1\xB2\x90");  // U+1C90, Unicode 11
  EXPECT_EQ(appendWith(cmark_utf8proc_case_fold, "\xFF"), kReplacement);
}

TEST(Chars, EncodesCodePoints) {
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  // U+FFFE is a noncharacter but still a code point, so it is encoded as it stands. 0x110000 is
  // one past the last code point and turns into the replacement.
  cmark_utf8proc_encode_char(0xFFFE, &buf);
  cmark_utf8proc_encode_char(0x110000, &buf);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.ptr), size_t(buf.size)), "\xEF\xBF\xBE" + kReplacement);
  cmark_strbuf_free(&buf);
}

TEST(Chars, CharacterReferences) {
  struct Case {
    const char *in;
    std::string out;
  } cases[] = {
      {"&amp;", "&"},
      {"&AMP;", "&"},
      {"&Amp;", "&Amp;"},  // names are case-sensitive
      {"&amp", "&amp"},    // no semicolon
      {"&nbsp;", "\xC2\xA0"},
      {"&ngE;", "\xE2\x89\xA7\xCC\xB8"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
      {"&#0;", kReplacement},
      {"&#x110000;", kReplacement},
      {"&#99999999;", kReplacement},  // 8 digits above U+10FFFF
      {"&#123456789;", "&#123456789;"},  // 9 digits stay text
      {"&#xFFFE;", "\xEF\xBF\xBE"},
      {"&#35;&#X22;", "#\""},
      {"a & b", "a & b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(appendWith(unescapeHtml, c.in), c.out) << c.in;

  // A semicolon 32 or more bytes after the ampersand is not looked for.
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  // There is no leading ampersand, since cmark_unescape_entity is given the text after it. The
  // longest name in the table has 31 letters, which puts its semicolon at index 31; the added X
  // moves it to index 32.
  std::string longName = "CounterClockwiseContourIntegralX;";
  EXPECT_EQ(cmark_unescape_entity(&buf, reinterpret_cast<const uint8_t *>(longName.data()), bufsize_t(longName.size())), 0);
  // Text without an ampersand: 0 and nothing appended; the _f variant copies it.
  EXPECT_EQ(cmark_unescape_html(&buf, reinterpret_cast<const uint8_t *>("plain"), 5), 0);
  EXPECT_EQ(buf.size, 0);
  // The calls before left buf empty, so "plain" must be its whole content here.
  cmark_unescape_html_f(&buf, reinterpret_cast<const uint8_t *>("plain"), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.ptr), size_t(buf.size)), "plain");
  cmark_strbuf_free(&buf);
}

TEST(Chars, Escapes) {
  // The href escape keeps an existing %20 instead of encoding its percent sign again, writes & as
  // a reference, and encodes a non-ASCII character byte by byte. The apostrophe is escaped for
  // href but left alone by the HTML escape.
  EXPECT_EQ(appendWith(escapeHref, "a'b"), "a&#x27;b");
  EXPECT_EQ(appendWith(escapeHref, "\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(appendWith(escapeHref, "a b[c]"), "a%20b%5Bc%5D");
  EXPECT_EQ(appendWith(escapeHref, "/p?q=1&r=%20#x"), "/p?q=1&amp;r=%20#x");
  EXPECT_EQ(appendWith(escapeHtml, "<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
}

}  // namespace
