#include "markdown/second_engine/smartypants.h"

#include <string>
#include <string_view>

namespace {

// "No byte": before the start or past the end of the text. Both count as word boundaries.
constexpr int kNone = -1;

bool isSpace(int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isPunct(int c)
{
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isWordBoundary(int c)
{
  return c == kNone || isSpace(c) || isPunct(c);
}

int lower(int c)
{
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Elements whose content is code or script: everything up to their closing tag is left alone.
constexpr std::string_view kVerbatimElements[] = {"pre", "code", "var", "samp", "kbd", "math", "script", "style"};

// The entity forms of a single quote, counted like the character itself.
constexpr std::string_view kSingleQuoteEntities[] = {"&#39;", "&#x27;", "&apos;"};

class SmartypantsPass
{
public:
  SmartypantsPass(hoedown_buffer *ob, const uint8_t *text, size_t size)
    : m_ob(ob)
    , m_text(text)
    , m_size(size)
  {
  }

  void run()
  {
    size_t plainStart = 0;
    while (m_pos < m_size) {
      if (!isTrigger(m_text[m_pos])) {
        ++m_pos;
        continue;
      }
      put(plainStart, m_pos);
      m_pos += convert(m_text[m_pos]);
      plainStart = m_pos;
    }
    put(plainStart, m_size);
  }

private:
  static bool isTrigger(uint8_t c)
  {
    switch (c) {
    case '-': case '(': case '.': case '1': case '3': case '`': case '\\': case '"': case '\'': case '&': case '<':
      return true;
    default:
      return false;
    }
  }

  // Converts what starts at m_pos (a trigger byte) and answers how many bytes it consumed (at
  // least the trigger itself).
  size_t convert(uint8_t c)
  {
    switch (c) {
    case '-': return dash();
    case '(': return symbol();
    case '.': return ellipsis();
    case '1': case '3': return fraction();
    case '`': return backticks();
    case '\\': return escape();
    case '"': return doubleQuote();
    case '\'': return singleQuote(1);
    case '&': return entity();
    case '<': return tag();
    }
    return copyTrigger();
  }

  int at(size_t index) const { return index < m_size ? m_text[index] : kNone; }
  int previous() const { return m_pos ? m_text[m_pos - 1] : kNone; }

  bool startsWith(size_t index, std::string_view prefix, bool ignoreCase = false) const
  {
    if (index > m_size || m_size - index < prefix.size())
      return false;
    for (size_t k = 0; k < prefix.size(); ++k) {
      const int c = m_text[index + k];
      if (ignoreCase ? lower(c) != lower(prefix[k]) : c != static_cast<uint8_t>(prefix[k]))
        return false;
    }
    return true;
  }

  size_t find(size_t from, std::string_view needle) const
  {
    const std::string_view text(reinterpret_cast<const char *>(m_text), m_size);
    return text.find(needle, from);
  }

  void put(size_t from, size_t to) { if (to > from) hoedown_buffer_put(m_ob, m_text + from, to - from); }
  void puts(const char *text) { hoedown_buffer_puts(m_ob, text); }
  size_t copyTrigger() { hoedown_buffer_putc(m_ob, m_text[m_pos]); return 1; }
  size_t replace(const char *entity, size_t consumed) { puts(entity); return consumed; }

  // Writes an opening or closing quote when the surrounding bytes allow one and answers whether
  // it did: a quote closes an open quotation before a word boundary, and opens one after a word
  // boundary.
  bool placeQuote(bool isDouble, int before, int after)
  {
    bool &inside = isDouble ? m_inDoubleQuotes : m_inSingleQuotes;
    if (inside && isWordBoundary(after)) {
      puts(isDouble ? "&rdquo;" : "&rsquo;");
      inside = false;
      return true;
    }
    if (!inside && isWordBoundary(before)) {
      puts(isDouble ? "&ldquo;" : "&lsquo;");
      inside = true;
      return true;
    }
    return false;
  }

  size_t dash()
  {
    if (startsWith(m_pos, "---"))
      return replace("&mdash;", 3);
    if (startsWith(m_pos, "--"))
      return replace("&ndash;", 2);
    return copyTrigger();
  }

  size_t symbol()
  {
    if (startsWith(m_pos, "(c)", true))
      return replace("&copy;", 3);
    if (startsWith(m_pos, "(r)", true))
      return replace("&reg;", 3);
    if (startsWith(m_pos, "(tm)", true))
      return replace("&trade;", 4);
    return copyTrigger();
  }

  size_t ellipsis()
  {
    if (startsWith(m_pos, "..."))
      return replace("&hellip;", 3);
    if (startsWith(m_pos, ". . ."))
      return replace("&hellip;", 5);
    return copyTrigger();
  }

  size_t fraction()
  {
    if (!isWordBoundary(previous()))
      return copyTrigger();
    const bool endsAtBoundary = isWordBoundary(at(m_pos + 3));
    if (startsWith(m_pos, "1/2") && endsAtBoundary)
      return replace("&frac12;", 3);
    if (startsWith(m_pos, "1/4") && (endsAtBoundary || startsWith(m_pos + 3, "th", true)))
      return replace("&frac14;", 3);
    if (startsWith(m_pos, "3/4") && (endsAtBoundary || startsWith(m_pos + 3, "ths", true)))
      return replace("&frac34;", 3);
    return copyTrigger();
  }

  size_t backticks()
  {
    if (!startsWith(m_pos, "``"))
      return copyTrigger();
    if (!placeQuote(true, previous(), at(m_pos + 2)))
      puts("``");
    return 2;
  }

  size_t escape()
  {
    switch (at(m_pos + 1)) {
    case '"': case '\'': case '-': case '.': case '\\': case '`':
      hoedown_buffer_putc(m_ob, m_text[m_pos + 1]);
      return 2;
    }
    return copyTrigger();
  }

  size_t doubleQuote()
  {
    if (!placeQuote(true, previous(), at(m_pos + 1)))
      puts("&quot;");
    return 1;
  }

  // Length of a single quote ("'" or one of its entities) at `index`, 0 when there is none.
  size_t singleQuoteLength(size_t index) const
  {
    if (at(index) == '\'')
      return 1;
    for (std::string_view entity : kSingleQuoteEntities) {
      if (startsWith(index, entity))
        return entity.size();
    }
    return 0;
  }

  // A single quote of `length` bytes at m_pos: a contraction ("it's", "we're"), the first half
  // of a doubled quote that stands for a double one, or an opening or closing quote; one that
  // fits none of these is written as it stood.
  size_t singleQuote(size_t length)
  {
    const size_t next = m_pos + length;
    const int n0 = lower(at(next));
    if ((n0 == 's' || n0 == 't' || n0 == 'm' || n0 == 'd') && isWordBoundary(at(next + 1)))
      return replace("&rsquo;", length);
    if ((startsWith(next, "re", true) || startsWith(next, "ll", true) || startsWith(next, "ve", true))
        && isWordBoundary(at(next + 2)))
      return replace("&rsquo;", length);

    if (const size_t secondLength = singleQuoteLength(next)) {
      if (placeQuote(true, previous(), at(next + secondLength)))
        return length + secondLength;
    }
    if (!placeQuote(false, previous(), at(next)))
      put(m_pos, next);
    return length;
  }

  size_t entity()
  {
    if (startsWith(m_pos, "&quot;")) {
      if (!placeQuote(true, previous(), at(m_pos + 6)))
        puts("&quot;");
      return 6;
    }
    if (const size_t length = singleQuoteLength(m_pos))
      return singleQuote(length);
    if (startsWith(m_pos, "&#0;"))
      return 4;
    return copyTrigger();
  }

  // Copies a comment or a tag whole; a tag that opens a code-like element is copied together
  // with everything up to its closing tag.
  size_t tag()
  {
    size_t end = m_size;
    if (startsWith(m_pos, "<!--")) {
      const size_t close = find(m_pos + 4, "-->");
      if (close != std::string_view::npos)
        end = close + 3;
    } else {
      const size_t close = find(m_pos + 1, ">");
      if (close != std::string_view::npos)
        end = close + 1;
      if (const std::string_view name = verbatimElementAt(m_pos + 1); !name.empty())
        end = endOfElement(end, name);
    }
    put(m_pos, end);
    return end - m_pos;
  }

  // The name of a code-like element whose opening tag's name starts at `index`, else empty.
  std::string_view verbatimElementAt(size_t index) const
  {
    for (std::string_view name : kVerbatimElements) {
      if (!startsWith(index, name))
        continue;
      const int after = at(index + name.size());
      if (after == '>' || isSpace(after))
        return name;
    }
    return {};
  }

  // Where the element `name`, whose opening tag ends at `from`, ends: after the ">" of its
  // closing tag, or at the end of the text when it is not closed.
  size_t endOfElement(size_t from, std::string_view name) const
  {
    if (from >= m_size)
      return m_size;
    const std::string closing = "</" + std::string(name);
    const size_t close = find(from, closing);
    if (close == std::string_view::npos)
      return m_size;
    const size_t bracket = find(close + closing.size(), ">");
    return bracket == std::string_view::npos ? m_size : bracket + 1;
  }

  hoedown_buffer *m_ob = nullptr;
  const uint8_t *m_text = nullptr;
  size_t m_size = 0;
  size_t m_pos = 0;
  bool m_inSingleQuotes = false;
  bool m_inDoubleQuotes = false;
};

} // namespace

void hoedown_html_smartypants(hoedown_buffer *ob, const uint8_t *data, size_t size)
{
  if (!data)
    return;
  hoedown_buffer_grow(ob, ob->size + size);
  SmartypantsPass(ob, data, size).run();
}
