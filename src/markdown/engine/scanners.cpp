/*
 * Recognises Markdown and HTML constructs by walking bytes with an index, without allocating or
 * keeping state between calls. The internal scan functions for tags and their parts take or imply
 * a start index and give the index after the construct, or -1, so they can be chained; the public
 * matchers turn that -1 into 0. Free text is stepped over through scanner_char_length, whose 0 for
 * NUL or malformed bytes ends the loop, so the terminator bounds the reads in place of a length.
 * match_at supplies that terminator for text inside a larger buffer. Several block matchers also
 * need a line ending to succeed.
 */
#include "markdown/engine/scanners.h"

#include "markdown/engine/chars.h"

#include <cstring>
#include <string_view>

namespace {

using uchar = unsigned char;

bool isSpaceChar(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAsciiAlpha(uchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(uchar c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(uchar c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
uchar lower(uchar c) { return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : c; }

// Case-insensitive (ASCII) prefix test against a lower-case word.
bool startsWithI(const uchar *p, const char *word) {
  for (; *word; ++word, ++p) {
    // A NUL in the text differs from each byte of the word, so the comparison stops at the
    // terminator and does not read beyond it.
    if (lower(*p) != uchar(*word))
      return false;
  }
  return true;
}

bool startsWith(const uchar *p, const char *word) {
  for (; *word; ++word, ++p) {
    if (*p != uchar(*word))
      return false;
  }
  return true;
}

bufsize_t skipSpaceChars(const uchar *p, bufsize_t i) {
  while (isSpaceChar(p[i]))
    i++;
  return i;
}

bufsize_t skipSpacesTabs(const uchar *p, bufsize_t i) {
  while (p[i] == ' ' || p[i] == '\t')
    i++;
  return i;
}

// tag name: letter then letters, digits and '-'; returns the end or -1.
bufsize_t scanTagName(const uchar *p, bufsize_t i) {
  if (!isAsciiAlpha(p[i]))
    return -1;
  i++;
  while (isAsciiAlnum(p[i]) || p[i] == '-')
    i++;
  return i;
}

bool isAttrNameStart(uchar c) { return isAsciiAlpha(c) || c == '_' || c == ':'; }
bool isAttrNameChar(uchar c) { return isAsciiAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }

// Attribute value (unquoted or quoted); returns the end or -1.
bufsize_t scanAttrValue(const uchar *p, bufsize_t i) {
  uchar q = p[i];
  if (q == '\'' || q == '"') {
    i++;
    // Everything up to the same quote belongs to the value, '>' and line feeds included. An empty
    // quoted value is accepted; NUL before the closing quote gives -1.
    while (p[i] != q) {
      int n = scanner_char_length(p + i);
      if (!n)
        return -1;
      i += n;
    }
    return i + 1;
  }
  bufsize_t start = i;
  for (;;) {
    uchar c = p[i];
    if (c == 0 || isSpaceChar(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`')
      break;
    int n = scanner_char_length(p + i);
    if (!n)
      break;
    i += n;
  }
  // An unquoted value needs at least one character, so "a=>" has no value here.
  return i > start ? i : -1;
}

// Open tag without its '<'; returns the end or -1.
bufsize_t scanOpenTag(const uchar *p, bufsize_t i) {
  i = scanTagName(p, i);
  if (i < 0)
    return -1;
  for (;;) {
    bufsize_t j = skipSpaceChars(p, i);
    // An attribute must be separated from what precedes it: in a="b"c the scan stands at c without
    // having passed a space, leaves the loop and then fails for want of '>'.
    if (j == i || !isAttrNameStart(p[j]))
      break;
    j++;
    while (isAttrNameChar(p[j]))
      j++;
    i = j;
    // Optional value: spaces, '=', spaces, value; on failure the attribute ends at its name.
    bufsize_t k = skipSpaceChars(p, j);
    // k only looks ahead. In "a b" i stays right after "a", so the next round still finds the
    // space required before "b". In "a=>" the unconsumed '=' makes the final '>' test fail.
    if (p[k] == '=') {
      k = skipSpaceChars(p, k + 1);
      bufsize_t v = scanAttrValue(p, k);
      if (v >= 0)
        i = v;
    }
  }
  i = skipSpaceChars(p, i);
  if (p[i] == '/')
    i++;
  return p[i] == '>' ? i + 1 : -1;
}

// Closing tag without its '<' ("/name spaces >"); returns the end or -1.
bufsize_t scanClosingTag(const uchar *p, bufsize_t i) {
  if (p[i] != '/')
    return -1;
  i = scanTagName(p, i + 1);
  if (i < 0)
    return -1;
  i = skipSpaceChars(p, i);
  return p[i] == '>' ? i + 1 : -1;
}

bufsize_t scanComment(const uchar *p) {
  if (!startsWith(p, "!--"))
    return -1;
  // The empty comment has to be accepted before the tests below, which reject a text starting with
  // "--".
  if (startsWith(p, "!---->"))
    return 6;
  bufsize_t i = 3;
  if (p[i] == '-')
    i++;
  // The text may begin with neither '>' nor, after one optional '-', a second one: "!-->" and
  // "!--->" both give -1.
  if (p[i] == '>' || p[i] == '-')
    return -1;
  int n = scanner_char_length(p + i);
  if (!n)
    return -1;
  i += n;
  for (;;) {
    // Two hyphens in a row must be the end of the comment. "!--a-->" reaches them at index 4,
    // finds '>' at 6 and returns 7; "!--a--b" gives -1. After a single hyphen, the following
    // character is known not to be one and is stepped over below.
    if (p[i] == '-') {
      if (p[i + 1] == '-')
        return p[i + 2] == '>' ? i + 3 : -1;
      i++;
    }
    n = scanner_char_length(p + i);
    if (!n)
      return -1;
    i += n;
  }
}

bufsize_t scanProcessing(const uchar *p) {
  if (p[0] != '?')
    return -1;
  bufsize_t i = 1;
  for (;;) {
    if (p[i] == '?' && p[i + 1] == '>')
      return i + 2;
    int n = scanner_char_length(p + i);
    if (!n)
      return -1;
    i += n;
  }
}

// Needs an upper-case name, at least one space character and a '>': "!DOCTYPE html>" gives 14,
// while "!DOCTYPE>" gives -1.
bufsize_t scanDeclaration(const uchar *p) {
  if (p[0] != '!' || !(p[1] >= 'A' && p[1] <= 'Z'))
    return -1;
  bufsize_t i = 1;
  while (p[i] >= 'A' && p[i] <= 'Z')
    i++;
  if (!isSpaceChar(p[i]))
    return -1;
  i = skipSpaceChars(p, i);
  while (p[i] != '>') {
    int n = scanner_char_length(p + i);
    if (!n)
      return -1;
    i += n;
  }
  return i + 1;
}

bufsize_t scanCdata(const uchar *p) {
  if (!startsWith(p, "![CDATA["))
    return -1;
  bufsize_t i = 8;
  for (;;) {
    if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>')
      return i + 3;
    int n = scanner_char_length(p + i);
    if (!n)
      return -1;
    i += n;
  }
}

// In alphabetical order: a lookup stops at the first name with a later first letter.
const std::string_view kBlockTags[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
    "optgroup", "option", "p", "param", "section", "summary", "table", "tbody", "td", "tfoot", "th",
    "thead", "title", "tr", "track", "ul"};

// Expects len of at least 1, since key[0] is read. Ten is the length of the longest names in the
// table, "blockquote" and "figcaption"; a longer name added there needs a higher limit and a
// buffer to match.
bool isBlockTag(const uchar *p, bufsize_t len) {
  if (len > 10)
    return false;
  char name[12];
  for (bufsize_t i = 0; i < len; i++)
    name[i] = char(lower(p[i]));
  std::string_view key(name, size_t(len));
  for (std::string_view tag : kBlockTags) {
    if (tag[0] > key[0])
      break;
    if (tag == key)
      return true;
  }
  return false;
}

// Any characters but line feed and NUL, then the last occurrence of one of the markers. All
// markers of one call start with the same (caseless) byte, so most positions are passed over
// after one comparison.
bufsize_t scanLineToLastMarker(const uchar *p, const char *const *markers, bool caseless) {
  // The list must hold at least one marker and end with nullptr. For a caseless search the markers
  // must be lower-case, because only the text is folded.
  const uchar first = uchar(markers[0][0]);
  bufsize_t best = 0;
  bufsize_t i = 0;
  for (;;) {
    uchar c = p[i];
    if (c == '\n' || c == 0)
      break;
    if ((caseless ? lower(c) : c) == first) {
      for (const char *const *m = markers; *m; ++m) {
        if (caseless ? startsWithI(p + i, *m) : startsWith(p + i, *m)) {
          bufsize_t end = i + bufsize_t(std::strlen(*m));
          if (end > best)
            best = end;
        }
      }
    }
    // After a match the scan still moves on by a single character, so later markers are found: ">"
    // in "a>b>" gives 4. Malformed bytes end the scan but keep the best match so far.
    if (c < 0x80) {
      i++;
      continue;
    }
    int n = scanner_char_length(p + i);
    if (!n)
      break;
    i += n;
  }
  return best;
}

}  // namespace

int scanner_char_length(const unsigned char *p) {
  uchar c = p[0];
  if (c == 0)
    return 0;
  if (c < 0x80)
    return 1;
  int n = cmark_utf8_lead_length[c];
  if (!n)
    return 0;
  // The continuation bytes are checked before the decoder is told that n bytes are there, because
  // the text may end inside the sequence.
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;  // also stops at the terminating NUL
  }
  int32_t cp;
  return cmark_utf8proc_iterate(p, n, &cp) == n ? n : 0;
}

bufsize_t match_at(cmark_matcher matcher, cmark_chunk *c, bufsize_t offset) {
  if (c->data == nullptr || offset > c->len)
    return 0;
  // The byte after the chunk may belong to text that follows it, so it is put back afterwards. It
  // must be writable, and nothing else may use the buffer during the call. An offset equal to the
  // length runs the matcher on an empty string.
  unsigned char saved = c->data[c->len];
  c->data[c->len] = 0;
  bufsize_t res = matcher(c->data + offset);
  c->data[c->len] = saved;
  return res;
}

bufsize_t match_atx_heading_start(const unsigned char *p) {
  bufsize_t i = 0;
  // Counting up to seven is enough to tell a valid run of six from one that is too long.
  while (p[i] == '#' && i < 7)
    i++;
  if (i == 0 || i > 6)
    return 0;
  if (p[i] == '\r' || p[i] == '\n')
    return i + 1;
  if (p[i] != ' ' && p[i] != '\t')
    return 0;
  // The blanks after the marks are part of the length: "## a" gives 3, where the heading text
  // starts.
  return skipSpacesTabs(p, i);
}

// Gives the heading level, not a length: 1 for '=' and 2 for '-'. The run must be unbroken, so "==
// =" gives 0.
bufsize_t match_setext_heading_line(const unsigned char *p) {
  uchar c = p[0];
  if (c != '=' && c != '-')
    return 0;
  bufsize_t i = 0;
  while (p[i] == c)
    i++;
  i = skipSpacesTabs(p, i);
  if (p[i] != '\r' && p[i] != '\n')
    return 0;
  return c == '=' ? 1 : 2;
}

bufsize_t match_open_code_fence(const unsigned char *p) {
  uchar c = p[0];
  if (c != '`' && c != '~')
    return 0;
  bufsize_t n = 0;
  while (p[n] == c)
    n++;
  if (n < 3)
    return 0;
  bufsize_t i = n;
  while (p[i] != '\r' && p[i] != '\n') {
    // A backtick fence may have no backtick later on its line, which leaves text such as "```a```"
    // to be read as inline code. Tilde fences have no such limit.
    if (c == '`' && p[i] == '`')
      return 0;
    int len = scanner_char_length(p + i);
    if (!len)
      return 0;
    i += len;
  }
  // The length of the fence alone, without the info string: "```cpp" and a line feed give 3.
  return n;
}

// Knows nothing of the opening fence; the run length is returned so that it can be compared with
// the opener. Unlike an opening fence, it may be followed by blanks only.
bufsize_t match_close_code_fence(const unsigned char *p) {
  uchar c = p[0];
  if (c != '`' && c != '~')
    return 0;
  bufsize_t n = 0;
  while (p[n] == c)
    n++;
  if (n < 3)
    return 0;
  bufsize_t i = skipSpacesTabs(p, n);
  return (p[i] == '\r' || p[i] == '\n') ? n : 0;
}

// Returns the kind of HTML block, 1 to 6. Kinds 1 to 5 correspond to the match_html_block_end
// functions of the same number.
bufsize_t match_html_block_start(const unsigned char *p) {
  if (p[0] != '<')
    return 0;
  const uchar *q = p + 1;
  static const char *const kRaw[] = {"script", "pre", "style"};
  for (const char *name : kRaw) {
    if (startsWithI(q, name)) {
      // The name must end here, so "<preface>" is not taken for "<pre>".
      uchar after = q[std::strlen(name)];
      if (isSpaceChar(after) || after == '>')
        return 1;
    }
  }
  if (startsWith(q, "!--"))
    return 2;
  if (q[0] == '?')
    return 3;
  if (q[0] == '!' && q[1] >= 'A' && q[1] <= 'Z')
    return 4;
  if (startsWithI(q, "![cdata["))
    return 5;
  // The slash is skipped only after the raw-text names were tested: "</div>" is kind 6, but
  // "</pre>" is not kind 1.
  if (q[0] == '/')
    q++;
  bufsize_t end = scanTagName(q, 0);
  if (end > 0 && isBlockTag(q, end)) {
    uchar after = q[end];
    if (isSpaceChar(after) || after == '>' || (after == '/' && q[end + 1] == '>'))
      return 6;
  }
  return 0;
}

// Kind 7 is one complete open or closing tag of whatever name with nothing but blanks after it:
// "<a>" and a line feed give 7, "<a> b" gives 0.
bufsize_t match_html_block_start_7(const unsigned char *p) {
  if (p[0] != '<')
    return 0;
  bufsize_t end = p[1] == '/' ? scanClosingTag(p, 1) : scanOpenTag(p, 1);
  if (end < 0)
    return 0;
  while (p[end] == '\t' || p[end] == '\n' || p[end] == '\f' || p[end] == ' ') {
    if (p[end] == '\n')
      return 7;
    end++;
  }
  return p[end] == '\r' ? 7 : 0;
}

// Each of the three closing tags ends the block, whichever tag opened it.
bufsize_t match_html_block_end_1(const unsigned char *p) {
  static const char *const kMarkers[] = {"</script>", "</pre>", "</style>", nullptr};
  return scanLineToLastMarker(p, kMarkers, true);
}

bufsize_t match_html_block_end_2(const unsigned char *p) {
  static const char *const kMarkers[] = {"-->", nullptr};
  return scanLineToLastMarker(p, kMarkers, false);
}

bufsize_t match_html_block_end_3(const unsigned char *p) {
  static const char *const kMarkers[] = {"?>", nullptr};
  return scanLineToLastMarker(p, kMarkers, false);
}

bufsize_t match_html_block_end_4(const unsigned char *p) {
  static const char *const kMarkers[] = {">", nullptr};
  return scanLineToLastMarker(p, kMarkers, false);
}

bufsize_t match_html_block_end_5(const unsigned char *p) {
  static const char *const kMarkers[] = {"]]>", nullptr};
  return scanLineToLastMarker(p, kMarkers, false);
}

bufsize_t match_footnote_definition(const unsigned char *p) {
  if (p[0] != '[' || p[1] != '^')
    return 0;
  bufsize_t i = 2;
  while (p[i] != ']' && p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') {
    int n = scanner_char_length(p + i);
    if (!n)
      return 0;
    i += n;
  }
  // The label must have a character and hold no blank. For "[^1]: x" the loop stops at index 3 and
  // the result is 6, the start of the content.
  if (i == 2 || p[i] != ']' || p[i + 1] != ':')
    return 0;
  return skipSpacesTabs(p, i + 2);
}

bufsize_t match_autolink_uri(const unsigned char *p) {
  if (!isAsciiAlpha(p[0]))
    return 0;
  bufsize_t i = 1;
  while (isAsciiAlnum(p[i]) || p[i] == '+' || p[i] == '.' || p[i] == '-') {
    i++;
    // A scheme has 2 to 32 characters; the 33rd makes the match fail.
    if (i > 32)
      return 0;
  }
  if (i < 2 || p[i] != ':')
    return 0;
  i++;
  for (;;) {
    uchar c = p[i];
    if (c == '>')
      return i + 1;
    if (c <= 0x20 || c == '<')
      return 0;
    int n = scanner_char_length(p + i);
    if (!n)
      return 0;
    i += n;
  }
}

bufsize_t match_autolink_email(const unsigned char *p) {
  static const char kLocal[] = ".!#$%&'*+/=?^_`{|}~-";
  bufsize_t i = 0;
  // NUL is tested first because strchr would find it as the terminator of kLocal.
  while (p[i] && (isAsciiAlnum(p[i]) || std::strchr(kLocal, p[i])))
    i++;
  if (i == 0 || p[i] != '@')
    return 0;
  i++;
  for (;;) {
    bufsize_t start = i;
    while (isAsciiAlnum(p[i]) || p[i] == '-')
      i++;
    bufsize_t len = i - start;
    if (len < 1 || len > 63 || p[start] == '-' || p[i - 1] == '-')
      return 0;
    if (p[i] == '>')
      return i + 1;
    if (p[i] != '.')
      return 0;
    i++;
  }
}

bufsize_t match_html_tag(const unsigned char *p) {
  bufsize_t r;
  switch (p[0]) {
  case '/':
    r = scanClosingTag(p, 0);
    break;
  case '!':
    // The three forms differ in the byte after '!', so at most one can match.
    r = scanComment(p);
    if (r < 0)
      r = scanCdata(p);
    if (r < 0)
      r = scanDeclaration(p);
    break;
  case '?':
    r = scanProcessing(p);
    break;
  default:
    r = scanOpenTag(p, 0);
    break;
  }
  return r < 0 ? 0 : r;
}

bufsize_t match_liberal_html_tag(const unsigned char *p) {
  static const char *const kMarkers[] = {">", nullptr};
  bufsize_t r = scanLineToLastMarker(p, kMarkers, false);
  return r > 1 ? r : 0;  // at least one character before the '>'
}

bufsize_t match_link_title(const unsigned char *p) {
  uchar open = p[0];
  uchar close;
  if (open == '"' || open == '\'')
    close = open;
  else if (open == '(')
    close = ')';
  else
    return 0;
  // A backslash before the closing delimiter may also be read as a plain character that lets the
  // delimiter end the title; that shorter match counts when no longer one exists.
  bufsize_t fallback = 0;
  bufsize_t i = 1;
  for (;;) {
    uchar c = p[i];
    // Escapes are handled before the closing test, or an escaped quote would end the title at
    // once. For "a\" with nothing after it, the fallback of 4 is returned; with a later quote, as
    // in "a\" b", the full 7 is.
    if (c == '\\' && cmark_ispunct(p[i + 1])) {
      if (p[i + 1] == close)
        fallback = i + 2;
      i += 2;
      continue;
    }
    if (c == close)
      return i + 1;
    // A title in parentheses may not contain an unescaped '('.
    if (open == '(' && c == '(')
      return fallback;
    int n = scanner_char_length(p + i);
    if (!n)
      return fallback;
    i += n;
  }
}

bufsize_t match_spacechars(const unsigned char *p) {
  bufsize_t i = 0;
  while (isSpaceChar(p[i]))
    i++;
  return i;
}

// Gives the length of the matched scheme, colon included, or 0. Of the "data:" URLs, the listed
// image kinds give 0; they are compared at 11, the length of "data:image/".
bufsize_t match_dangerous_url(const unsigned char *p) {
  if (startsWithI(p, "javascript:"))
    return 11;
  if (startsWithI(p, "vbscript:"))
    return 9;
  if (startsWithI(p, "file:"))
    return 5;
  if (startsWithI(p, "data:")) {
    static const char *const kSafeImages[] = {"png", "gif", "jpeg", "webp"};
    if (startsWithI(p + 5, "image/")) {
      for (const char *kind : kSafeImages) {
        if (startsWithI(p + 11, kind))
          return 0;
      }
    }
    return 5;
  }
  return 0;
}
