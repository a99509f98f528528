#include "markdown/second_engine/autolink.h"
#include "markdown/second_engine/document_p.h"

#include <cctype>
#include <cstring>
#include <vector>

// The span level of the parser: emphasis, code spans, links and images, footnote references,
// raw HTML, escapes, entities, automatic links, superscript and math inside one piece of inline
// text. Handlers get the text from their active byte on, the number of bytes of plain text that
// precede it in the current run (`offset`, so they may look back that far) and the rest's size;
// they answer how many bytes they consumed, or 0 to have the byte written as text.

namespace {

using SpanHandler = size_t (*)(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t size);

// Whether the byte at `data[pos]` is escaped by an odd number of backslashes before it.
bool isEscaped(const uint8_t *data, size_t pos)
{
  size_t backslashes = 0;
  while (pos > backslashes && data[pos - backslashes - 1] == '\\')
    ++backslashes;
  return backslashes % 2 == 1;
}

// Copies bytes, dropping each backslash that escapes the byte after it.
void unescapeText(hoedown_buffer *ob, const uint8_t *src, size_t size)
{
  size_t i = 0;
  while (i < size) {
    const size_t org = i;
    while (i < size && src[i] != '\\')
      ++i;
    if (i > org)
      hoedown_buffer_put(ob, src + org, i - org);
    if (i + 1 >= size)
      break;
    hoedown_buffer_putc(ob, src[i + 1]);
    i += 2;
  }
  if (i + 1 == size && src[i] == '\\')
    hoedown_buffer_putc(ob, '\\');
}

/* Emphasis */

using EmphasisCallback = int (*)(hoedown_buffer *, const hoedown_buffer *, const hoedown_renderer_data *);

EmphasisCallback singleCallback(const hoedown_document *doc, uint8_t c)
{
  if (c == '_' && (doc->ext_flags & HOEDOWN_EXT_UNDERLINE) && doc->md.underline)
    return doc->md.underline;
  return doc->md.emphasis;
}

EmphasisCallback doubleCallback(const hoedown_document *doc, uint8_t c)
{
  if (c == '~')
    return doc->md.strikethrough;
  if (c == '=')
    return doc->md.highlight;
  return doc->md.double_emphasis;
}

// The closer candidates one emphasis search went through. When the search fails for a reason that
// depends only on the text from a candidate on (no further closer, a closer the rules refuse),
// every search that reaches one of those candidates fails the same way: they are remembered,
// and a later opener's search stops at the first of them.
class CandidateTrail
{
public:
  CandidateTrail(hoedown_document *doc, const uint8_t *end, uint8_t c, uint32_t width)
      : m_end(end), m_dead(doc->span_memo.deadCandidates[{end, nullptr, uint32_t(c) | (width << 8)}])
  {
  }

  // Notes a candidate; answers false when it is known to lead nowhere.
  bool pass(const uint8_t *candidate)
  {
    const size_t distance = size_t(m_end - candidate);
    if (distance < m_dead.size() && m_dead[distance])
      return false;
    m_passed.push_back(distance);
    return true;
  }

  // The search failed whatever its opener: none of the candidates passed leads anywhere.
  size_t fail()
  {
    for (const size_t distance : m_passed) {
      if (distance >= m_dead.size())
        m_dead.resize(distance + 1);
      m_dead[distance] = true;
    }
    return 0;
  }

private:
  const uint8_t *m_end;
  std::vector<bool> &m_dead;
  std::vector<size_t> m_passed;
};

// Renders data[0..contentSize) as spans and hands it to `callback`; answers `consumed` when the
// callback wrote it, else 0.
size_t renderEmphasis(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t contentSize,
                      EmphasisCallback callback, size_t consumed)
{
  if (!callback)
    return 0;
  WorkBuffer work(doc, BUFFER_SPAN);
  hoedown_parse_inline(work, doc, data, contentSize);
  return callback(ob, work, &doc->data) ? consumed : 0;
}

// Single delimiter; `data` starts after it. A run of two delimiters inside is stepped over
// whole, so "*a **b** c*" closes at the last "*".
size_t parseEmph1(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, uint8_t c)
{
  CandidateTrail trail(doc, data + size, c, 1);
  size_t i = (size > 1 && data[0] == c && data[1] == c) ? 2 : 0;
  while (i < size) {
    const size_t len = hoedown_find_emph_char(doc, data + i, size - i, c);
    if (!len)
      return trail.fail();
    i += len;
    if (i >= size)
      return trail.fail();
    if (!trail.pass(data + i))
      return trail.fail();
    if (c == '_') {
      // An underscore closer must follow text and be followed by a space, a line end or the end.
      if (hoedown_is_space(data[i - 1]))
        return trail.fail();
      if (i + 1 < size && !hoedown_is_space(data[i + 1]))
        return trail.fail();
      return renderEmphasis(ob, doc, data, i, singleCallback(doc, c), i + 1);
    }
    if (hoedown_is_space(data[i - 1]))
      continue;
    if (i + 1 < size && data[i + 1] == c) {
      while (i < size && data[i] == c)
        ++i;
      continue;
    }
    return renderEmphasis(ob, doc, data, i, singleCallback(doc, c), i + 1);
  }
  return trail.fail();
}

// Two delimiters; `data` starts after them.
size_t parseEmph2(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, uint8_t c)
{
  CandidateTrail trail(doc, data + size, c, 2);
  size_t i = 0;
  while (i < size) {
    const size_t len = hoedown_find_emph_char(doc, data + i, size - i, c);
    if (!len)
      return trail.fail();
    i += len;
    if (!trail.pass(data + i))
      return trail.fail();
    if (i + 1 < size && data[i] == c && data[i + 1] == c && !hoedown_is_space(data[i - 1]))
      return renderEmphasis(ob, doc, data, i, doubleCallback(doc, c), i + 2);
  }
  return trail.fail();
}

// Three delimiters; `data` starts after them. Three closers make the triple form; one or two
// hand over to strong or emphasis of the inner part.
size_t parseEmph3(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, uint8_t c)
{
  CandidateTrail trail(doc, data + size, c, 3);
  size_t i = 0;
  while (i < size) {
    const size_t len = hoedown_find_emph_char(doc, data + i, size - i, c);
    if (!len)
      return trail.fail();
    i += len;
    if (!trail.pass(data + i))
      return trail.fail();
    if (data[i] != c || hoedown_is_space(data[i - 1]))
      continue;
    if (i + 2 < size && data[i + 1] == c && data[i + 2] == c)
      return renderEmphasis(ob, doc, data, i, doc->md.triple_emphasis, i + 3);
    if (i + 1 < size && data[i + 1] == c) {
      // "***a** b*": emphasis around a strong part.
      const size_t used = parseEmph1(ob, doc, data - 2, size + 2, c);
      return used ? used - 2 : 0;
    }
    // "***a* b**": strong around an emphasised part.
    const size_t used = parseEmph2(ob, doc, data - 1, size + 1, c);
    return used ? used - 1 : 0;
  }
  return trail.fail();
}

size_t charEmphasis(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  const uint8_t c = data[0];
  const bool singleAllowed = c != '~' && c != '=';
  if (size > 2 && data[1] != c) {
    if (!singleAllowed || hoedown_is_space(data[1]))
      return 0;
    const size_t used = parseEmph1(ob, doc, data + 1, size - 1, c);
    return used ? used + 1 : 0;
  }
  if (size > 3 && data[1] == c && data[2] != c) {
    if (hoedown_is_space(data[2]))
      return 0;
    const size_t used = parseEmph2(ob, doc, data + 2, size - 2, c);
    return used ? used + 2 : 0;
  }
  if (size > 4 && data[1] == c && data[2] == c && data[3] != c) {
    if (!singleAllowed || hoedown_is_space(data[3]))
      return 0;
    const size_t used = parseEmph3(ob, doc, data + 3, size - 3, c);
    return used ? used + 3 : 0;
  }
  return 0;
}

/* Code spans, line breaks */

size_t charCodespan(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  size_t nb = 0;
  while (nb < size && data[nb] == '`')
    ++nb;

  // The first run of nb backticks after the opener closes.
  size_t run = 0;
  size_t end = nb;
  while (end < size && run < nb) {
    run = data[end] == '`' ? run + 1 : 0;
    ++end;
  }
  if (run < nb) {
    // No closer: the whole run of backticks is text, so a shorter run inside it opens nothing.
    hoedown_write_text(ob, doc, data, nb);
    return nb;
  }

  size_t from = nb;
  while (from < end - nb && data[from] == ' ')
    ++from;
  size_t to = end - nb;
  while (to > from && data[to - 1] == ' ')
    --to;

  if (!doc->md.codespan)
    return 0;
  const hoedown_buffer text = hoedown_buffer_view(data + from, to - from);
  return doc->md.codespan(ob, to > from ? &text : nullptr, &doc->data) ? end : 0;
}

size_t charLinebreak(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t)
{
  if (offset < 2 || data[-1] != ' ' || data[-2] != ' ')
    return 0;
  while (ob->size && ob->data[ob->size - 1] == ' ')
    --ob->size;
  return doc->md.linebreak(ob, &doc->data) ? 1 : 0;
}

/* Links, images, footnote references */

size_t charFootnoteRef(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  size_t i = 2;
  while (i < size && data[i] != ']' && data[i] != '\n')
    ++i;
  if (i >= size || data[i] != ']' || !doc->md.footnote_ref)
    return 0;
  hoedown_footnote_ref *ref = hoedown_find_footnote_ref(&doc->footnotes_found, data + 2, i - 2);
  // An undefined label or a second use stays text, written whole so that no other span (a
  // superscript at its "^") takes it apart.
  if (!ref || ref->is_used) {
    hoedown_write_text(ob, doc, data, i + 1);
    return i + 1;
  }
  ref->is_used = true;
  ref->num = doc->footnotes_used.count + 1;
  hoedown_add_footnote(&doc->footnotes_used, ref);
  return doc->md.footnote_ref(ob, ref->num, &doc->data) ? i + 1 : 0;
}

struct LinkTarget {
  const uint8_t *link = nullptr;
  size_t linkSize = 0;
  const uint8_t *title = nullptr;
  size_t titleSize = 0;
  bool fromReference = false; // link and title are a reference's stored buffers, already unescaped
};

// "(destination "title")" starting at data[i] == '('; answers the position after ")".
size_t parseInlineTarget(hoedown_document *doc, const uint8_t *data, size_t size, size_t i, LinkTarget *target)
{
  // Every form ends at a ")": without one ahead there is no target.
  if (!doc->span_memo.occurs(data + i + 1, data + size, ')'))
    return 0;
  ++i;
  while (i < size && hoedown_is_space(data[i]))
    ++i;
  size_t linkStart = i;
  size_t depth = 0;
  while (i < size) {
    if (data[i] == '\\') {
      i += 2;
    } else if (data[i] == '(') {
      ++depth;
      ++i;
    } else if (data[i] == ')') {
      if (depth == 0)
        break;
      --depth;
      ++i;
    } else if ((data[i] == '"' || data[i] == '\'') && hoedown_is_space(data[i - 1])) {
      break;
    } else {
      ++i;
    }
  }
  if (i >= size)
    return 0;
  size_t linkEnd = i;

  if (data[i] != ')') {
    // A title: from the quote to the last matching quote before a ")".
    const uint8_t quote = data[i];
    const size_t titleStart = i + 1;
    size_t close = titleStart;
    size_t titleEnd = 0;
    for (; close < size; ++close) {
      if (data[close] == '\\') {
        ++close;
        continue;
      }
      if (data[close] != ')')
        continue;
      size_t back = close;
      while (back > titleStart && hoedown_is_space(data[back - 1]))
        --back;
      if (back > titleStart && data[back - 1] == quote) {
        titleEnd = back - 1;
        break;
      }
    }
    if (close >= size)
      return 0;
    target->title = data + titleStart;
    target->titleSize = titleEnd - titleStart;
    i = close;
  }

  while (linkEnd > linkStart && hoedown_is_space(data[linkEnd - 1]))
    --linkEnd;
  if (linkEnd > linkStart && data[linkStart] == '<')
    ++linkStart;
  if (linkEnd > linkStart && data[linkEnd - 1] == '>')
    --linkEnd;
  target->link = data + linkStart;
  target->linkSize = linkEnd - linkStart;
  return i + 1;
}

bool resolveReference(hoedown_document *doc, const uint8_t *label, size_t size, LinkTarget *target)
{
  hoedown_link_ref *ref = hoedown_find_link_ref(doc, label, size);
  if (!ref)
    return false;
  target->link = ref->link ? ref->link->data : nullptr;
  target->linkSize = ref->link ? ref->link->size : 0;
  target->title = ref->title ? ref->title->data : nullptr;
  target->titleSize = ref->title ? ref->title->size : 0;
  target->fromReference = true;
  return true;
}

size_t parseLinkOrImage(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, bool isImage)
{
  if (!isImage && (doc->ext_flags & HOEDOWN_EXT_FOOTNOTES) && size > 1 && data[1] == '^')
    return charFootnoteRef(ob, doc, data, size);

  const size_t textEnd = hoedown_find_emph_char(doc, data, size, ']');
  if (!textEnd)
    return 0;

  size_t i = textEnd + 1;
  while (i < size && hoedown_is_space(data[i]))
    ++i;

  LinkTarget target;
  size_t consumed = 0;
  if (i < size && data[i] == '(') {
    consumed = parseInlineTarget(doc, data, size, i, &target);
    if (!consumed)
      return 0;
  } else if (i < size && data[i] == '[') {
    const size_t labelStart = i + 1;
    const uint8_t *labelClose = doc->span_memo.next(data + labelStart, data + size, ']');
    size_t labelEnd = labelClose ? size_t(labelClose - data) : size;
    if (labelEnd >= size)
      return 0;
    // An empty "[]" takes the link text as its label.
    const bool implicit = labelEnd == labelStart;
    if (!resolveReference(doc, implicit ? data + 1 : data + labelStart, implicit ? textEnd - 1 : labelEnd - labelStart,
                          &target))
      return 0;
    consumed = labelEnd + 1;
  } else {
    if (!resolveReference(doc, data + 1, textEnd - 1, &target))
      return 0;
    consumed = textEnd + 1;
  }

  WorkBuffer content(doc, BUFFER_SPAN);
  if (isImage) {
    hoedown_buffer_put(content, data + 1, textEnd - 1);
  } else {
    // No automatic links inside link text.
    const int wasInLink = doc->in_link_body;
    doc->in_link_body = 1;
    hoedown_parse_inline(content, doc, data + 1, textEnd - 1);
    doc->in_link_body = wasInLink;
  }

  WorkBuffer link(doc, BUFFER_SPAN);
  if (target.fromReference)
    hoedown_buffer_put(link, target.link, target.linkSize);
  else
    unescapeText(link, target.link, target.linkSize);
  const hoedown_buffer title = hoedown_buffer_view(target.title, target.titleSize);
  const hoedown_buffer *titleArg = target.title ? &title : nullptr;
  const hoedown_buffer *linkArg = link->size ? link.get() : nullptr;

  int written = 0;
  if (isImage)
    written = doc->md.image ? doc->md.image(ob, linkArg, titleArg, content, &doc->data) : 0;
  else
    written = doc->md.link ? doc->md.link(ob, content, linkArg, titleArg, &doc->data) : 0;
  return written ? consumed : 0;
}

size_t charLink(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  return parseLinkOrImage(ob, doc, data, size, false);
}

size_t charImage(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  if (size < 2 || data[1] != '[')
    return 0;
  const size_t used = parseLinkOrImage(ob, doc, data + 1, size - 1, true);
  return used ? used + 1 : 0;
}

/* Angle brackets: raw HTML and bracketed automatic links */

bool isSchemeChar(uint8_t c)
{
  return std::isalnum(c) || c == '.' || c == '+' || c == '-';
}

// The length of "<...>" at data[0] when it is a comment, a tag or a bracketed automatic link.
size_t tagLength(hoedown_document *doc, const uint8_t *data, size_t size, hoedown_autolink_type *type)
{
  *type = HOEDOWN_AUTOLINK_NONE;
  if (size < 3 || data[0] != '<')
    return 0;
  // Every form ends in ">": without one ahead, none is there (known without a walk to the end).
  if (!doc->span_memo.occurs(data + 1, data + size, '>'))
    return 0;

  if (size > 4 && data[1] == '!' && data[2] == '-' && data[3] == '-') {
    for (size_t i = 4; i + 2 < size; ++i) {
      if (data[i] == '-' && data[i + 1] == '-' && data[i + 2] == '>')
        return i + 3;
    }
    return 0;
  }

  // A scheme of two or more characters, ":", then no space, quote or line end up to ">".
  size_t i = 1;
  while (i < size && isSchemeChar(data[i]))
    ++i;
  if (i >= 3 && i < size && data[i] == ':') {
    size_t j = i + 1;
    while (j < size && data[j] != '>' && data[j] != ' ' && data[j] != '"' && data[j] != '\'' && data[j] != '\n')
      ++j;
    if (j < size && data[j] == '>' && j > i + 1) {
      *type = HOEDOWN_AUTOLINK_NORMAL;
      return j + 1;
    }
  }

  // An e-mail address: local part, "@", domain.
  i = 1;
  while (i < size && (std::isalnum(data[i]) || data[i] == '.' || data[i] == '+' || data[i] == '-' || data[i] == '_'))
    ++i;
  if (i > 1 && i < size && data[i] == '@') {
    size_t j = i + 1;
    while (j < size && (std::isalnum(data[j]) || data[j] == '.' || data[j] == '-' || data[j] == '_'))
      ++j;
    if (j > i + 1 && j < size && data[j] == '>') {
      *type = HOEDOWN_AUTOLINK_EMAIL;
      return j + 1;
    }
  }

  // A tag: optional "/", a letter or digit, name characters, then anything up to ">".
  i = data[1] == '/' ? 2 : 1;
  if (i >= size || !std::isalnum(data[i]))
    return 0;
  while (i < size && isSchemeChar(data[i]))
    ++i;
  if (i >= size || (data[i] != ' ' && data[i] != '\n' && data[i] != '>' && data[i] != '/'))
    return 0;
  while (i < size && data[i] != '>')
    ++i;
  return i < size ? i + 1 : 0;
}

size_t charLangle(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  hoedown_autolink_type type = HOEDOWN_AUTOLINK_NONE;
  const size_t end = tagLength(doc, data, size, &type);
  if (!end)
    return 0;
  int written = 0;
  if (type != HOEDOWN_AUTOLINK_NONE && doc->md.autolink) {
    WorkBuffer link(doc, BUFFER_SPAN);
    unescapeText(link, data + 1, end - 2);
    written = doc->md.autolink(ob, link, type, &doc->data);
  } else if (doc->md.raw_html) {
    const hoedown_buffer text = hoedown_buffer_view(data, end);
    written = doc->md.raw_html(ob, &text, &doc->data);
  }
  return written ? end : 0;
}

/* Escapes, entities, math */

// Finds the closing delimiter after `from` and hands the text between to the math callback.
size_t parseMath(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, const char *closer,
                 size_t from, int display, bool checkEscape)
{
  const size_t closerSize = std::strlen(closer);
  size_t i = from;
  for (;;) {
    while (i < size && data[i] != static_cast<uint8_t>(closer[0]))
      ++i;
    if (i + closerSize > size)
      return 0;
    if ((!checkEscape || !isEscaped(data, i)) && std::memcmp(data + i, closer, closerSize) == 0)
      break;
    ++i;
  }
  if (!doc->md.math)
    return 0;
  const hoedown_buffer text = hoedown_buffer_view(data + from, i - from);
  return doc->md.math(ob, &text, display, &doc->data) ? i + closerSize : 0;
}

size_t charEscape(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  static const char kEscapable[] = "\\`*_{}[]()#+-.!:|&<>^~=\"$";
  if (size < 2) {
    hoedown_write_text(ob, doc, data, 1);
    return 1;
  }
  if ((doc->ext_flags & HOEDOWN_EXT_MATH) && size > 2 && data[1] == '\\' && (data[2] == '[' || data[2] == '(')) {
    const bool display = data[2] == '[';
    const size_t used = parseMath(ob, doc, data, size, display ? "\\\\]" : "\\\\)", 3, display ? 1 : 0, false);
    if (used)
      return used;
  }
  if (data[1] == 0 || !std::strchr(kEscapable, data[1]))
    return 0;
  hoedown_write_text(ob, doc, data + 1, 1);
  return 2;
}

size_t charEntity(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  size_t end = 1;
  if (end < size && data[end] == '#')
    ++end;
  const size_t nameStart = end;
  while (end < size && std::isalnum(data[end]))
    ++end;
  if (end == nameStart || end >= size || data[end] != ';')
    return 0;
  ++end;
  if (doc->md.entity) {
    const hoedown_buffer text = hoedown_buffer_view(data, end);
    doc->md.entity(ob, &text, &doc->data);
  } else {
    hoedown_buffer_put(ob, data, end);
  }
  return end;
}

size_t charMath(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  if (size > 1 && data[1] == '$')
    return parseMath(ob, doc, data, size, "$$", 2, 1, true);
  if (doc->ext_flags & HOEDOWN_EXT_MATH_EXPLICIT)
    return parseMath(ob, doc, data, size, "$", 1, 0, true);
  return 0;
}

/* Automatic links without brackets */

// Takes the last `rewind` bytes back from the output (they were written as plain text before the
// handler's byte was reached).
void rewindOutput(hoedown_buffer *ob, size_t rewind)
{
  ob->size = rewind < ob->size ? ob->size - rewind : 0;
}

using AutolinkScanner = size_t (*)(size_t *rewind, hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size);

// A bare URL or e-mail address: the part before the trigger byte was already written as text and
// is taken back from the output when the link is written.
size_t parseBareAutolink(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t size,
                         AutolinkScanner scan, hoedown_autolink_type type)
{
  if (!doc->md.autolink || doc->in_link_body)
    return 0;
  WorkBuffer link(doc, BUFFER_SPAN);
  size_t rewind = 0;
  const size_t end = scan(&rewind, link, data, offset, size);
  if (!end)
    return 0;
  WorkBuffer rendered(doc, BUFFER_SPAN);
  if (!doc->md.autolink(rendered, link, type, &doc->data))
    return 0;
  rewindOutput(ob, rewind);
  hoedown_buffer_putb(ob, rendered);
  return end;
}

size_t charAutolinkUrl(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t size)
{
  return parseBareAutolink(ob, doc, data, offset, size, hoedown_autolink_url, HOEDOWN_AUTOLINK_NORMAL);
}

size_t charAutolinkEmail(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t size)
{
  return parseBareAutolink(ob, doc, data, offset, size, hoedown_autolink_email, HOEDOWN_AUTOLINK_EMAIL);
}

size_t charAutolinkWww(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t offset, size_t size)
{
  if (!doc->md.link || doc->in_link_body)
    return 0;
  WorkBuffer link(doc, BUFFER_SPAN);
  const size_t end = hoedown_autolink_www(link, data, offset, size);
  if (!end)
    return 0;
  WorkBuffer url(doc, BUFFER_SPAN);
  hoedown_buffer_puts(url, "http://");
  hoedown_buffer_putb(url, link);
  WorkBuffer text(doc, BUFFER_SPAN);
  hoedown_write_text(text, doc, link->data, link->size);
  return doc->md.link(ob, text, url, nullptr, &doc->data) ? end : 0;
}

/* Superscript */

size_t charSuperscript(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t, size_t size)
{
  if (!doc->md.superscript || size < 2)
    return 0;
  size_t start = 0;
  size_t end = 0;
  size_t consumed = 0;
  if (data[1] == '(') {
    if (size > 2 && data[2] == ')')
      return 3; // "^()" writes nothing
    const size_t close = hoedown_find_emph_char(doc, data + 1, size - 1, ')');
    if (!close)
      return 0;
    start = 2;
    end = close + 1;
    consumed = end + 1;
  } else {
    start = 1;
    end = 1;
    while (end < size && !hoedown_is_space(data[end]))
      ++end;
    consumed = end;
  }
  if (end == start)
    return 0;
  WorkBuffer work(doc, BUFFER_SPAN);
  hoedown_parse_inline(work, doc, data + start, end - start);
  return doc->md.superscript(ob, work, &doc->data) ? consumed : 0;
}

const SpanHandler kHandlers[] = {
  nullptr,
  charEmphasis,
  charCodespan,
  charLinebreak,
  charLink,
  charImage,
  charLangle,
  charEscape,
  charEntity,
  charAutolinkUrl,
  charAutolinkEmail,
  charAutolinkWww,
  charSuperscript,
  charMath,
};

} // namespace

bool hoedown_span_memo::occurs(const uint8_t *from, const uint8_t *end, uint8_t byte)
{
  if (from >= end)
    return false;
  auto [entry, inserted] = lastByte.try_emplace(Key{end, nullptr, byte});
  LastByte &known = entry->second;
  if (inserted)
    known.scanned = end;
  if (known.last)
    return known.last >= from;
  if (from >= known.scanned)
    return false;
  known.last = static_cast<const uint8_t *>(memrchr(from, byte, size_t(known.scanned - from)));
  known.scanned = from;
  return known.last != nullptr;
}

const uint8_t *hoedown_span_memo::next(const uint8_t *from, const uint8_t *end, uint8_t byte)
{
  if (from >= end)
    return nullptr;
  NextByte &known = nextByte[Key{end, nullptr, byte}];
  if (known.from && known.from <= from && (!known.found || from <= known.found))
    return known.found;
  known.from = from;
  known.found = static_cast<const uint8_t *>(std::memchr(from, byte, size_t(end - from)));
  return known.found;
}

size_t hoedown_find_emph_char(const uint8_t *data, size_t size, uint8_t c)
{
  return hoedown_find_emph_char(nullptr, data, size, c);
}

size_t hoedown_find_emph_char(hoedown_document *doc, const uint8_t *data, size_t size, uint8_t c)
{
  // The first `c` in data[from, size), or 0: what the scans below answer when the closing byte
  // they look for never comes, found without walking to the end.
  const auto firstFrom = [&](size_t from) -> size_t {
    const uint8_t *found = doc->span_memo.next(data + from, data + size, c);
    return found ? size_t(found - data) : 0;
  };
  const auto neverCloses = [&](size_t from, uint8_t closer) {
    return doc && !doc->span_memo.occurs(data + from, data + size, closer);
  };
  size_t i = 1;
  while (i < size) {
    while (i < size && data[i] != c && data[i] != '`' && data[i] != '[')
      ++i;
    if (i >= size)
      return 0;
    if (isEscaped(data, i)) {
      ++i;
      continue;
    }
    if (data[i] == c)
      return i;

    if (data[i] == '`') {
      // Skip the code span; a `c` inside an unclosed one is taken.
      size_t width = 0;
      while (i < size && data[i] == '`') {
        ++width;
        ++i;
      }
      if (width == 1 && neverCloses(i, '`'))
        return firstFrom(i);
      size_t firstC = 0;
      size_t run = 0;
      while (i < size && run < width) {
        if (!firstC && data[i] == c)
          firstC = i;
        run = data[i] == '`' ? run + 1 : 0;
        ++i;
      }
      if (run < width)
        return firstC;
      continue;
    }

    // "[": skip the bracketed text and a "(...)" or "[...]" right after it.
    size_t firstC = 0;
    ++i;
    if (neverCloses(i, ']'))
      return firstFrom(i);
    if (doc && c == ']') {
      // Looking for "]" itself, nothing inside counts: step to the bracket's end at once.
      const uint8_t *close = doc->span_memo.next(data + i, data + size, ']');
      i = close ? size_t(close - data) : size;
    }
    while (i < size && data[i] != ']') {
      if (!firstC && data[i] == c)
        firstC = i;
      ++i;
    }
    ++i;
    while (i < size && hoedown_is_space(data[i]))
      ++i;
    if (i >= size)
      return firstC;
    uint8_t closer = 0;
    if (data[i] == '[')
      closer = ']';
    else if (data[i] == '(')
      closer = ')';
    else if (firstC)
      return firstC;
    else
      continue;
    ++i;
    if (neverCloses(i, closer))
      return firstC ? firstC : firstFrom(i);
    while (i < size && data[i] != closer) {
      if (!firstC && data[i] == c)
        firstC = i;
      ++i;
    }
    if (i >= size)
      return firstC;
    ++i;
  }
  return 0;
}

void hoedown_parse_inline(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (hoedown_nesting_exceeded(doc)) {
    hoedown_write_text(ob, doc, data, size);
    return;
  }
  DepthGuard depth(doc);
  if (doc->inline_depth == 0)
    doc->span_memo.reset();
  struct InlineDepth {
    hoedown_document *doc;
    explicit InlineDepth(hoedown_document *d) : doc(d) { ++doc->inline_depth; }
    ~InlineDepth() { --doc->inline_depth; }
  } inlineDepth(doc);

  size_t i = 0;
  size_t end = 0;
  size_t consumed = 0;
  while (i < size) {
    // Plain text up to the next active byte. An underscore is active only at the start or after
    // a space or line end, so snake_case words stay text.
    uint8_t action = 0;
    while (end < size) {
      action = doc->active_char[data[end]];
      if (action && data[end] == '_' && end > 0 && !hoedown_is_space(data[end - 1]))
        action = 0;
      if (action)
        break;
      ++end;
    }
    hoedown_write_text(ob, doc, data + i, end - i);
    if (end >= size)
      break;
    i = end;

    const size_t used = kHandlers[action](ob, doc, data + i, i - consumed, size - i);
    if (!used) {
      end = i + 1; // the byte is written with the next run of text
    } else {
      i += used;
      end = i;
      consumed = i;
    }
  }
}
