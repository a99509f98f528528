/*
 * Decides how far a bare address in running text reaches on both sides of a trigger byte. The
 * three finders share one course: look at the bytes before the trigger, check the start or the
 * domain, run forward to a stop byte, then let trimLinkEnd give back the prose punctuation that
 * was swept in. They write to the link buffer and to `rewind` after their checks have passed, so a
 * refusal leaves both untouched. Looking back uses negative indexes from the trigger, bounded by
 * `offset`.
 */
#include "markdown/second_engine/autolink.h"

#include <cctype>
#include <cstring>

namespace {

// Only the text is lowered, so the prefix has to be given in lower case.
bool startsWithIgnoringCase(const uint8_t *data, size_t size, const char *prefix)
{
  const size_t len = std::strlen(prefix);
  if (size < len)
    return false;
  for (size_t i = 0; i < len; ++i) {
    if (std::tolower(data[i]) != prefix[i])
      return false;
  }
  return true;
}

bool isWhiteSpace(uint8_t c)
{
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Trims what usually follows a link in prose rather than belonging to it: everything from a "<",
// trailing "?!.,:", a trailing entity, and an unbalanced closing quote or bracket.
size_t trimLinkEnd(const uint8_t *data, size_t linkEnd)
{
  for (size_t i = 0; i < linkEnd; ++i) {
    if (data[i] == '<') {
      linkEnd = i;
      break;
    }
  }

  while (linkEnd > 0) {
    const uint8_t c = data[linkEnd - 1];
    // strchr also finds the terminating zero of its set, so a zero byte is ruled out first.
    if (c != 0 && std::strchr("?!.,:", c)) {
      --linkEnd;
    } else if (c == ';') {
      // A ";" takes its whole entity along: "/c&amp;" is cut back to "/c", and "/c&#39;" likewise.
      // A ";" that closes no entity goes alone.
      size_t start = linkEnd - 1;
      while (start > 0 && std::isalnum(data[start - 1]))
        --start;
      if (start > 0 && start < linkEnd - 1 && data[start - 1] == '&')
        linkEnd = start - 1;
      else if (start > 1 && start < linkEnd - 1 && data[start - 1] == '#' && data[start - 2] == '&')
        linkEnd = start - 2;
      else
        --linkEnd;
    } else {
      break;
    }
  }
  if (linkEnd == 0)
    return 0;

  const uint8_t closer = data[linkEnd - 1];
  uint8_t opener = 0;
  switch (closer) {
  case '"': opener = '"'; break;
  case '\'': opener = '\''; break;
  case ')': opener = '('; break;
  case ']': opener = '['; break;
  case '}': opener = '{'; break;
  default: return linkEnd;
  }
  // At most one closer is given up: "a_(b)" counts 1 and 1 and stays whole, while "a_b)" counts 0
  // and 1 and loses its last byte.
  size_t opening = 0;
  size_t closing = 0;
  for (size_t i = 0; i < linkEnd; ++i) {
    if (data[i] == opener)
      ++opening;
    else if (data[i] == closer)
      ++closing;
  }
  // A quote is its own opener: an odd count means the last one closes something outside.
  const bool unbalanced = opener == closer ? opening % 2 == 1 : opening != closing;
  return unbalanced ? linkEnd - 1 : linkEnd;
}

// The length of a domain at `data`: it starts with a letter or digit and holds letters, digits,
// "-" and "." (and ":" for "www." addresses); 0 when it is none. With `needsSeparator` at least
// one "." or ":" is required.
size_t domainLength(const uint8_t *data, size_t size, bool allowColon, bool needsSeparator)
{
  if (size == 0 || !std::isalnum(data[0]))
    return 0;
  size_t separators = 0;
  size_t i = 1;
  for (; i < size; ++i) {
    if (data[i] == '.' || (allowColon && data[i] == ':'))
      ++separators;
    else if (!std::isalnum(data[i]) && data[i] != '-')
      break;
  }
  if (needsSeparator && separators == 0)
    return 0;
  return i;
}

size_t runToWhiteSpace(const uint8_t *data, size_t size, size_t i)
{
  while (i < size && !isWhiteSpace(data[i]))
    ++i;
  return i;
}

} // namespace

bool hoedown_autolink_is_safe(const uint8_t *data, size_t size)
{
  static const char *const kPrefixes[] = {"http://", "https://", "ftp://", "mailto:", "/", "#"};
  for (const char *prefix : kPrefixes) {
    const size_t len = std::strlen(prefix);
    if (size > len && startsWithIgnoringCase(data, size, prefix) && std::isalnum(data[len]))
      return true;
  }
  return false;
}

size_t hoedown_autolink_url(size_t *rewind, hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size)
{
  if (size < 4 || data[1] != '/' || data[2] != '/')
    return 0;
  size_t back = 0;
  while (back < offset && std::isalpha(data[-static_cast<ptrdiff_t>(back) - 1]))
    ++back;
  const uint8_t *start = data - back;
  if (!hoedown_autolink_is_safe(start, size + back))
    return 0;
  if (!domainLength(data + 3, size - 3, false, false))
    return 0;

  size_t end = runToWhiteSpace(data, size, 3);
  end = trimLinkEnd(start, end + back);
  if (end <= back + 3)
    return 0;
  hoedown_buffer_put(link, start, end);
  *rewind = back;
  return end - back;
}

size_t hoedown_autolink_email(size_t *rewind, hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size)
{
  auto isLocal = [](uint8_t c) { return std::isalnum(c) || c == '.' || c == '+' || c == '-' || c == '_'; };
  size_t back = 0;
  while (back < offset && isLocal(data[-static_cast<ptrdiff_t>(back) - 1]))
    ++back;
  if (back == 0)
    return 0;

  // The trigger "@" is itself counted, so a second one makes `ats` 2 and refuses the text.
  size_t ats = 0;
  size_t end = 0;
  for (; end < size; ++end) {
    const uint8_t c = data[end];
    if (std::isalnum(c))
      continue;
    if (c == '@')
      ++ats;
    else if (c != '-' && c != '_' && c != '.')
      break;
  }
  // Prose punctuation after the address is trimmed before its last letter is checked.
  end = trimLinkEnd(data, end);
  if (end < 2 || ats != 1 || !std::isalpha(data[end - 1]) || !std::memchr(data, '.', end))
    return 0;
  hoedown_buffer_put(link, data - back, end + back);
  *rewind = back;
  return end;
}

size_t hoedown_autolink_www(hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size)
{
  // A letter or digit right before the "w" puts it inside a word: "awww.a.b" is no link.
  if (offset > 0 && !std::ispunct(data[-1]) && !isWhiteSpace(data[-1]))
    return 0;
  if (size < 4 || std::memcmp(data, "www.", 4) != 0)
    return 0;
  if (!domainLength(data, size, true, true))
    return 0;
  size_t end = runToWhiteSpace(data, size, 0);
  end = trimLinkEnd(data, end);
  if (end <= 4)
    return 0;
  hoedown_buffer_put(link, data, end);
  return end;
}
