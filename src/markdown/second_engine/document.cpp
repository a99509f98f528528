/*
 * Turns Markdown text into calls of a renderer's callbacks. hoedown_document_render first copies
 * the input into one cleaned text, setting link and footnote definitions aside in the document, so
 * that they are known before any text citing them is parsed. hoedown_parse_block then tries the
 * block rules in a fixed order at each position, and each rule answers how many bytes it used.
 * Quotes and list items collect their stripped lines in a work buffer and parse that again, which
 * is how nesting arises. Work buffers come from pools in the document and must be given back in
 * reverse order.
 */
#include "markdown/second_engine/document_p.h"

#include <cctype>
#include <iterator>
#include <cstdlib>
#include <algorithm>
#include <cstring>

// The document: its life cycle, the first pass that takes out reference and footnote definitions,
// and the block level of the parser. The span level is in document_span.cpp.

namespace {

/* ---------------------------------------------------------------------------------------------
 * Work buffers, labels and reference tables
 * ------------------------------------------------------------------------------------------- */

constexpr size_t kBlockBufferUnit = 256;
// Also the growth step of the labels, links, titles and footnote contents that the definition
// tables keep.
constexpr size_t kSpanBufferUnit = 64;

// Changes ASCII letters only, independent of the locale, so the bytes of a UTF-8 character pass
// through unharmed.
uint8_t lowerAscii(uint8_t c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Folds a label byte for hashing and comparing. A line end counts as a space, so a label wrapped
// over two lines in the text still finds its definition. Runs of spaces are not merged: "a  b" and
// "a b" are different labels.
uint8_t labelByte(uint8_t c)
{
  return c == '\n' || c == '\r' ? ' ' : lowerAscii(c);
}

// The caller owns the copy. An empty range gives a valid buffer of size 0 whose data is still
// null.
hoedown_buffer *copyToBuffer(const uint8_t *data, size_t size, size_t unit)
{
  hoedown_buffer *buffer = hoedown_buffer_new(unit);
  hoedown_buffer_put(buffer, data, size);
  return buffer;
}

void freeLinkRefs(hoedown_document *doc)
{
  for (auto &bucket : doc->refs) {
    hoedown_link_ref *ref = bucket;
    while (ref) {
      // Read before the delete below, after which the entry's own link is gone.
      hoedown_link_ref *next = ref->next;
      hoedown_buffer_free(ref->label);
      hoedown_buffer_free(ref->link);
      hoedown_buffer_free(ref->title);
      delete ref;
      ref = next;
    }
    bucket = nullptr;
    // Goes back to 0 together with the table, because hoedown_find_link_ref refuses longer labels
    // on the strength of this value.
    doc->longest_ref_label = 0;
  }
}

// Releases the list's items; with `freeRefs` also the footnotes they point to (the "used" list
// shares its footnotes with the "found" list, which owns them).
void freeFootnoteList(hoedown_footnote_list *list, bool freeRefs)
{
  // Without `freeRefs` the footnotes are not touched at all, so the "used" list can be cleared
  // after the "found" list has already deleted them.
  hoedown_footnote_item *item = list->head;
  while (item) {
    hoedown_footnote_item *next = item->next;
    if (freeRefs) {
      hoedown_buffer_free(item->ref->label);
      hoedown_buffer_free(item->ref->contents);
      delete item->ref;
    }
    delete item;
    item = next;
  }
  *list = hoedown_footnote_list{};
}

/* ---------------------------------------------------------------------------------------------
 * Line helpers. After the first pass every line ends in a single "\n".
 * ------------------------------------------------------------------------------------------- */

// The length of the line starting at `data`, its "\n" included.
size_t lineLength(const uint8_t *data, size_t size)
{
  // A last line without "\n" is measured to the end of the text.
  const void *nl = std::memchr(data, '\n', size);
  return nl ? static_cast<size_t>(static_cast<const uint8_t *>(nl) - data) + 1 : size;
}

// The length of an empty line (only spaces), its line end included; 0 when the line has text.
size_t isEmpty(const uint8_t *data, size_t size)
{
  // Tabs need no test, as they are spaces by now. An empty range answers 0 just like a line with
  // text, so a caller that may have no bytes left checks that itself, as findHtmlBlockEnd does.
  size_t i = 0;
  for (; i < size && data[i] != '\n'; ++i) {
    if (data[i] != ' ')
      return 0;
  }
  return i < size ? i + 1 : i;
}

// The cap is what tells markers from indented code: with a cap of 3, a line indented by four
// spaces leaves a space at the answered position, so the marker test that follows fails.
size_t countLeadingSpaces(const uint8_t *data, size_t size, size_t max)
{
  size_t i = 0;
  while (i < size && i < max && data[i] == ' ')
    ++i;
  return i;
}

// Whether only spaces follow `from` up to the line end (or the end of the text).
bool restIsBlank(const uint8_t *data, size_t size, size_t from)
{
  // "\r" is a stop as well because the first pass uses this helper before line ends are unified.
  for (size_t i = from; i < size && data[i] != '\n' && data[i] != '\r'; ++i) {
    if (data[i] != ' ')
      return false;
  }
  return true;
}

// Spaces may stand between the marks, but the marks have to be the same character: "* * *" counts
// 3 and is a rule, "*-*" is not.
bool isHrule(const uint8_t *data, size_t size)
{
  size_t i = countLeadingSpaces(data, size, 3);
  if (i + 2 >= size || (data[i] != '*' && data[i] != '-' && data[i] != '_'))
    return false;
  const uint8_t c = data[i];
  int n = 0;
  for (; i < size && data[i] != '\n'; ++i) {
    if (data[i] == c)
      ++n;
    else if (data[i] != ' ')
      return false;
  }
  return n >= 3;
}

// Neither leading spaces nor a space after the "#" are considered, so "#tag" is a header too.
bool isAtxHeader(const uint8_t *data, size_t size)
{
  return size > 0 && data[0] == '#';
}

// 1 for a line of "=", 2 for a line of two or more "-", each followed only by spaces; else 0.
int isHeaderLine(const uint8_t *data, size_t size)
{
  if (size == 0 || (data[0] != '=' && data[0] != '-'))
    return 0;
  const uint8_t c = data[0];
  size_t i = 0;
  while (i < size && data[i] == c)
    ++i;
  // A single "-" is left to the other rules, while a single "=" is enough for an underline.
  if (c == '-' && i < 2)
    return 0;
  if (!restIsBlank(data, size, i))
    return 0;
  return c == '=' ? 1 : 2;
}

// Length of a block quote prefix: up to 3 spaces, ">", one optional space.
size_t prefixQuote(const uint8_t *data, size_t size)
{
  // Only one space after ">" belongs to the prefix. "  >  x" answers 4, and the space that remains
  // goes into the quoted text.
  size_t i = countLeadingSpaces(data, size, 3);
  if (i < size && data[i] == '>')
    return (i + 1 < size && data[i + 1] == ' ') ? i + 2 : i + 1;
  return 0;
}

// Takes exactly four spaces; deeper indentation stays in the code.
size_t prefixCode(const uint8_t *data, size_t size)
{
  return countLeadingSpaces(data, size, 4) == 4 ? 4 : 0;
}

// Length of an ordered item marker: up to 3 spaces, digits, ".", a space.
size_t prefixOli(const uint8_t *data, size_t size)
{
  // The digits are skipped and their value is not read, so it has no influence on the list. "12.
  // x" answers 4.
  size_t i = countLeadingSpaces(data, size, 3);
  if (i >= size || !std::isdigit(data[i]))
    return 0;
  while (i < size && std::isdigit(data[i]))
    ++i;
  if (i + 1 >= size || data[i] != '.' || data[i + 1] != ' ')
    return 0;
  return i + 2;
}

// Length of a bullet item marker: up to 3 spaces, "*", "+" or "-", a space.
size_t prefixUli(const uint8_t *data, size_t size)
{
  size_t i = countLeadingSpaces(data, size, 3);
  if (i + 1 >= size || (data[i] != '*' && data[i] != '+' && data[i] != '-') || data[i + 1] != ' ')
    return 0;
  return i + 2;
}

// What parseCodeFence learns about a fence line. The positions are offsets from the start of that
// line, and the info word is the half-open range from infoStart to infoEnd.
struct CodeFence {
  size_t indent = 0;
  uint8_t character = 0;
  size_t width = 0;
  size_t infoStart = 0;
  size_t infoEnd = 0;
  size_t lineEnd = 0; // after the line's "\n"
};

// A run of three or more equal fence characters somewhere in [from, to).
bool hasFenceRun(const uint8_t *data, size_t from, size_t to)
{
  for (size_t i = from; i + 2 < to; ++i) {
    if ((data[i] == '`' || data[i] == '~') && data[i + 1] == data[i] && data[i + 2] == data[i])
      return true;
  }
  return false;
}

// Recognises a fence line: up to 3 spaces, three or more backticks or "~", an optional info word.
// With `strict`, a line holding another run of three fence characters after the info word starts
// is not a fence (an inline "```code```").
bool parseCodeFence(const uint8_t *data, size_t size, CodeFence *fence, bool strict)
{
  size_t i = countLeadingSpaces(data, size, 3);
  if (i >= size || (data[i] != '`' && data[i] != '~'))
    return false;
  // The fields are filled while scanning, so after an answer of false they hold leftovers and must
  // not be used.
  fence->indent = i;
  fence->character = data[i];
  size_t n = 0;
  while (i < size && data[i] == fence->character) {
    ++i;
    ++n;
  }
  if (n < 3)
    return false;
  fence->width = n;
  while (i < size && data[i] == ' ')
    ++i;
  // The info word ends at the first space. What follows on the line is ignored, apart from the
  // strict test, which looks at the whole remainder.
  fence->infoStart = i;
  while (i < size && data[i] != ' ' && data[i] != '\n')
    ++i;
  fence->infoEnd = i;
  size_t end = i;
  while (end < size && data[end] != '\n')
    ++end;
  if (strict && hasFenceRun(data, fence->infoStart, end))
    return false;
  fence->lineEnd = end < size ? end + 1 : end;
  return true;
}

bool isCodeFence(const uint8_t *data, size_t size)
{
  CodeFence fence;
  return parseCodeFence(data, size, &fence, true);
}

/* ---------------------------------------------------------------------------------------------
 * First pass: reference and footnote definitions, tab expansion, line ends
 * ------------------------------------------------------------------------------------------- */

bool isLineEnd(uint8_t c)
{
  return c == '\n' || c == '\r';
}

// Spaces and tabs; the first pass sees tabs before they are expanded.
bool isBlank(uint8_t c)
{
  return c == ' ' || c == '\t';
}

// Position after the line end at `i` ("\r\n", "\n" or "\r"); `i` when there is none.
size_t skipLineEnd(const uint8_t *data, size_t size, size_t i)
{
  // For "\r\n" this steps onto the "\n" and the last test steps over it, so the pair counts once.
  // "\n\r" is two line ends.
  if (i < size && data[i] == '\r')
    ++i;
  else if (i < size && data[i] == '\n')
    return i + 1;
  if (i < size && data[i] == '\n' && i > 0 && data[i - 1] == '\r')
    ++i;
  return i;
}

size_t findLineEnd(const uint8_t *data, size_t size, size_t i)
{
  while (i < size && !isLineEnd(data[i]))
    ++i;
  return i;
}

// Copies a line, expanding tabs to the next multiple of 4 columns. Columns count characters, so
// UTF-8 continuation bytes take none.
void expandTabs(hoedown_buffer *ob, const uint8_t *line, size_t size)
{
  // Columns count from the start of the range given, not of the source line. "ab\tc" is at column
  // 2 when the tab comes, so two spaces follow.
  size_t i = 0;
  size_t column = 0;
  while (i < size) {
    const size_t org = i;
    while (i < size && line[i] != '\t') {
      if ((line[i] & 0xC0) != 0x80)
        ++column;
      ++i;
    }
    if (i > org)
      hoedown_buffer_put(ob, line + org, i - org);
    if (i >= size)
      break;
    // The test comes after the first space, so a tab already on a multiple of 4 still adds four.
    do {
      hoedown_buffer_putc(ob, ' ');
      ++column;
    } while (column % 4);
    ++i;
  }
}

// A line that starts, after up to 3 spaces, with three or more backticks or "~".
bool opensOrClosesFence(const uint8_t *data, size_t size)
{
  // Does not tell opening from closing: the first pass and parseListItem flip a flag at such a
  // line. The info word plays no part here, unlike in parseCodeFence.
  size_t i = countLeadingSpaces(data, size, 3);
  if (i + 2 >= size || (data[i] != '`' && data[i] != '~'))
    return false;
  return data[i + 1] == data[i] && data[i + 2] == data[i];
}

// A footnote definition at the start of `data`; on success stores it and answers the position
// after it. The definition ends after its last line, so a blank line that follows it still
// separates the text around it.
size_t takeFootnoteDefinition(const uint8_t *data, size_t size, hoedown_footnote_list *found)
{
  size_t i = countLeadingSpaces(data, size, 3);
  if (i + 1 >= size || data[i] != '[' || data[i + 1] != '^')
    return 0;
  i += 2;
  const size_t labelStart = i;
  // The label has to close on its own line, and the ":" has to follow "]" directly.
  while (i < size && data[i] != ']' && !isLineEnd(data[i]))
    ++i;
  if (i + 1 >= size || data[i] != ']' || data[i + 1] != ':')
    return 0;
  const size_t labelEnd = i;
  i += 2;

  // The text is accepted as a definition from here on. All refusals come earlier, so there is no
  // path on which this buffer would have to be released.
  hoedown_buffer *contents = hoedown_buffer_new(kSpanBufferUnit);
  const size_t contentStart = i;
  size_t definitionEnd = i;
  bool sawEmpty = false;
  while (i < size) {
    const size_t lineEnd = findLineEnd(data, size, i);
    const size_t next = skipLineEnd(data, size, lineEnd);
    if (restIsBlank(data, lineEnd, i)) {
      // Only spaces: skipped, but remembered for the next indented line.
      sawEmpty = true;
      // `definitionEnd` does not move here, which leaves trailing blank lines to the main text.
      i = next;
      continue;
    }
    // At most four spaces come off, so code inside a footnote needs eight. A line without
    // indentation ends the definition; a tab counts as indentation only directly after the colon.
    size_t indent = countLeadingSpaces(data + i, lineEnd - i, 4);
    if (indent == 0) {
      if (i == contentStart && i < lineEnd && data[i] == '\t')
        indent = 1;
      else
        break;
    }
    // Several blank lines shrink to one. "[^1]: a", a blank line and "  b" are stored as
    // "a\n\nb\n", which hoedown_parse_block later sees as two paragraphs.
    if (sawEmpty)
      hoedown_buffer_putc(contents, '\n');
    sawEmpty = false;
    expandTabs(contents, data + i + indent, lineEnd - i - indent);
    hoedown_buffer_putc(contents, '\n');
    i = next;
    definitionEnd = next;
  }

  auto *ref = new hoedown_footnote_ref;
  ref->id = hoedown_hash_label(data + labelStart, labelEnd - labelStart);
  ref->label = copyToBuffer(data + labelStart, labelEnd - labelStart, kSpanBufferUnit);
  ref->contents = contents;
  // Appended in order of definition, and lookups start at the head, so the first footnote of a
  // label wins. Link references work the other way round.
  hoedown_add_footnote(found, ref);
  return definitionEnd;
}

// A link reference definition at the start of `data`; on success stores it at the head of its
// bucket (so a later definition of a label hides an earlier one) and answers the position after
// it.
size_t takeLinkReference(const uint8_t *data, size_t size, hoedown_document *doc)
{
  size_t i = countLeadingSpaces(data, size, 3);
  if (i >= size || data[i] != '[')
    return 0;
  ++i;
  const size_t labelStart = i;
  while (i < size && data[i] != ']' && !isLineEnd(data[i]))
    ++i;
  if (i + 1 >= size || data[i] != ']' || data[i + 1] != ':')
    return 0;
  const size_t labelEnd = i;
  i += 2;

  while (i < size && isBlank(data[i]))
    ++i;
  // The destination may stand on the next line. One line end is skipped, so a blank line after the
  // label leaves the link empty and the definition is refused below.
  if (i < size && isLineEnd(data[i]))
    i = skipLineEnd(data, size, i);
  while (i < size && isBlank(data[i]))
    ++i;
  if (i >= size)
    return 0;

  // The brackets of "<address>" are not part of the link; the closing one comes off after the
  // scan, since it stops only at blanks and line ends.
  if (data[i] == '<')
    ++i;
  const size_t linkStart = i;
  while (i < size && !isBlank(data[i]) && !isLineEnd(data[i]))
    ++i;
  size_t linkEnd = i;
  if (linkEnd > linkStart && data[linkEnd - 1] == '>')
    --linkEnd;
  if (linkEnd == linkStart)
    return 0;

  while (i < size && isBlank(data[i]))
    ++i;
  // With the rest of the line blank, the definition is already complete and ends after this line;
  // a title below can only extend it.
  const bool atLineEnd = i >= size || isLineEnd(data[i]);
  size_t definitionEnd = atLineEnd ? skipLineEnd(data, size, i) : i;
  size_t titleStart = 0;
  size_t titleEnd = 0;

  auto isTitleOpener = [](uint8_t c) { return c == '"' || c == '\'' || c == '('; };
  auto isTitleCloser = [](uint8_t c) { return c == '"' || c == '\'' || c == ')'; };
  // A title runs from its opener to the last quote or ")" of its line, trailing spaces ignored.
  auto readTitle = [&](size_t from) -> bool {
    if (from >= size || !isTitleOpener(data[from]))
      return false;
    const size_t lineEnd = findLineEnd(data, size, from);
    size_t last = lineEnd;
    // The bound keeps the opener from serving as its own closer, so a lone quote is no title.
    // Since the last closer counts, inner quotes survive: "My "big" day" gives My "big" day.
    while (last > from + 1 && isBlank(data[last - 1]))
      --last;
    if (last <= from + 1 || !isTitleCloser(data[last - 1]))
      return false;
    titleStart = from + 1;
    titleEnd = last - 1;
    definitionEnd = skipLineEnd(data, size, lineEnd);
    return true;
  };

  // Something after the link on the same line must be a title, or the whole line is ordinary text.
  if (!atLineEnd) {
    if (!readTitle(i))
      return 0;
  } else {
    // A title on the following line is optional. If none is found, `definitionEnd` keeps its value
    // and that line is parsed as text, which is why the answer of readTitle is not looked at.
    size_t j = definitionEnd;
    while (j < size && isBlank(data[j]))
      ++j;
    readTitle(j);
  }

  auto *ref = new hoedown_link_ref;
  ref->id = hoedown_hash_label(data + labelStart, labelEnd - labelStart);
  ref->label = copyToBuffer(data + labelStart, labelEnd - labelStart, kSpanBufferUnit);
  ref->link = copyToBuffer(data + linkStart, linkEnd - linkStart, kSpanBufferUnit);
  if (titleEnd > titleStart)
    ref->title = copyToBuffer(data + titleStart, titleEnd - titleStart, kSpanBufferUnit);
  // A reference to the bucket, so that assigning to it changes the table itself.
  hoedown_link_ref *&bucket = doc->refs[ref->id % kRefTableSize];
  ref->next = bucket;
  bucket = ref;
  doc->longest_ref_label = std::max(doc->longest_ref_label, labelEnd - labelStart);
  return definitionEnd;
}

/* ---------------------------------------------------------------------------------------------
 * Blocks
 * ------------------------------------------------------------------------------------------- */

size_t parseAtxHeader(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  // "## Title ##" gives level 2 and the text "Title". The level stops at 6; a seventh "#" becomes
  // part of the text.
  int level = 0;
  while (static_cast<size_t>(level) < size && level < 6 && data[level] == '#')
    ++level;
  size_t i = static_cast<size_t>(level);
  while (i < size && data[i] == ' ')
    ++i;
  size_t end = i;
  while (end < size && data[end] != '\n')
    ++end;
  // Fixed before `end` moves back over closing marks, so the whole line is consumed whatever is
  // trimmed.
  const size_t skip = end < size ? end + 1 : end;
  while (end > i && data[end - 1] == '#')
    --end;
  while (end > i && data[end - 1] == ' ')
    --end;
  // A header without text produces no output, though its line is used up.
  if (end > i && doc->md.header) {
    WorkBuffer work(doc, BUFFER_SPAN);
    hoedown_parse_inline(work, doc, data + i, end - i);
    doc->md.header(ob, work, level, &doc->data);
  }
  return skip;
}

size_t parseHrule(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (doc->md.hrule)
    doc->md.hrule(ob, &doc->data);
  return lineLength(data, size);
}

size_t parseFencedCode(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  CodeFence fence;
  if (!parseCodeFence(data, size, &fence, true))
    return 0;

  const size_t textStart = fence.lineEnd;
  // These values stand for a fence that is not closed: the code then runs to the end of the text
  // at hand.
  size_t textEnd = size;
  size_t skip = size;
  for (size_t beg = textStart; beg < size;) {
    const size_t len = lineLength(data + beg, size - beg);
    // The closing line: the same indentation, fence character and run length, then only spaces.
    size_t i = countLeadingSpaces(data + beg, len, 3);
    if (i == fence.indent) {
      size_t n = 0;
      while (i < len && data[beg + i] == fence.character) {
        ++i;
        ++n;
      }
      if (n == fence.width && restIsBlank(data + beg, len, i)) {
        textEnd = beg;
        skip = beg + len;
        break;
      }
    }
    beg += len;
  }

  if (doc->md.blockcode) {
    // Both views point straight into the parsed text, so the callback has to copy what it wants to
    // keep. An empty body or info word is handed over as null.
    const hoedown_buffer text = hoedown_buffer_view(data + textStart, textEnd - textStart);
    const hoedown_buffer lang = hoedown_buffer_view(data + fence.infoStart, fence.infoEnd - fence.infoStart);
    doc->md.blockcode(ob, text.size ? &text : nullptr, lang.size ? &lang : nullptr, &doc->data);
  }
  return skip;
}

size_t parseBlockquote(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  // Gathers the quote's lines without their ">" prefix. Parsing this copy as blocks again is what
  // makes "> > x" a quote inside a quote.
  WorkBuffer raw(doc, BUFFER_BLOCK);
  size_t beg = 0;
  while (beg < size) {
    const size_t end = beg + lineLength(data + beg, size - beg);
    const size_t pre = prefixQuote(data + beg, end - beg);
    size_t from = beg;
    // A line without ">" still belongs to the quote as long as it is not empty. An empty one ends
    // the quote unless another empty or quoted line follows, so "> a", "b", a blank line and "> c"
    // form one quote.
    if (pre) {
      from += pre;
    } else if (isEmpty(data + beg, end - beg)
               && (end >= size || (!prefixQuote(data + end, size - end) && !isEmpty(data + end, size - end)))) {
      break;
    }
    hoedown_buffer_put(raw, data + from, end - from);
    beg = end;
  }
  WorkBuffer content(doc, BUFFER_BLOCK);
  hoedown_parse_block(content, doc, raw->data, raw->size);
  if (doc->md.blockquote)
    doc->md.blockquote(ob, content, &doc->data);
  return beg;
}

size_t parseBlockcode(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  WorkBuffer work(doc, BUFFER_BLOCK);
  size_t beg = 0;
  while (beg < size) {
    const size_t end = beg + lineLength(data + beg, size - beg);
    const size_t pre = prefixCode(data + beg, end - beg);
    if (!pre && !isEmpty(data + beg, end - beg))
      break;
    // A line with nothing beyond its indentation is stored as a bare "\n", so stray spaces do not
    // show up in the code.
    if (isEmpty(data + beg + pre, end - beg - pre))
      hoedown_buffer_putc(work, '\n');
    else
      hoedown_buffer_put(work, data + beg + pre, end - beg - pre);
    beg = end;
  }
  // Blank lines at the end are consumed but not rendered; the code is closed with exactly one
  // "\n".
  while (work->size && work->data[work->size - 1] == '\n')
    --work->size;
  hoedown_buffer_putc(work, '\n');
  if (doc->md.blockcode)
    doc->md.blockcode(ob, work, nullptr, &doc->data);
  return beg;
}

size_t trimTrailingLineEnds(const uint8_t *data, size_t size)
{
  while (size && data[size - 1] == '\n')
    --size;
  return size;
}

void renderParagraph(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  // Without a callback the text is not even parsed for spans, so it leaves no trace in the output.
  if (!doc->md.paragraph)
    return;
  WorkBuffer work(doc, BUFFER_SPAN);
  hoedown_parse_inline(work, doc, data, size);
  doc->md.paragraph(ob, work, &doc->data);
}

size_t parseParagraph(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  const bool fenced = doc->ext_flags & HOEDOWN_EXT_FENCED_CODE;
  size_t i = 0;
  size_t end = 0;
  int level = 0;
  while (i < size) {
    end = i + lineLength(data + i, size - i);
    // The first line always belongs to the paragraph: the block rules already passed it by.
    if (i > 0) {
      const uint8_t *line = data + i;
      const size_t rest = size - i;
      if (isEmpty(line, rest))
        break;
      // Comes before the rule test because "---" satisfies both: under paragraph text it makes a
      // header, on its own it is a rule.
      if ((level = isHeaderLine(line, end - i)) != 0)
        break;
      if (isAtxHeader(line, rest) || isHrule(line, rest) || prefixQuote(line, rest))
        break;
      // Only an unindented marker interrupts a paragraph, and below only a one-digit number does,
      // so a wrapped line starting with "1984. " stays prose.
      if (rest > 1 && (line[0] == '*' || line[0] == '+' || line[0] == '-') && line[1] == ' ')
        break;
      if (rest > 2 && std::isdigit(line[0]) && line[1] == '.' && line[2] == ' ')
        break;
      if (fenced && isCodeFence(line, rest))
        break;
    }
    i = end;
  }

  // `i` is now the start of the line that stopped the paragraph. When that line is an underline,
  // `end` lies behind it, hence the two different answers below.
  const size_t contentSize = trimTrailingLineEnds(data, i);
  if (!level) {
    renderParagraph(ob, doc, data, contentSize);
    return i;
  }

  // An underline turns the paragraph's last line into a header; the lines before it stay a
  // paragraph.
  size_t lastLineStart = contentSize;
  // For "a\nb\n---\n" the content is 3 bytes long and its last line starts at 2, so "a" becomes a
  // paragraph and "b" a level 2 header; the answer is 8.
  while (lastLineStart > 0 && data[lastLineStart - 1] != '\n')
    --lastLineStart;
  const size_t before = trimTrailingLineEnds(data, lastLineStart);
  if (before > 0)
    renderParagraph(ob, doc, data, before);
  if (doc->md.header) {
    WorkBuffer work(doc, BUFFER_SPAN);
    hoedown_parse_inline(work, doc, data + lastLineStart, contentSize - lastLineStart);
    doc->md.header(ob, work, level, &doc->data);
  }
  return end;
}

/* Lists */

size_t parseListItem(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, unsigned *flags)
{
  // `flags` belongs to the whole list and is carried from item to item: once an empty line has set
  // the block flag, later items are rendered as blocks as well.
  const size_t itemIndent = countLeadingSpaces(data, size, 3);
  size_t beg = prefixUli(data, size);
  if (!beg)
    beg = prefixOli(data, size);
  if (!beg)
    return 0;

  const bool fenced = doc->ext_flags & HOEDOWN_EXT_FENCED_CODE;
  WorkBuffer work(doc, BUFFER_SPAN);
  WorkBuffer inter(doc, BUFFER_SPAN);

  size_t end = beg + lineLength(data + beg, size - beg);
  // Stores at least the line end, so `work` is not empty when a nested marker turns up and 0 can
  // stand for "no sublist" below.
  hoedown_buffer_put(work, data + beg, end - beg);
  beg = end;

  bool inEmpty = false;
  bool inFence = false;
  size_t sublist = 0;
  while (beg < size) {
    end = beg + lineLength(data + beg, size - beg);
    if (isEmpty(data + beg, end - beg)) {
      // Whether the gap belongs to this item depends on the next line with text, so it is noted
      // here and written later.
      inEmpty = true;
      beg = end;
      continue;
    }

    // One level of up to four spaces comes off. Deeper lines keep the rest, which the recursive
    // parse uses for its own nesting.
    const size_t indent = countLeadingSpaces(data + beg, end - beg, 4);
    const uint8_t *line = data + beg + indent;
    const size_t lineSize = end - beg - indent;

    if (fenced && opensOrClosesFence(line, lineSize))
      inFence = !inFence;

    // Inside a fence the text is code: "- x" there starts no item and unindented lines do not end
    // the list.
    if (!inFence) {
      const bool nextUli = prefixUli(line, lineSize) != 0;
      const bool nextOli = prefixOli(line, lineSize) != 0;
      if (inEmpty && (nextUli || nextOli))
        *flags |= HOEDOWN_LI_BLOCK;

      if (nextUli || nextOli) {
        // A marker no deeper than this item's own is a sibling. Breaking here leaves `beg` at its
        // line, where parseList starts the next item. The block flag was set beforehand, so a gap
        // between two items affects the earlier one too.
        if (indent <= itemIndent) {
          // A marker of the other kind after an empty line starts a different list.
          const bool ordered = *flags & HOEDOWN_LIST_ORDERED;
          if (inEmpty && ((ordered && nextUli) || (!ordered && nextOli)))
            *flags |= HOEDOWN_LI_END;
          break;
        }
        // Only the first nested marker is remembered; the items after it are part of the same
        // tail.
        if (!sublist)
          sublist = work->size;
      } else if (inEmpty && indent == 0) {
        *flags |= HOEDOWN_LI_END;
        // Unindented text ends the list only after an empty line. Directly below the item it
        // continues the item's text.
        break;
      } else if (isHrule(line, lineSize)) {
        *flags |= HOEDOWN_LI_END;
        break;
      } else if (inEmpty) {
        // However many empty lines there were, one is enough to separate the paragraphs when
        // `work` is parsed.
        hoedown_buffer_putc(work, '\n');
        *flags |= HOEDOWN_LI_BLOCK;
      }
    } else if (inEmpty) {
      hoedown_buffer_putc(work, '\n');
    }

    inEmpty = false;
    hoedown_buffer_put(work, line, lineSize);
    beg = end;
  }

  if (*flags & HOEDOWN_LI_BLOCK) {
    // Parsing in two parts makes the nested marker the first thing on its text, so it is seen as a
    // list. In one piece, "10. x" after a text line would be swallowed by the paragraph.
    if (sublist && sublist < work->size) {
      hoedown_parse_block(inter, doc, work->data, sublist);
      hoedown_parse_block(inter, doc, work->data + sublist, work->size - sublist);
    } else {
      hoedown_parse_block(inter, doc, work->data, work->size);
    }
  } else {
    if (sublist && sublist < work->size) {
      // An item without gaps is rendered as spans, with no paragraph around its text; the nested
      // list still needs the block parser.
      hoedown_parse_inline(inter, doc, work->data, trimTrailingLineEnds(work->data, sublist));
      hoedown_parse_block(inter, doc, work->data + sublist, work->size - sublist);
    } else {
      hoedown_parse_inline(inter, doc, work->data, trimTrailingLineEnds(work->data, work->size));
    }
  }

  if (doc->md.listitem)
    doc->md.listitem(ob, inter, *flags, &doc->data);
  return beg;
}

size_t parseList(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, unsigned flags)
{
  WorkBuffer work(doc, BUFFER_BLOCK);
  size_t i = 0;
  while (i < size) {
    // Each item takes over the flags left by the one before. The list ends when no marker stands
    // at the position or an item has set the end flag; that last item is still counted in `i`.
    const size_t j = parseListItem(work, doc, data + i, size - i, &flags);
    i += j;
    if (!j || (flags & HOEDOWN_LI_END))
      break;
  }
  if (doc->md.list)
    doc->md.list(ob, work, flags, &doc->data);
  return i;
}

/* Tables */

struct TableShape {
  size_t columns = 0;
  // One flag word per column, indexed without a further check, so parseTable refuses a header with
  // more than 64 columns before this is filled.
  unsigned align[64] = {};
};

// Column count of the first line: the "|" characters less a leading and a trailing one, plus one.
size_t countColumns(const uint8_t *data, size_t size)
{
  size_t pipes = 0;
  for (size_t i = 0; i < size; ++i)
    pipes += data[i] == '|';
  if (!pipes)
    return 0;
  // "| a | b |" has three bars, loses two and answers 2; "a | b" has one, loses none and answers 2
  // as well.
  size_t first = countLeadingSpaces(data, size, size);
  if (first < size && data[first] == '|')
    --pipes;
  size_t last = size;
  while (last > first && (data[last - 1] == ' ' || data[last - 1] == '\t'))
    --last;
  // The extra 1 keeps a lone "|" from being taken off twice.
  if (last > first + 1 && data[last - 1] == '|')
    --pipes;
  return pipes + 1;
}

// The alignment row; fills one flag word per column and answers false when the line is none.
bool parseAlignmentRow(const uint8_t *data, size_t size, size_t columns, unsigned *align)
{
  size_t i = countLeadingSpaces(data, size, size);
  if (i < size && data[i] == '|')
    ++i;
  for (size_t col = 0; col < columns; ++col) {
    while (i < size && data[i] == ' ')
      ++i;
    // Colons count towards the three marks a column needs: ":-:" is enough, "--" is not. A colon
    // on both sides sets both flags.
    size_t marks = 0;
    unsigned flags = 0;
    if (i < size && data[i] == ':') {
      flags |= HOEDOWN_TABLE_ALIGN_LEFT;
      ++i;
      ++marks;
    }
    while (i < size && data[i] == '-') {
      ++i;
      ++marks;
    }
    if (i < size && data[i] == ':') {
      flags |= HOEDOWN_TABLE_ALIGN_RIGHT;
      ++i;
      ++marks;
    }
    while (i < size && data[i] == ' ')
      ++i;
    if (marks < 3)
      return false;
    // "|:--|--:|" with two columns gives left, then right. Either separator is accepted, and the
    // bar that closes the row is skipped in the same way.
    if (i < size && (data[i] == '|' || data[i] == '+')) {
      ++i;
    } else if (i < size && data[i] != '\n') {
      return false;
    } else if (col + 1 < columns) {
      return false; // the row ended before every column had its dashes
    }
    align[col] = flags;
  }
  return true;
}

void parseTableRow(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size, const TableShape &shape,
                   unsigned headerFlag)
{
  // Cells are useless without a row and the other way round, so one missing callback drops the
  // whole row.
  if (!doc->md.table_cell || !doc->md.table_row)
    return;
  WorkBuffer row(doc, BUFFER_SPAN);
  size_t i = countLeadingSpaces(data, size, size);
  if (i < size && data[i] == '|')
    ++i;

  size_t col = 0;
  for (; col < shape.columns && i < size; ++col) {
    // The cell runs to the next "|" that is not escaped, in a code span or in a link.
    const size_t rel = i > 0 ? hoedown_find_emph_char(data + i - 1, size - i + 1, '|') : hoedown_find_emph_char(data, size, '|');
    // The search starts one byte before the cell when there is one, and offsets count from there.
    // An empty cell, whose bar stands right at `i`, thus gives 1 and is not confused with 0, which
    // means no bar and lets the cell run to the end.
    const size_t cellEnd = rel ? i - (i > 0 ? 1 : 0) + rel : size;
    size_t from = i;
    size_t to = cellEnd;
    while (from < to && (data[from] == ' ' || data[from] == '\n'))
      ++from;
    while (to > from && (data[to - 1] == ' ' || data[to - 1] == '\n'))
      --to;
    WorkBuffer cell(doc, BUFFER_SPAN);
    hoedown_parse_inline(cell, doc, data + from, to - from);
    doc->md.table_cell(row, cell, shape.align[col] | headerFlag, &doc->data);
    i = cellEnd + 1;
  }
  // Short rows are filled with empty cells to the header's column count; surplus cells were
  // already left out by the loop above.
  for (; col < shape.columns; ++col) {
    const hoedown_buffer empty = hoedown_buffer_view(nullptr, 0);
    doc->md.table_cell(row, &empty, shape.align[col] | headerFlag, &doc->data);
  }
  doc->md.table_row(ob, row, &doc->data);
}

size_t parseTable(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  const size_t headerEnd = lineLength(data, size);
  // Needs a bar in the first line and a second line below it. The refusals in this method come
  // before any rendering, so the next block rule can still try the same text.
  if (headerEnd >= size || !std::memchr(data, '|', headerEnd))
    return 0;
  TableShape shape;
  shape.columns = countColumns(data, trimTrailingLineEnds(data, headerEnd));
  // More columns than anybody writes by hand; such a line is text.
  if (shape.columns == 0 || shape.columns > std::size(shape.align))
    return 0;
  const size_t alignEnd = headerEnd + lineLength(data + headerEnd, size - headerEnd);
  if (!parseAlignmentRow(data + headerEnd, alignEnd - headerEnd, shape.columns, shape.align))
    return 0;

  // Header and body are rendered apart and joined only at the end, because the renderer wraps each
  // in its own callback.
  WorkBuffer header(doc, BUFFER_BLOCK);
  parseTableRow(header, doc, data, trimTrailingLineEnds(data, headerEnd), shape, HOEDOWN_TABLE_HEADER);

  WorkBuffer body(doc, BUFFER_BLOCK);
  size_t i = alignEnd;
  while (i < size) {
    const size_t len = lineLength(data + i, size - i);
    // The first line without a bar ends the table and is left for the next rule.
    if (!std::memchr(data + i, '|', len))
      break;
    parseTableRow(body, doc, data + i, trimTrailingLineEnds(data + i, len), shape, 0);
    i += len;
  }

  WorkBuffer table(doc, BUFFER_BLOCK);
  if (doc->md.table_header)
    doc->md.table_header(table, header, &doc->data);
  if (doc->md.table_body)
    doc->md.table_body(table, body, &doc->data);
  if (doc->md.table)
    doc->md.table(ob, table, &doc->data);
  return i;
}

/* HTML blocks */

constexpr const char *kBlockTags[] = {
  "p",  "h1", "h2",   "h3",  "h4",       "h5",  "h6",       "div",    "del",   "form", "table", "figure",
  "pre", "fieldset", "noscript", "script", "style", "dl", "ol", "ul", "math", "ins", "iframe", "blockquote",
};

// `word` must be in lower case, as only the text is folded.
bool equalsIgnoringCase(const uint8_t *data, size_t size, const char *word)
{
  const size_t len = std::strlen(word);
  if (size != len)
    return false;
  for (size_t i = 0; i < len; ++i) {
    if (lowerAscii(data[i]) != static_cast<uint8_t>(word[i]))
      return false;
  }
  return true;
}

// Answers the table's own lower-case string, so later code can use plain strcmp even when the
// document wrote the tag in capitals.
const char *findBlockTag(const uint8_t *data, size_t size)
{
  for (const char *tag : kBlockTags) {
    if (equalsIgnoringCase(data, size, tag))
      return tag;
  }
  return nullptr;
}

// A closing tag "</tag>" at `i`, followed only by spaces to the line end.
bool isClosingTagAt(const uint8_t *data, size_t size, size_t i, const char *tag)
{
  // The 3 stands for "<", "/" and ">": "</div>" takes 3 + 3 bytes. The length test comes first and
  // keeps the reads below within the text.
  const size_t len = std::strlen(tag);
  if (i + len + 3 > size || data[i] != '<' || data[i + 1] != '/')
    return false;
  if (!equalsIgnoringCase(data + i + 2, len, tag) || data[i + 2 + len] != '>')
    return false;
  return restIsBlank(data, size, i + len + 3);
}

// Where the line with the closing tag begins and ends, as offsets from the start of the block.
struct ClosingTag {
  size_t lineStart = 0;
  size_t lineEnd = 0; // after its "\n"
};

// Finds the end of a block of a known tag: first a closing tag that ends an unindented line
// (any line on the first) and is followed by an empty line or the end of the text; then, except
// for "ins" and "del", the first closing tag anywhere.
bool findHtmlBlockEnd(const uint8_t *data, size_t size, const char *tag, ClosingTag *found)
{
  // The strict first pass copes with nesting: for "<div>", "<div>", "</div>", "</div>" on four
  // lines, the first closing tag has text below it and is passed over, so the outer one is found.
  // The second pass settles for the first closing tag with a blank rest of line.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && (std::strcmp(tag, "ins") == 0 || std::strcmp(tag, "del") == 0))
      return false;
    size_t lineStart = 0;
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        lineStart = i + 1;
        continue;
      }
      if (data[i] != '<' || !isClosingTagAt(data, size, i, tag))
        continue;
      const size_t lineEnd = i + lineLength(data + i, size - i);
      if (pass == 0) {
        if (lineStart > 0 && data[lineStart] == ' ')
          continue;
        if (lineEnd < size && !isEmpty(data + lineEnd, size - lineEnd))
          continue;
      }
      found->lineStart = lineStart;
      found->lineEnd = lineEnd;
      return true;
    }
  }
  return false;
}

void renderBlockHtml(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (!doc->md.blockhtml)
    return;
  const hoedown_buffer text = hoedown_buffer_view(data, size);
  doc->md.blockhtml(ob, &text, &doc->data);
}

size_t parseHtmlBlock(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (size < 2 || data[0] != '<')
    return 0;

  const size_t firstLine = lineLength(data, size);
  size_t i = 1;
  while (i < size && data[i] != '>' && data[i] != ' ' && data[i] != '\n')
    ++i;
  const char *tag = findBlockTag(data + 1, i - 1);

  // Stays 0 when the first line has no ">", that is, when the tag is not closed on it.
  size_t openingEnd = 0;
  for (size_t k = 0; k < firstLine; ++k) {
    if (data[k] == '>') {
      openingEnd = k + 1;
      break;
    }
  }

  if (!tag) {
    // A comment alone on its line(s).
    if (size > 4 && data[1] == '!' && data[2] == '-' && data[3] == '-') {
      for (size_t k = 4; k + 2 < size; ++k) {
        if (data[k] == '-' && data[k + 1] == '-' && data[k + 2] == '>') {
          // Text after "-->" on the same line means the comment is part of running text, so it is
          // no block of its own.
          if (!restIsBlank(data, size, k + 3))
            break;
          const size_t end = k + 3 + lineLength(data + k + 3, size - k - 3);
          renderBlockHtml(ob, doc, data, end);
          return end;
        }
      }
    }
    // A rule "<hr ...>" alone on its line.
    if (size > 3 && lowerAscii(data[1]) == 'h' && lowerAscii(data[2]) == 'r'
        && (data[3] == ' ' || data[3] == '/' || data[3] == '>')) {
      size_t last = trimTrailingLineEnds(data, firstLine);
      while (last > 0 && data[last - 1] == ' ')
        --last;
      if (last > 0 && data[last - 1] == '>') {
        renderBlockHtml(ob, doc, data, firstLine);
        return firstLine;
      }
    }
    // Any other tag alone on its line is copied as it stands.
    if (openingEnd && restIsBlank(data, size, openingEnd)) {
      hoedown_buffer_put(ob, data, firstLine);
      return firstLine;
    }
    return 0;
  }

  ClosingTag closing;
  if (!findHtmlBlockEnd(data, size, tag, &closing)) {
    // A known tag without an end costs only its opening tag, copied as it stands; parsing resumes
    // right behind it, possibly in the middle of the line.
    if (!openingEnd)
      return 0;
    hoedown_buffer_put(ob, data, openingEnd);
    return openingEnd;
  }

  // In these three an empty line is content, so their text is not searched for Markdown.
  const bool verbatim = std::strcmp(tag, "script") == 0 || std::strcmp(tag, "pre") == 0 || std::strcmp(tag, "style") == 0;
  if (!verbatim) {
    // An empty line inside the block switches to Markdown until the closing tag's line.
    for (size_t line = firstLine; line < closing.lineStart;) {
      const size_t len = lineLength(data + line, closing.lineStart - line);
      if (isEmpty(data + line, len)) {
        const size_t markdownStart = line + len;
        // "<div>", a blank line, "*a*" and "</div>" come out as the raw first two lines, the
        // parsed "*a*" and the raw closing line.
        hoedown_buffer_put(ob, data, markdownStart);
        hoedown_parse_block(ob, doc, data + markdownStart, closing.lineStart - markdownStart);
        hoedown_buffer_put(ob, data + closing.lineStart, closing.lineEnd - closing.lineStart);
        return closing.lineEnd;
      }
      line += len;
    }
  }
  renderBlockHtml(ob, doc, data, closing.lineEnd);
  return closing.lineEnd;
}

} // namespace

/* ---------------------------------------------------------------------------------------------
 * Shared internals
 * ------------------------------------------------------------------------------------------- */

WorkBuffer::WorkBuffer(hoedown_document *doc, hoedown_buffer_kind kind) : m_doc(doc), m_kind(kind)
{
  // `size` counts the buffers in use; slots above it keep earlier buffers with their memory, so
  // entering a block again needs no new allocation. Setting the size to 0 is needed because the
  // old content is still there.
  hoedown_stack &pool = doc->work_bufs[kind];
  if (pool.size < pool.asize && pool.item[pool.size]) {
    m_buffer = static_cast<hoedown_buffer *>(pool.item[pool.size++]);
    m_buffer->size = 0;
  } else {
    m_buffer = hoedown_buffer_new(kind == BUFFER_BLOCK ? kBlockBufferUnit : kSpanBufferUnit);
    hoedown_stack_push(&pool, m_buffer);
  }
}

// Lowers the count and keeps the buffer in its slot for the next user. It gives back the topmost
// slot without checking whose it is, so work buffers of one kind have to end in reverse order, as
// local variables do.
WorkBuffer::~WorkBuffer()
{
  m_doc->work_bufs[m_kind].size--;
}

bool hoedown_nesting_exceeded(const hoedown_document *doc)
{
  // The buffers in use serve as a measure of nesting, since each open quote, list or item holds
  // some. Together with the depth count this bounds the recursion on deeply nested input.
  const size_t inUse = doc->work_bufs[BUFFER_BLOCK].size + doc->work_bufs[BUFFER_SPAN].size;
  return inUse > doc->max_nesting || doc->depth >= HOEDOWN_MAX_DEPTH;
}

void hoedown_write_text(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (!size)
    return;
  // With a callback the renderer decides how the text is written; otherwise the bytes are copied
  // as they are.
  if (doc->md.normal_text) {
    const hoedown_buffer text = hoedown_buffer_view(data, size);
    doc->md.normal_text(ob, &text, &doc->data);
  } else {
    hoedown_buffer_put(ob, data, size);
  }
}

unsigned hoedown_hash_label(const uint8_t *data, size_t size)
{
  // Starts at 0 and may wrap, which is well defined for unsigned values. "ab" gives 97 * 65599 +
  // 98 = 6363201, and so does "AB". The folding must stay the same as in hoedown_labels_equal, or
  // equal labels would land in different buckets.
  unsigned hash = 0;
  for (size_t i = 0; i < size; ++i)
    hash = labelByte(data[i]) + hash * 65599u;
  return hash;
}

bool hoedown_labels_equal(const hoedown_buffer *label, const uint8_t *data, size_t size)
{
  if (!label || label->size != size)
    return false;
  for (size_t i = 0; i < size; ++i) {
    if (labelByte(label->data[i]) != labelByte(data[i]))
      return false;
  }
  return true;
}

hoedown_link_ref *hoedown_find_link_ref(hoedown_document *doc, const uint8_t *label, size_t size)
{
  // Labels match only at equal length: a longer text than any label needs no hashing (bracketed
  // text that is no link can be long, and is asked about once per opening bracket).
  if (size > doc->longest_ref_label)
    return nullptr;
  const unsigned hash = hoedown_hash_label(label, size);
  // New definitions are put at the head of a bucket, so the most recent one of a label is met
  // first.
  for (hoedown_link_ref *ref = doc->refs[hash % kRefTableSize]; ref; ref = ref->next) {
    // Two labels can share a hash; the text decides.
    if (ref->id == hash && hoedown_labels_equal(ref->label, label, size))
      return ref;
  }
  return nullptr;
}

hoedown_footnote_ref *hoedown_find_footnote_ref(hoedown_footnote_list *list, const uint8_t *label, size_t size)
{
  const unsigned hash = hoedown_hash_label(label, size);
  // A plain walk from the head, so the cost grows with the number of footnotes in the list.
  for (hoedown_footnote_item *item = list->head; item; item = item->next) {
    if (item->ref->id == hash && hoedown_labels_equal(item->ref->label, label, size))
      return item->ref;
  }
  return nullptr;
}

void hoedown_add_footnote(hoedown_footnote_list *list, hoedown_footnote_ref *ref)
{
  // The list owns this item but not necessarily the footnote, which may be in two lists at once;
  // freeFootnoteList is told which case applies.
  auto *item = new hoedown_footnote_item;
  item->ref = ref;
  if (list->tail)
    list->tail->next = item;
  else
    list->head = item;
  list->tail = item;
  ++list->count;
}

void hoedown_parse_block(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size)
{
  if (hoedown_nesting_exceeded(doc)) {
    // Too deep to descend: keep the text rather than drop it.
    hoedown_write_text(ob, doc, data, size);
    return;
  }
  DepthGuard depth(doc);

  size_t beg = 0;
  while (beg < size) {
    const uint8_t *txt = data + beg;
    const size_t end = size - beg;
    size_t used = 0;

    // The order settles what fits several rules: "* * *" is a rule before it can be a bullet, and
    // a line of five spaces is empty before it can be code. A rule that answers 0 has written
    // nothing, so the next may try. The paragraph comes last and takes whatever is left.
    if (isAtxHeader(txt, end))
      used = parseAtxHeader(ob, doc, txt, end);
    else if (txt[0] == '<' && doc->md.blockhtml && (used = parseHtmlBlock(ob, doc, txt, end)) != 0)
      ;
    else if ((used = isEmpty(txt, end)) != 0)
      ;
    else if (isHrule(txt, end))
      used = parseHrule(ob, doc, txt, end);
    else if ((doc->ext_flags & HOEDOWN_EXT_FENCED_CODE) && (used = parseFencedCode(ob, doc, txt, end)) != 0)
      ;
    else if ((doc->ext_flags & HOEDOWN_EXT_TABLES) && (used = parseTable(ob, doc, txt, end)) != 0)
      ;
    else if (prefixQuote(txt, end))
      used = parseBlockquote(ob, doc, txt, end);
    else if (prefixCode(txt, end))
      used = parseBlockcode(ob, doc, txt, end);
    else if (prefixUli(txt, end))
      used = parseList(ob, doc, txt, end, 0);
    else if (prefixOli(txt, end))
      used = parseList(ob, doc, txt, end, HOEDOWN_LIST_ORDERED);
    else
      used = parseParagraph(ob, doc, txt, end);

    // Every rule consumes at least one byte; the guard keeps a slip from looping forever.
    beg += used ? used : lineLength(txt, end);
  }
}

/* ---------------------------------------------------------------------------------------------
 * Document
 * ------------------------------------------------------------------------------------------- */

hoedown_document *hoedown_document_new(const hoedown_renderer *renderer, unsigned extensions, size_t max_nesting)
{
  HOEDOWN_ASSERT(max_nesting > 0 && renderer);

  auto *doc = new hoedown_document;
  // The callbacks are copied, so changing the caller's renderer afterwards has no effect on this
  // document.
  doc->md = *renderer;
  doc->data.opaque = renderer->opaque;
  hoedown_stack_init(&doc->work_bufs[BUFFER_BLOCK], 4);
  hoedown_stack_init(&doc->work_bufs[BUFFER_SPAN], 8);

  // Maps a byte to the kind of span it may start. Most entries depend on a callback or an
  // extension; without one, the byte gets no entry here and is not marked as special.
  const hoedown_renderer &md = doc->md;
  if (md.emphasis || md.double_emphasis || md.triple_emphasis) {
    doc->active_char['*'] = MD_CHAR_EMPHASIS;
    doc->active_char['_'] = MD_CHAR_EMPHASIS;
  }
  // Lets "_" work for underlining even when the renderer has no emphasis callback at all.
  if ((extensions & HOEDOWN_EXT_UNDERLINE) && md.underline)
    doc->active_char['_'] = MD_CHAR_EMPHASIS;
  if (extensions & HOEDOWN_EXT_STRIKETHROUGH)
    doc->active_char['~'] = MD_CHAR_EMPHASIS;
  if (extensions & HOEDOWN_EXT_HIGHLIGHT)
    doc->active_char['='] = MD_CHAR_EMPHASIS;
  if (md.codespan)
    doc->active_char['`'] = MD_CHAR_CODESPAN;
  if (md.linebreak)
    doc->active_char['\n'] = MD_CHAR_LINEBREAK;
  if (md.image || md.link || md.footnotes || md.footnote_ref) {
    doc->active_char['['] = MD_CHAR_LINK;
    doc->active_char['!'] = MD_CHAR_IMAGE;
  }
  // These three are set whatever the renderer and the extensions offer.
  doc->active_char['<'] = MD_CHAR_LANGLE;
  doc->active_char['\\'] = MD_CHAR_ESCAPE;
  doc->active_char['&'] = MD_CHAR_ENTITY;
  if (extensions & HOEDOWN_EXT_AUTOLINK) {
    doc->active_char[':'] = MD_CHAR_AUTOLINK_URL;
    doc->active_char['@'] = MD_CHAR_AUTOLINK_EMAIL;
    doc->active_char['w'] = MD_CHAR_AUTOLINK_WWW;
  }
  if (extensions & HOEDOWN_EXT_SUPERSCRIPT)
    doc->active_char['^'] = MD_CHAR_SUPERSCRIPT;
  if (extensions & HOEDOWN_EXT_MATH)
    doc->active_char['$'] = MD_CHAR_MATH;

  doc->ext_flags = extensions;
  doc->max_nesting = max_nesting;
  return doc;
}

void hoedown_document_render(hoedown_document *doc, hoedown_buffer *ob, const uint8_t *data, size_t size)
{
  static const uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
  const bool footnotes = doc->ext_flags & HOEDOWN_EXT_FOOTNOTES;

  hoedown_buffer *text = hoedown_buffer_new(64);
  // Reserves the input's size at once instead of growing in steps of 64; expanded tabs may still
  // need more.
  hoedown_buffer_grow(text, size);
  // Definitions belong to one render, so labels of an earlier text must not be found in this one.
  freeLinkRefs(doc);
  if (footnotes) {
    freeFootnoteList(&doc->footnotes_found, true);
    freeFootnoteList(&doc->footnotes_used, false);
  }

  size_t beg = 0;
  // A byte order mark would otherwise hide a "#" or another marker at the start of the first line.
  if (size >= 3 && std::memcmp(data, kUtf8Bom, 3) == 0)
    beg += 3;

  // First pass: take out the definitions (never inside a fence), expand tabs, unify line ends.
  bool inFence = false;
  while (beg < size) {
    const size_t lineEnd = findLineEnd(data, size, beg);
    const bool fenceLine = opensOrClosesFence(data + beg, lineEnd - beg);
    if (fenceLine) {
      inFence = !inFence;
    } else if (!inFence) {
      // Footnotes are tried first because "[^1]: x" also has the form of a link reference, with
      // the label "^1". With the extension off it is taken as exactly that.
      size_t taken = footnotes ? takeFootnoteDefinition(data + beg, size - beg, &doc->footnotes_found) : 0;
      if (!taken)
        taken = takeLinkReference(data + beg, size - beg, doc);
      if (taken) {
        beg += taken;
        continue;
      }
    }
    if (lineEnd > beg)
      expandTabs(text, data + beg, lineEnd - beg);
    size_t end = lineEnd;
    // Consumes the whole run of line ends, blank lines included: "a\r\n\r\nb" becomes "a\n\nb".
    while (end < size && isLineEnd(data[end])) {
      // "\r\n" and "\n" count as one line end, a lone "\r" as one.
      if (data[end] == '\n' || end + 1 >= size || data[end + 1] != '\n')
        hoedown_buffer_putc(text, '\n');
      ++end;
    }
    beg = end;
  }

  // Only a guess of one and a half times the text, made to save reallocations; the output can
  // still grow beyond it.
  hoedown_buffer_grow(ob, ob->size + text->size + text->size / 2);
  if (doc->md.doc_header)
    doc->md.doc_header(ob, 0, &doc->data);
  if (text->size) {
    // The block rules count on a "\n" after the last line, so one is added when the input lacks
    // it. From here on `text` must stay unchanged, since views handed to callbacks point into it.
    if (text->data[text->size - 1] != '\n')
      hoedown_buffer_putc(text, '\n');
    hoedown_parse_block(ob, doc, text->data, text->size);
  }

  if (footnotes && doc->footnotes_used.count > 0) {
    WorkBuffer all(doc, BUFFER_BLOCK);
    // The successor is read after the footnote's body has been parsed, so an item appended to the
    // list during that parse is still reached.
    for (hoedown_footnote_item *item = doc->footnotes_used.head; item; item = item->next) {
      WorkBuffer content(doc, BUFFER_SPAN);
      hoedown_parse_block(content, doc, item->ref->contents->data, item->ref->contents->size);
      if (doc->md.footnote_def)
        doc->md.footnote_def(all, content, item->ref->num, &doc->data);
    }
    if (doc->md.footnotes)
      doc->md.footnotes(ob, all, &doc->data);
  }

  if (doc->md.doc_footer)
    doc->md.doc_footer(ob, 0, &doc->data);

  // Freed only now, after the last callback that could be handed a view into it.
  hoedown_buffer_free(text);
  freeLinkRefs(doc);
  if (footnotes) {
    freeFootnoteList(&doc->footnotes_found, true);
    freeFootnoteList(&doc->footnotes_used, false);
  }

  // Every WorkBuffer of this render has ended by now, so both counts must be back at 0; otherwise
  // the next render would start with part of the nesting allowance used up.
  HOEDOWN_ASSERT(doc->work_bufs[BUFFER_SPAN].size == 0);
  HOEDOWN_ASSERT(doc->work_bufs[BUFFER_BLOCK].size == 0);
}

void hoedown_document_free(hoedown_document *doc)
{
  if (!doc)
    return;
  for (auto &pool : doc->work_bufs) {
    // Runs over the capacity, not over `size`: buffers that were given back still sit in the slots
    // above it. Slots that were not filled hold null, which hoedown_buffer_free accepts.
    for (size_t i = 0; i < pool.asize; ++i)
      hoedown_buffer_free(static_cast<hoedown_buffer *>(pool.item[i]));
    hoedown_stack_uninit(&pool);
  }
  freeLinkRefs(doc);
  // The "found" list owns the footnotes and deletes them; the "used" list then gives up its items
  // alone, so no footnote is deleted twice.
  freeFootnoteList(&doc->footnotes_found, true);
  freeFootnoteList(&doc->footnotes_used, false);
  delete doc;
}
