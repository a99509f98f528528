/*
 * Writes list items, headers, code blocks, images, highlights and contents entries as HTML. The
 * install functions put these callbacks into a renderer's slots and leave its other slots as they
 * were; each callback then appends to the output buffer it is handed. The callbacks that need
 * settings share the renderer state reached through the data argument: its flags steer task lists
 * and line numbers and collect which chart kinds were met, and its header counter numbers the
 * contents entries. A list item without a checkbox is passed on to hoedown_html_listitem.
 */
#include "markdown/second_engine/evernote.h"

#include "markdown/second_engine/escape.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

/* Inline styles */

constexpr std::string_view kHeadingFont =
  "font-family: 'PT Sans','SF UI Display', '.PingFang SC','PingFang SC', 'Neue Haas Grotesk Text Pro', 'Arial Nova', "
  "'Segoe UI', 'Microsoft YaHei', 'Microsoft JhengHei', 'Helvetica Neue', 'Source Han Sans SC', 'Noto Sans CJK SC', "
  "'Source Han Sans CN', 'Noto Sans SC', 'Source Han Sans TC', 'Noto Sans CJK TC', 'Hiragino Sans GB', "
  "sans-serif;text-rendering:optimizelegibility;margin-bottom:1em;font-weight:bold; line-height: 1.3em;";

// Ten times: one pixel of #666666 at alpha 115, then three transparent pixels.
constexpr std::string_view kDottedLinePng =
  "iVBORw0KGgoAAAANSUhEUgAAACgAAAABCAYAAACsXeyTAAAAEklEQVR42mNIS0srZkACg40PAI6uEHNpGlIaAAAAAElFTkSuQmCC";

// The image is one pixel high, so repeat-x turns it into a line along the bottom edge. Its URL
// stands in single quotes because the style ends up, unescaped, inside a double-quoted attribute.
std::string dottedUnderline()
{
  std::string style = "position:relative;padding-top:1em;padding-bottom:0.2em;margin-bottom:1em;background:url('data:image/png;base64,";
  style += kDottedLinePng;
  style += "') bottom left repeat-x;";
  return style;
}

// `rest` comes last because a later CSS declaration overrides an earlier one: for "h2" its
// padding-top of 0.8em replaces the 1em set by dottedUnderline().
std::string headingStyle(bool underlined, std::string_view rest)
{
  std::string style(kHeadingFont);
  style += ' ';
  if (underlined) {
    style += dottedUnderline();
    style += ' ';
  }
  style += rest;
  return style;
}

/* Shared helpers */

void put(hoedown_buffer *ob, std::string_view text)
{
  hoedown_buffer_put(ob, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void escapeHtml(hoedown_buffer *ob, std::string_view text)
{
  hoedown_escape_html(ob, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// Returns a reference into the renderer state, so a bit set through it outlasts the callback.
unsigned &stateFlags(const hoedown_renderer_data *data)
{
  return hoedown_html_state(data)->flags;
}

/* Code blocks */

struct LanguageAlias {
  // Must be lower case, since the info word goes through asciiLower() before the comparison.
  std::string_view word;
  std::string_view language;
};

// Info words that the code highlighter of the note's page knows under another name.
constexpr LanguageAlias kLanguageAliases[] = {
  {"c++", "cpp"},           {"coffee", "coffeescript"}, {"coffee-script", "coffeescript"}, {"cs", "csharp"},
  {"html", "markup"},       {"jl", "julia"},            {"js", "javascript"},             {"json", "javascript"},
  {"objective-c", "objectivec"}, {"obj-c", "objectivec"}, {"objc", "objectivec"},       {"py", "python"},
  {"rb", "ruby"},           {"sh", "bash"},             {"xml", "markup"},
};

struct ChartWord {
  std::string_view word;
  unsigned foundBit;
};

// Words may share a bit: "dot", "neato" and the four words after them all set the Graphviz one.
constexpr ChartWord kChartWords[] = {
  {"sequence", HOEDOWN_HTML_FOUND_SEQUENCE_FLOW}, {"flow", HOEDOWN_HTML_FOUND_SEQUENCE_FLOW},
  {"mermaid", HOEDOWN_HTML_FOUND_MERMAID},        {"plantuml", HOEDOWN_HTML_FOUND_PLANTUML},
  {"echarts", HOEDOWN_HTML_FOUND_ECHARTS},        {"dot", HOEDOWN_HTML_FOUND_GRAPHVIZ},
  {"neato", HOEDOWN_HTML_FOUND_GRAPHVIZ},         {"fdp", HOEDOWN_HTML_FOUND_GRAPHVIZ},
  {"sfdp", HOEDOWN_HTML_FOUND_GRAPHVIZ},          {"twopi", HOEDOWN_HTML_FOUND_GRAPHVIZ},
  {"circo", HOEDOWN_HTML_FOUND_GRAPHVIZ},
};

struct NamedEntity {
  char32_t codePoint;
  std::string_view name;
};

// The XHTML 1.0 special-characters entity set beyond the five markup characters, sorted by code
// point.
constexpr NamedEntity kSpecialEntities[] = {
  {0x0152, "&OElig;"},  {0x0153, "&oelig;"},  {0x0160, "&Scaron;"}, {0x0161, "&scaron;"}, {0x0178, "&Yuml;"},
  {0x02C6, "&circ;"},   {0x02DC, "&tilde;"},  {0x2002, "&ensp;"},   {0x2003, "&emsp;"},   {0x2009, "&thinsp;"},
  {0x200C, "&zwnj;"},   {0x200D, "&zwj;"},    {0x200E, "&lrm;"},    {0x200F, "&rlm;"},    {0x2013, "&ndash;"},
  {0x2014, "&mdash;"},  {0x2018, "&lsquo;"},  {0x2019, "&rsquo;"},  {0x201A, "&sbquo;"},  {0x201C, "&ldquo;"},
  {0x201D, "&rdquo;"},  {0x201E, "&bdquo;"},  {0x2020, "&dagger;"}, {0x2021, "&Dagger;"}, {0x2030, "&permil;"},
  {0x2039, "&lsaquo;"}, {0x203A, "&rsaquo;"}, {0x20AC, "&euro;"},
};

// An empty result means the character has no entity here; escapeXhtmlSpecial() then leaves it in
// the plain run.
std::string_view specialEntityName(char32_t codePoint)
{
  for (const NamedEntity &entity : kSpecialEntities) {
    if (entity.codePoint == codePoint)
      return entity.name;
  }
  return {};
}

// Reads the two- or three-byte UTF-8 sequence at `text[i]` (the only lengths the special set
// uses); answers its length and code point, or length 0 when there is none.
std::pair<size_t, char32_t> decodeTwoOrThreeBytes(std::string_view text, size_t i)
{
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  // The bounds test comes before the read, so a sequence cut off by the end of the text is
  // rejected. The first byte has no such test: the caller must pass an `i` below text.size().
  const auto continuation = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
  if ((byte(i) & 0xE0) == 0xC0 && continuation(i + 1))
    return {2, char32_t(byte(i) & 0x1F) << 6 | (byte(i + 1) & 0x3F)};
  // For the bytes E2 82 AC this gives 0x2000 | 0x80 | 0x2C = 0x20AC, the euro sign.
  if ((byte(i) & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2))
    return {3, char32_t(byte(i) & 0x0F) << 12 | char32_t(byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F)};
  return {0, 0};
}

// Escapes a line of code with the named entities of the XHTML special-characters set.
void escapeXhtmlSpecial(hoedown_buffer *ob, std::string_view text)
{
  // The bytes from plainStart up to i need no change and are not written yet; they go out in one
  // piece before the next entity, and the last of them after the loop.
  size_t plainStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    std::string_view entity;
    size_t length = 1;
    switch (text[i]) {
    case '"': entity = "&quot;"; break;
    case '&': entity = "&amp;"; break;
    case '\'': entity = "&apos;"; break;
    case '<': entity = "&lt;"; break;
    case '>': entity = "&gt;"; break;
    default:
      // char may be signed, and without the cast a lead byte would then compare as a negative
      // number.
      if (static_cast<uint8_t>(text[i]) >= 0xC0) {
        const auto [sequenceLength, codePoint] = decodeTwoOrThreeBytes(text, i);
        // When nothing was decoded the length stays 1, so the bytes of a four-byte character are
        // passed one at a time and copied unchanged.
        if (sequenceLength) {
          length = sequenceLength;
          entity = specialEntityName(codePoint);
        }
      }
    }
    if (entity.empty()) {
      i += length;
      continue;
    }
    put(ob, text.substr(plainStart, i - plainStart));
    put(ob, entity);
    i += length;
    plainStart = i;
  }
  put(ob, text.substr(plainStart));
}

// Writes code line by line: leading spaces and tabs become indentation markers (four per tab),
// and every line, the empty piece after a final line end included, is followed by "\n".
void writeIndentedCode(hoedown_buffer *ob, std::string_view code)
{
  size_t lineStart = 0;
  while (true) {
    // After the last line end find() answers npos, which min() turns into the end of the code;
    // that value also ends the loop.
    const size_t lineEnd = std::min(code.find('\n', lineStart), code.size());
    size_t i = lineStart;
    for (; i < lineEnd && (code[i] == ' ' || code[i] == '\t'); ++i) {
      // A tab counts as four wherever it stands, with no rounding to a tab stop: a space followed
      // by a tab makes five markers.
      for (int k = code[i] == '\t' ? 4 : 1; k > 0; --k)
        put(ob, HOEDOWN_EVERNOTE_SPACE_INDENT);
    }
    escapeXhtmlSpecial(ob, code.substr(i, lineEnd - i));
    hoedown_buffer_putc(ob, '\n');
    if (lineEnd == code.size())
      break;
    // May equal code.size() when the code ends in a line end, which find() and substr() both
    // accept: "a\n" takes a second, empty round and comes out as "a\n\n".
    lineStart = lineEnd + 1;
  }
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte characters pass through
// intact.
std::string asciiLower(std::string_view text)
{
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = char(c + ('a' - 'A'));
  }
  return lower;
}

/* Images */

struct AlignmentSuffix {
  size_t altLength = 0; // the alt text before the "-"
  char letter = 0;
  // 0 when the suffix has no digits; the image writer then leaves the width out.
  unsigned width = 0;
};

// Also keeps the digit loop from overflowing: the width is at most this before each step, so the
// next value is at most 90000009.
constexpr unsigned kMaxImageWidth = 9000000;

// Reads "-<letter>[digits]" at the end of an alt text.
std::optional<AlignmentSuffix> alignmentSuffix(std::string_view alt)
{
  // Scans back over the digits. For "logo-r120" digitsStart stops at 6, with 'r' at 5 and '-' at
  // 4, so the result is altLength 4, letter 'r' and width 120.
  size_t digitsStart = alt.size();
  while (digitsStart > 0 && alt[digitsStart - 1] >= '0' && alt[digitsStart - 1] <= '9')
    --digitsStart;
  // The count is tested first to keep the index in range. "photo-2" is refused here, because the
  // second character before its digit is 'o' and not '-'.
  if (digitsStart < 2 || alt[digitsStart - 2] != '-')
    return std::nullopt;
  const char letter = alt[digitsStart - 1];
  if (std::string_view("cmlrw").find(letter) == std::string_view::npos)
    return std::nullopt;
  unsigned width = 0;
  for (size_t i = digitsStart; i < alt.size(); ++i) {
    width = width * 10 + unsigned(alt[i] - '0');
    // A width over the limit rejects the whole suffix, which then stays in the alt text.
    if (width > kMaxImageWidth)
      return std::nullopt;
  }
  return AlignmentSuffix{digitsStart - 2, letter, width};
}

struct Alignment {
  // The whole attribute with its leading space, or nothing, so that it can be written straight
  // after a closing quote.
  std::string_view cssClass;
  std::string_view style;
};

Alignment alignmentFor(char letter)
{
  switch (letter) {
  case 'c':
  case 'm': return {" class=\"vl_img_center\"", "display: block; clear:both; margin: 0 auto;"};
  case 'l': return {" class=\"vl_img_left\"", "display: block; float: left; margin: 0px 8px 8px 0px;"};
  case 'r': return {" class=\"vl_img_right\"", "display: block; float: right; margin: 0px 0px 8px 8px;"};
  // 'w' ends up here: it sets a width without aligning the image.
  default: return {};
  }
}

} // namespace

std::string hoedown_evernote_style(std::string_view name)
{
  if (name == "h1")
    return headingStyle(true, "font-size: 1.6em;");
  if (name == "h2")
    return headingStyle(true, "padding-top:0.8em;font-size: 1.4em;");
  if (name == "h3")
    return headingStyle(false, "font-size: 1.2em;");
  if (name == "h4")
    return headingStyle(false, "font-size: 1.1em;");
  if (name == "h5")
    return headingStyle(false, "font-size: 1.0em;");
  if (name == "h6")
    return headingStyle(false, "font-size: 0.9em;");
  // A single space and no declaration; what an image does get comes from its alignment suffix.
  if (name == "img")
    return " ";
  return {};
}

std::string_view hoedown_evernote_dotted_line_png_base64()
{
  return kDottedLinePng;
}

void hoedown_evernote_listitem(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *data)
{
  const std::string_view text = hoedown_html_view(content);
  // The renderer's flags switch task lists on, while the `flags` argument describes this one item.
  // Two bytes or fewer cannot hold a marker.
  if (text.size() > 2 && (stateFlags(data) & HOEDOWN_HTML_USE_TASK_LIST)) {
    // A block item's content starts with its first paragraph's "<p>".
    const size_t start = (flags & HOEDOWN_LI_BLOCK) ? 3 : 0;
    // For a block item "<p>[x] milk" start is 3 and the marker "[x]". A capital "[X]" does not
    // match and goes out as an ordinary item.
    const std::string_view marker = text.size() >= start + 3 ? text.substr(start, 3) : std::string_view();
    if (marker == "[ ]" || marker == "[x]") {
      hoedown_buffer_puts(ob, "<li class=\"task-list-item\">");
      // Puts the "<p>" back in front, so the checkbox sits inside the paragraph; the item's text
      // then resumes behind the marker, at start + 3.
      put(ob, text.substr(0, start));
      hoedown_buffer_puts(ob, "<input disabled=\"disabled\" type=\"checkbox\"");
      if (marker == "[x]")
        hoedown_buffer_puts(ob, " checked");
      hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? " />" : ">");
      hoedown_html_listitem_text(ob, content, start + 3, data);
      hoedown_buffer_puts(ob, "</li>\n");
      return;
    }
  }
  hoedown_html_listitem(ob, content, flags, data);
}

namespace {

// The inline style of a header level, made once per level; empty outside 1 to 6.
std::string_view headerStyle(int level)
{
  // Static because the returned views point into these strings and must stay valid after the call.
  static const std::string styles[] = {hoedown_evernote_style("h1"), hoedown_evernote_style("h2"),
                                       hoedown_evernote_style("h3"), hoedown_evernote_style("h4"),
                                       hoedown_evernote_style("h5"), hoedown_evernote_style("h6")};
  return level >= 1 && level <= 6 ? std::string_view(styles[level - 1]) : std::string_view();
}

} // namespace

void hoedown_evernote_header(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data)
{
  hoedown_html_renderer_state *state = hoedown_html_state(data);
  hoedown_html_newline_before_block(ob);
  hoedown_buffer_printf(ob, "<h%d", level);
  // The same depth test as in hoedown_evernote_toc_header(), so both writers count the same
  // headers.
  if (level <= state->toc_data.nesting_level)
    ++state->toc_data.header_count;
  hoedown_buffer_puts(ob, " style=\"");
  // Not escaped, so the style strings must stay free of double quotes.
  put(ob, headerStyle(level));
  hoedown_buffer_puts(ob, "\">");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_printf(ob, "</h%d>\n", level);
}

void hoedown_evernote_blockcode(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_buffer *lang, const hoedown_renderer_data *data)
{
  unsigned &flags = stateFlags(data);
  hoedown_html_newline_before_block(ob);
  flags |= HOEDOWN_HTML_FOUND_CODE_BLOCK;

  hoedown_buffer_puts(ob, "<pre");
  if (flags & HOEDOWN_HTML_LINE_NUMBERS)
    hoedown_buffer_puts(ob, " class=\"line-numbers\"");

  // Stays empty without an info word; the test for "plantuml" and "echarts" then fails and the
  // code gets indentation markers.
  std::string language;
  if (lang) {
    // Lower case first, so that "JSON" finds "json" and becomes "javascript". An info word that is
    // present but empty gives the class "language-", not "language-text".
    language = asciiLower(hoedown_html_view(lang));
    for (const ChartWord &chart : kChartWords) {
      if (language == chart.word)
        flags |= chart.foundBit;
    }
    for (const LanguageAlias &alias : kLanguageAliases) {
      if (language == alias.word) {
        language = alias.language;
        break;
      }
    }
    hoedown_buffer_puts(ob, "><code class=\"language-");
    // The info word is text from the note, so it is escaped before it enters the attribute.
    escapeHtml(ob, language);
    hoedown_buffer_puts(ob, "\">");
  } else {
    hoedown_buffer_puts(ob, "><code class=\"language-text\">");
  }

  const std::string_view code = hoedown_html_view(text);
  if (!code.empty()) {
    // Chart sources keep their layout as they are: the page hands the text to the chart script.
    if (language == "plantuml" || language == "echarts")
      escapeHtml(ob, code);
    else
      writeIndentedCode(ob, code);
  }
  hoedown_buffer_puts(ob, "</code></pre>\n");
}

int hoedown_evernote_image(hoedown_buffer *ob, const hoedown_buffer *link, const hoedown_buffer *title, const hoedown_buffer *alt,
                           const hoedown_renderer_data *data)
{
  // Tested before any output, so a refused image leaves the buffer untouched.
  if (hoedown_html_is_empty(link))
    return 0;
  hoedown_buffer_puts(ob, "<img src=\"");
  hoedown_escape_href(ob, link->data, link->size);
  hoedown_buffer_puts(ob, "\" alt=\"");

  const std::string_view altText = hoedown_html_view(alt);
  static const std::string imageStyle = hoedown_evernote_style("img");
  if (const std::optional<AlignmentSuffix> suffix = alignmentSuffix(altText)) {
    const Alignment alignment = alignmentFor(suffix->letter);
    escapeHtml(ob, altText.substr(0, suffix->altLength));
    // Closes the alt attribute here, because the class attribute has to follow it before the style
    // opens.
    hoedown_buffer_putc(ob, '"');
    put(ob, alignment.cssClass);
    hoedown_buffer_puts(ob, " style=\"");
    if (suffix->width)
      hoedown_buffer_printf(ob, "width:%upx;", suffix->width);
    put(ob, alignment.style);
    hoedown_buffer_putc(ob, ' ');
    put(ob, imageStyle);
    hoedown_buffer_putc(ob, ' ');
    if (suffix->width)
      hoedown_buffer_printf(ob, "width:%upx;", suffix->width);
  } else {
    escapeHtml(ob, altText);
    hoedown_buffer_puts(ob, "\" style=\"");
    put(ob, imageStyle);
    hoedown_buffer_putc(ob, ' ');
  }

  // Both branches leave the style attribute open. The quote that starts the title text closes it,
  // and the quote in the final piece closes whichever attribute came last.
  if (!hoedown_html_is_empty(title)) {
    hoedown_buffer_puts(ob, "\" title=\"");
    hoedown_escape_html(ob, title->data, title->size);
  }
  hoedown_buffer_puts(ob, hoedown_html_uses_xhtml(data) ? "\"/>" : "\">");
  return 1;
}

int hoedown_evernote_highlight(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *)
{
  // Empty content writes nothing, not even an empty pair of tags, and reports 0.
  if (hoedown_html_is_empty(content))
    return 0;
  hoedown_buffer_puts(ob, "<strong>");
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</strong>");
  return 1;
}

void hoedown_evernote_toc_header(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data)
{
  hoedown_html_renderer_state *state = hoedown_html_state(data);
  // A header below the nesting level gets no entry and uses up no number.
  if (level > state->toc_data.nesting_level)
    return;
  // One indent for each level above this one: a level 3 entry gets two, a level 1 entry none.
  for (int i = 1; i < level; ++i)
    hoedown_buffer_puts(ob, "<span>&nbsp;&nbsp;</span>\n");
  // The link takes the counter's value before the increment: at 4 it is "#toc_4", and the next
  // entry gets 5.
  hoedown_buffer_printf(ob, "<a href=\"#toc_%d\">", state->toc_data.header_count++);
  hoedown_buffer_putb(ob, content);
  hoedown_buffer_puts(ob, "</a><br />\n");
}

// Shares the header slot with hoedown_evernote_install_toc(), so on one renderer the later call
// decides which header writer runs.
void hoedown_evernote_install(hoedown_renderer *renderer)
{
  renderer->listitem = hoedown_evernote_listitem;
  renderer->header = hoedown_evernote_header;
  renderer->blockcode = hoedown_evernote_blockcode;
  renderer->image = hoedown_evernote_image;
  renderer->highlight = hoedown_evernote_highlight;
}

// Replaces the header slot alone; any other callback the renderer holds keeps running.
void hoedown_evernote_install_toc(hoedown_renderer *renderer)
{
  renderer->header = hoedown_evernote_toc_header;
}
