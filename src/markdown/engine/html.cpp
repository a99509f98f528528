/*
 * Turns a parsed Markdown tree into HTML in one growing buffer. walkTree steps through the nodes
 * and passes enter and exit events to renderNode, which writes the tags or lets the node's
 * extension do so. State that outlives a node sits in the renderer: the image whose alt text is
 * being written, the footnote numbers and the raw HTML filters. A finished tree can be rendered
 * whole, or the parser can hand over its blocks as it finishes them; both ways begin with
 * startRender and end with finishRender. A process-wide part counter goes into the PDF link
 * targets.
 */
#include "markdown/engine/html.h"

#include "markdown/engine/chars.h"
#include "markdown/engine/parser.h"
#include "markdown/engine/scanners.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Shared by all renders in the process. PDF output puts its value into link targets, so that equal
// labels or positions in different parts give different targets.
std::atomic<unsigned int> g_partCounter{0};

void putsBuf(cmark_strbuf *html, const char *s) { cmark_strbuf_puts(html, s); }

// Writes a decimal number (digits produced right to left in a small buffer).
// Writes the decimal form of value at out (at most 20 characters) and answers where it ends.
unsigned char *formatInt(unsigned char *out, long long value) {
  unsigned char digits[24];
  unsigned char *end = digits + sizeof digits;
  unsigned char *p = end;
  // Negating in unsigned arithmetic also works for the smallest long long, whose positive
  // counterpart does not fit in the signed type.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  // The body runs at least once, so 0 comes out as one digit and not as an empty string.
  do {
    *--p = static_cast<unsigned char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    *--p = '-';
  std::memcpy(out, p, size_t(end - p));
  return out + (end - p);
}

void putInt(cmark_strbuf *html, long long value) {
  unsigned char buf[24];
  cmark_strbuf_put(html, buf, bufsize_t(formatInt(buf, value) - buf));
}

void escapeHtml(cmark_strbuf *dest, const unsigned char *source, bufsize_t length) {
  cmark_escape_html(dest, source, length);
}

bool startsWith(const cmark_chunk &c, const char *prefix) {
  size_t n = std::strlen(prefix);
  return size_t(c.len) >= n && std::memcmp(c.data, prefix, n) == 0;
}

// Link and image destinations: escaped, dangerous schemes dropped unless unsafe, and in preview
// renders prefixed for the local-file scheme unless they are web (or inline image) addresses.
void putDestination(cmark_strbuf *html, const cmark_chunk &url, int options, bool image) {
  // A dropped URL leaves the attribute empty: the caller has written the opening quote and goes on
  // to write the closing one.
  if (!(options & CMARK_OPT_UNSAFE) && url.len) {
    cmark_chunk probe = url;
    // match_at needs a writable byte after the range; the URL is an owned NUL-terminated copy.
    if (match_at(match_dangerous_url, &probe, 0))
      return;
  }
  if (options & CMARK_OPT_PREVIEW) {
    // Images may also use data:image/ addresses, while a link with such an address gets the
    // prefix. So does an empty URL.
    bool web = url.len > 0 && (startsWith(url, "http://") || startsWith(url, "https://") ||
                               (image && startsWith(url, "data:image/")));
    if (!web)
      putsBuf(html, kPreviewPrefix);
  }
  cmark_escape_href(html, url.data, url.len);
}

// Heading identifiers: lower-case ASCII letters and digits, one "-" between runs of other ASCII
// bytes, "/" dropped, bytes from 0x80 percent-encoded.
void putHeadingId(cmark_strbuf *html, const cmark_strbuf &content) {
  // For example, "Hello, World/2" becomes "hello-world2": the comma and space together leave one
  // pending separator, written only when "W" arrives, and the slash disappears without leaving
  // one. Separators before the first letter or digit, or after the last, are not written.
  static const char hex[] = "0123456789ABCDEF";
  if (content.size <= 0)
    return;
  bool wrote_alnum = false;
  bool pending_separator = false;
  // At most three bytes out per byte in ("%XX", or "-" and a letter): room made once per piece.
  constexpr bufsize_t kPiece = 4096;
  unsigned char *out = html->ptr + html->size;
  for (bufsize_t i = 0; i < content.size; ++i) {
    if (i % kPiece == 0) {
      // The size is brought up to date first because the bytes so far were written through out,
      // behind the buffer's back. Making room may move the buffer, so out is worked out again
      // afterwards.
      html->size = bufsize_t(out - html->ptr);
      cmark_strbuf_reserve(html, 3 * (content.size - i < kPiece ? content.size - i : kPiece));
      out = html->ptr + html->size;
    }
    unsigned char c = content.ptr[i];
    if (c >= 0x80) {
      out[0] = '%';
      out[1] = static_cast<unsigned char>(hex[c >> 4]);
      out[2] = static_cast<unsigned char>(hex[c & 0xF]);
      out += 3;
    } else if (cmark_isalnum(c)) {
      if (wrote_alnum && pending_separator)
        *out++ = '-';
      *out++ = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
      wrote_alnum = true;
      pending_separator = false;
    } else if (c != '/') {
      pending_separator = true;
    }
  }
  html->size = bufsize_t(out - html->ptr);
  *out = '\0';
}

void putFootnoteLabel(cmark_strbuf *html, cmark_node *definition) {
  // Every id and target built from a label uses the same (URL) escaping, so a label holding a
  // quote, "<" or "&" cannot break the attribute.
  if (definition)
    cmark_escape_href(html, definition->as.literal.data, definition->as.literal.len);
}

// Writes the start of a link back to a reference; the caller adds the label, a number from the
// second reference on, and "_ref". Outside PDF the result for label "a" is "#fnref-a_ref" and then
// "#fnref-a-2_ref", matching the ids that renderNode gives the references.
void putBacklinkTarget(cmark_strbuf *html, int options) {
  if (options & CMARK_OPT_PDF) {
    putsBuf(html, kPdfLinkPrefix);
    putsBuf(html, "fnp");
    putInt(html, g_partCounter.load(std::memory_order_relaxed));
    putsBuf(html, "_fnref-");
  } else {
    putsBuf(html, "#fnref-");
  }
}

bool putFootnoteBackrefs(cmark_html_renderer *renderer, cmark_strbuf *html, cmark_node *definition, int options) {
  // Both the last paragraph of a definition and the definition's exit ask for the links. The first
  // to ask writes them and records the footnote's number, so the second gets false and adds
  // nothing.
  if (renderer->written_footnote_ix >= renderer->footnote_ix)
    return false;
  renderer->written_footnote_ix = renderer->footnote_ix;
  putsBuf(html, "<a href=\"");
  putBacklinkTarget(html, options);
  putFootnoteLabel(html, definition);
  putsBuf(html, "_ref\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">&#8617;</a>");
  // The first link carries no number, so counting starts at 2. With as.footnote at 3, two more
  // links follow, marked 2 and 3.
  for (int i = 2; i <= definition->as.footnote; ++i) {
    putsBuf(html, " <a href=\"");
    putBacklinkTarget(html, options);
    putFootnoteLabel(html, definition);
    cmark_strbuf_putc(html, '-');
    putInt(html, i);
    putsBuf(html, "_ref\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">&#8617;<sup "
                  "class=\"footnote-ref\">");
    putInt(html, i);
    putsBuf(html, "</sup></a>");
  }
  return true;
}

// Looks at the first child only. An image whose alt text starts with, say, emphasis answers false
// and so gets neither suffix handling nor a caption in renderImageExit.
bool hasNonEmptyLiteralChild(cmark_node *image) {
  cmark_node *child = image->first_child;
  if (!child)
    return false;
  switch (child->type) {
  case CMARK_NODE_TEXT:
  case CMARK_NODE_CODE:
  case CMARK_NODE_HTML_INLINE:
    return child->as.literal.len > 0;
  default:
    return false;
  }
}

// The alt text ends with "-", a letter and maybe a width: returns the suffix length and fills the
// letter and width (0 for none), or 0 when there is no acceptable suffix.
bufsize_t parseImageSuffix(const unsigned char *alt, bufsize_t len, unsigned char *letter, long *width) {
  // Reads backwards from the end. For "cat-c200" the digits add up to 200, the letter is "c" with
  // "-" before it, and the result is 5, the length of "-c200". "cat-c9" returns 0 because a given
  // width must be at least 15, and its alt text then stays whole.
  bufsize_t i = len - 1;
  long number = 0;
  long scale = 1;
  bufsize_t digits = 0;
  while (i >= 0 && cmark_isdigit(alt[i])) {
    number += (alt[i] - '0') * scale;
    if (number > 9000000)
      return 0;
    // The scale stops growing here, so a long run of leading zeros cannot overflow it.
    scale = scale > 100000000 ? scale : scale * 10;
    digits++;
    i--;
  }
  if (digits > 0 && number < 15)
    return 0;
  // Also guards the read of alt[i - 1] below, and covers text made up of digits only, where i has
  // reached -1.
  if (i < 1)
    return 0;  // the letter must not be the first character
  unsigned char c = alt[i];
  if (c != 'c' && c != 'm' && c != 'l' && c != 'r' && c != 'w')
    return 0;
  if (alt[i - 1] != '-')
    return 0;
  *letter = c;
  *width = digits ? number : 0;
  return digits + 2;
}

// Finishes the tag that the image's enter event left open inside its alt attribute. At this point
// the buffer ends with the escaped alt text, which is read back from there to find a size and
// alignment suffix and to make the caption.
void renderImageExit(cmark_html_renderer *renderer, cmark_node *node, int options) {
  cmark_strbuf *html = renderer->html;
  bufsize_t alt_start = -1;
  if (hasNonEmptyLiteralChild(node)) {
    // Escaping turns quotes in the alt text into entities, so the last plain quote in the buffer
    // is the one that opens the attribute.
    bufsize_t quote = cmark_strbuf_strrchr(html, '"', html->size - 1);
    if (quote >= 0)
      alt_start = quote + 1;
  }
  if (alt_start >= 0 && (options & CMARK_OPT_IMAGE_SUFFIX)) {
    unsigned char letter = 0;
    long width = 0;
    bufsize_t suffix = parseImageSuffix(html->ptr + alt_start, html->size - alt_start, &letter, &width);
    if (suffix) {
      // Cuts the suffix off the output and closes the alt attribute early. "cat-c200" thus becomes
      // alt="cat" followed by the centring class and a style that starts with width:200px;.
      cmark_strbuf_truncate(html, html->size - suffix);
      cmark_strbuf_putc(html, '"');
      const char *klass = "";
      const char *style = "";
      switch (letter) {
      case 'c':
      case 'm':
        klass = " class=\"vl_img_center\"";
        style = "display: block; clear:both; margin: 0 auto;";
        break;
      case 'l':
        klass = " class=\"vl_img_left\"";
        style = "display: block; float: left; margin: 0px 8px 8px 0px;";
        break;
      case 'r':
        klass = " class=\"vl_img_right\"";
        style = "display: block; float: right; margin: 0px 0px 8px 8px;";
        break;
      // Reached for "w", which sets a width without any alignment, so class and style text stay
      // empty.
      default:
        break;
      }
      putsBuf(html, klass);
      putsBuf(html, " style=\"");
      if (width) {
        putsBuf(html, "width:");
        putInt(html, width);
        putsBuf(html, "px;");
      }
      putsBuf(html, style);
      // The style attribute stays open: the next quote closes it.
    }
  }
  // The leading quote closes whichever attribute is still open: style after a suffix, otherwise
  // alt. Without a title, the quote in the tag's end does the same.
  if (node->as.link.title.len) {
    putsBuf(html, "\" title=\"");
    escapeHtml(html, node->as.link.title.data, node->as.link.title.len);
  }
  putsBuf(html, "\" />");
  if (options & CMARK_OPT_IMAGE_FIGURE) {
    if (alt_start >= 0) {
      // Find the alt text again (it may have lost its suffix) and copy it before appending,
      // since appending can move the buffer.
      cmark_strbuf caption = CMARK_BUF_INIT(html->mem);
      bufsize_t end = alt_start;
      // Stops at the quote that now closes the alt text; one is present by now, since the end of
      // the tag has been written. The copied text is already escaped and must not be escaped
      // again.
      while (end < html->size && html->ptr[end] != '"')
        end++;
      cmark_strbuf_put(&caption, html->ptr + alt_start, end - alt_start);
      // Empty when the whole alt text was a suffix, as with "-c"; the figure then has no caption.
      if (caption.size) {
        putsBuf(html, "<figcaption>");
        cmark_strbuf_put(html, caption.ptr, caption.size);
        putsBuf(html, "</figcaption>");
      }
      cmark_strbuf_free(&caption);
    }
    putsBuf(html, "</figure>");
  }
}

void renderCodeBlock(cmark_strbuf *html, cmark_node *node, int options) {
  cmark_html_render_cr(html);
  const cmark_chunk &info = node->as.code.info;
  const cmark_chunk &code = node->as.code.literal;
  // With the math option, a block whose info string starts with "math" becomes display math and
  // skips the pre and code markup, along with its source position.
  if (info.len > 0 && (options & CMARK_OPT_MATH) && info.len >= 4 && std::memcmp(info.data, "math", 4) == 0) {
    putsBuf(html, "\\[");
    escapeHtml(html, code.data, code.len);
    putsBuf(html, "\\]\n");
    return;
  }
  putsBuf(html, "<pre");
  if (options & CMARK_OPT_CODE_LINE_NUMBERS)
    putsBuf(html, " class=\"line-numbers\"");
  cmark_html_render_sourcepos(node, html, options);
  if (info.len > 0) {
    bufsize_t first_tag = 0;
    // The first word is the language. For "js title=x" the loop stops at 2, giving class
    // "language-js" and, with the full info option, data-meta "title=x"; the one whitespace byte
    // between them is skipped.
    while (first_tag < info.len && !cmark_isspace(info.data[first_tag]))
      first_tag++;
    putsBuf(html, "><code class=\"language-");
    escapeHtml(html, info.data, first_tag);
    if (first_tag < info.len && (options & CMARK_OPT_FULL_INFO_STRING)) {
      putsBuf(html, "\" data-meta=\"");
      escapeHtml(html, info.data + first_tag + 1, info.len - first_tag - 1);
    }
    putsBuf(html, "\">");
  } else {
    putsBuf(html, "><code class=\"language-plain_text\">");
  }
  escapeHtml(html, code.data, code.len);
  putsBuf(html, "</code></pre>\n");
}

void renderHeading(cmark_strbuf *html, cmark_node *node, bool entering, int options) {
  // Gives a single character, so the level has to be a single digit.
  char level = char('0' + node->as.heading.level);
  if (entering) {
    cmark_html_render_cr(html);
    putsBuf(html, "<h");
    cmark_strbuf_putc(html, level);
    cmark_html_render_sourcepos(node, html, options);
    cmark_strbuf_putc(html, '>');
    // PDF output has no anchor here; it gets a position mark at the heading's exit instead, built
    // from the part counter and the heading's source range.
    if (!(options & CMARK_OPT_PDF)) {
      putsBuf(html, "<a id=\"");
      putHeadingId(html, node->content);
      putsBuf(html, "\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>");
    }
    return;
  }
  if (options & CMARK_OPT_PDF) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "<span style=\"display:inline-block;width: 2px;overflow: hidden;\"><a "
                  "href=\"%spositionMark-%u_%d:%d_%d:%d\"  style=\"text-decoration: none;border:none;\">&nbsp;</a></span>",
                  kPdfLinkPrefix, g_partCounter.load(std::memory_order_relaxed), node->start_line, node->start_column,
                  node->end_line, node->end_column);
    putsBuf(html, buf);
  }
  putsBuf(html, "</h");
  cmark_strbuf_putc(html, level);
  putsBuf(html, ">\n");
}

// One filter returning 0 is enough to refuse the HTML. With no filters in the list it is allowed.
bool rawHtmlAllowed(cmark_html_renderer *renderer, const cmark_chunk &literal) {
  for (cmark_llist *it = renderer->filter_extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (ext->html_filter_func && !ext->html_filter_func(ext, literal.data, size_t(literal.len)))
      return false;
  }
  return true;
}

// Raw HTML has three outcomes: replaced by a fixed comment without the unsafe option, copied as it
// is when the filters accept it, and shown as escaped text when one refuses it.
void putRawHtml(cmark_html_renderer *renderer, const cmark_chunk &literal, int options) {
  cmark_strbuf *html = renderer->html;
  if (!(options & CMARK_OPT_UNSAFE))
    putsBuf(html, "<!-- raw HTML omitted -->");
  else if (rawHtmlAllowed(renderer, literal))
    cmark_strbuf_put(html, literal.data, literal.len);
  else
    escapeHtml(html, literal.data, literal.len);
}

// Writes one event of one node. The order of the checks matters: alt text mode comes before the
// extension hook, so an extension's markup cannot end up inside an alt attribute.
void renderNode(cmark_html_renderer *renderer, cmark_node *node, cmark_event_type ev_type, int options) {
  cmark_strbuf *html = renderer->html;
  bool entering = ev_type == CMARK_EVENT_ENTER;

  if (renderer->plain == node)
    renderer->plain = nullptr;  // back at the image: its exit is written normally
  // Inside an image only text counts. Containers such as emphasis or links write nothing
  // themselves, but the walk still visits their children, so their words reach the alt text. Line
  // breaks become spaces.
  if (renderer->plain != nullptr) {
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
      escapeHtml(html, node->as.literal.data, node->as.literal.len);
      break;
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_SOFTBREAK:
      cmark_strbuf_putc(html, ' ');
      break;
    default:
      break;
    }
    return;
  }

  // A node whose extension has no HTML function falls through to the switch and is written by its
  // type.
  if (node->extension && node->extension->html_render_func) {
    node->extension->html_render_func(node->extension, renderer, node, ev_type, options);
    return;
  }

  switch (node->type) {
  case CMARK_NODE_DOCUMENT:
    break;
  case CMARK_NODE_BLOCK_QUOTE:
    cmark_html_render_cr(html);
    if (entering) {
      putsBuf(html, "<blockquote");
      cmark_html_render_sourcepos(node, html, options);
      putsBuf(html, ">\n");
    } else {
      putsBuf(html, "</blockquote>\n");
    }
    break;
  case CMARK_NODE_LIST: {
    bool bullet = node->as.list.list_type == CMARK_BULLET_LIST;
    if (entering) {
      cmark_html_render_cr(html);
      if (bullet) {
        putsBuf(html, "<ul");
      } else if (node->as.list.start == 1) {
        putsBuf(html, "<ol");
      } else {
        putsBuf(html, "<ol start=\"");
        putInt(html, node->as.list.start);
        cmark_strbuf_putc(html, '"');
      }
      cmark_html_render_sourcepos(node, html, options);
      putsBuf(html, ">\n");
    } else {
      putsBuf(html, bullet ? "</ul>\n" : "</ol>\n");
    }
    break;
  }
  case CMARK_NODE_ITEM:
    if (entering) {
      cmark_html_render_cr(html);
      putsBuf(html, "<li");
      cmark_html_render_sourcepos(node, html, options);
      cmark_strbuf_putc(html, '>');
    } else {
      putsBuf(html, "</li>\n");
    }
    break;
  case CMARK_NODE_HEADING:
    renderHeading(html, node, entering, options);
    break;
  case CMARK_NODE_CODE_BLOCK:
    renderCodeBlock(html, node, options);
    break;
  case CMARK_NODE_HTML_BLOCK:
    cmark_html_render_cr(html);
    putRawHtml(renderer, node->as.literal, options);
    cmark_html_render_cr(html);
    break;
  // The stored text is written without escaping or filtering, and does not depend on the unsafe
  // option.
  case CMARK_NODE_CUSTOM_BLOCK: {
    cmark_html_render_cr(html);
    const cmark_chunk &text = entering ? node->as.custom.on_enter : node->as.custom.on_exit;
    cmark_strbuf_put(html, text.data, text.len);
    cmark_html_render_cr(html);
    break;
  }
  case CMARK_NODE_THEMATIC_BREAK:
    cmark_html_render_cr(html);
    putsBuf(html, "<hr");
    cmark_html_render_sourcepos(node, html, options);
    putsBuf(html, " />\n");
    break;
  case CMARK_NODE_PARAGRAPH: {
    cmark_node *parent = node->parent;
    cmark_node *grandparent = parent ? parent->parent : nullptr;
    // In a tight list the paragraph's parent is the item and its grandparent the list. Only the
    // paragraph tags are left out; the walk still writes the text inside.
    bool tight = grandparent && grandparent->type == CMARK_NODE_LIST && grandparent->as.list.tight;
    if (tight)
      break;
    if (entering) {
      cmark_html_render_cr(html);
      putsBuf(html, "<p");
      cmark_html_render_sourcepos(node, html, options);
      cmark_strbuf_putc(html, '>');
    } else {
      // Puts the back links inside the definition's last paragraph, so they follow its text on the
      // same line. This has to happen before the closing tag and before the definition's own exit.
      if (parent && parent->type == CMARK_NODE_FOOTNOTE_DEFINITION && node->next == nullptr) {
        cmark_strbuf_putc(html, ' ');
        putFootnoteBackrefs(renderer, html, parent, options);
      }
      putsBuf(html, "</p>\n");
    }
    break;
  }
  // walkTree writes plain text nodes itself, so this case serves text that belongs to an extension
  // without an HTML function.
  case CMARK_NODE_TEXT:
    escapeHtml(html, node->as.literal.data, node->as.literal.len);
    break;
  case CMARK_NODE_LINEBREAK:
    putsBuf(html, "<br />\n");
    break;
  case CMARK_NODE_SOFTBREAK:
    // If both options are set, hard breaks win.
    if (options & CMARK_OPT_HARDBREAKS)
      putsBuf(html, "<br />\n");
    else if (options & CMARK_OPT_NOBREAKS)
      cmark_strbuf_putc(html, ' ');
    else
      cmark_strbuf_putc(html, '\n');
    break;
  case CMARK_NODE_CODE:
    // With the math option, a code span with fence_length 2 becomes inline math; other lengths
    // stay code.
    if ((options & CMARK_OPT_MATH) && node->as.fence_length == 2) {
      putsBuf(html, "\\(");
      escapeHtml(html, node->as.literal.data, node->as.literal.len);
      putsBuf(html, "\\)");
    } else {
      putsBuf(html, "<code>");
      escapeHtml(html, node->as.literal.data, node->as.literal.len);
      putsBuf(html, "</code>");
    }
    break;
  case CMARK_NODE_HTML_INLINE:
    putRawHtml(renderer, node->as.literal, options);
    break;
  case CMARK_NODE_CUSTOM_INLINE: {
    const cmark_chunk &text = entering ? node->as.custom.on_enter : node->as.custom.on_exit;
    cmark_strbuf_put(html, text.data, text.len);
    break;
  }
  case CMARK_NODE_STRONG:
    putsBuf(html, entering ? "<strong>" : "</strong>");
    break;
  case CMARK_NODE_EMPH:
    putsBuf(html, entering ? "<em>" : "</em>");
    break;
  case CMARK_NODE_LINK:
    if (entering) {
      putsBuf(html, "<a href=\"");
      putDestination(html, node->as.link.url, options, false);
      if (node->as.link.title.len) {
        putsBuf(html, "\" title=\"");
        escapeHtml(html, node->as.link.title.data, node->as.link.title.len);
      }
      putsBuf(html, "\">");
    } else {
      putsBuf(html, "</a>");
    }
    break;
  case CMARK_NODE_IMAGE:
    if (entering) {
      if (options & CMARK_OPT_IMAGE_FIGURE)
        putsBuf(html, "<figure>");
      putsBuf(html, "<img src=\"");
      putDestination(html, node->as.link.url, options, true);
      cmark_strbuf_putc(html, '"');
      // Has to come before alt: the alt attribute is left open for the children's text, and
      // renderImageExit extends it or adds class, style and title after it.
      cmark_html_render_sourcepos(node, html, options);
      putsBuf(html, " alt=\"");
      // Switches to alt text mode until the walk comes back to this same node. An image nested in
      // the alt text does not get here, so the outer one stays in charge.
      renderer->plain = node;
    } else {
      renderImageExit(renderer, node, options);
    }
    break;
  case CMARK_NODE_FOOTNOTE_DEFINITION:
    if (entering) {
      // The first definition opens the section and the list; finishRender closes them at the end
      // of the output. Definitions therefore have to come after all other content, or that content
      // would land inside the list.
      if (renderer->footnote_ix == 0)
        putsBuf(html, "<section class=\"footnotes\" data-footnotes>\n<ol>\n");
      ++renderer->footnote_ix;
      putsBuf(html, "<li id=\"fn-");
      putFootnoteLabel(html, node);
      putsBuf(html, "\">\n");
    } else {
      // Writes the links only when the last child was not a paragraph that already did so, for
      // example when the footnote ends with a code block.
      if (putFootnoteBackrefs(renderer, html, node, options))
        cmark_strbuf_putc(html, '\n');
      putsBuf(html, "</li>\n");
    }
    break;
  case CMARK_NODE_FOOTNOTE_REFERENCE:
    if (entering) {
      cmark_node *def = node->as.parent_footnote_def;
      putsBuf(html, "<sup class=\"footnote-ref\"><a href=\"");
      if (options & CMARK_OPT_PDF) {
        putsBuf(html, kPdfLinkPrefix);
        putsBuf(html, "fnp");
        putInt(html, g_partCounter.load(std::memory_order_relaxed));
        putsBuf(html, "_fnref-");
        putFootnoteLabel(html, def);
        // Only repeated references get a number. The second one to label "a" has the id
        // "fnref-a-2_ref", which is what the second back link points to.
        if (node->as.footnote > 1) {
          cmark_strbuf_putc(html, '-');
          putInt(html, node->as.footnote);
        }
      } else {
        putsBuf(html, "#fn-");
        putFootnoteLabel(html, def);
      }
      putsBuf(html, "\" id=\"fnref-");
      putFootnoteLabel(html, def);
      if (node->as.footnote > 1) {
        cmark_strbuf_putc(html, '-');
        putInt(html, node->as.footnote);
      }
      putsBuf(html, "_ref\" data-footnote-ref>");
      cmark_escape_href(html, node->as.literal.data, node->as.literal.len);
      putsBuf(html, "</a></sup>");
    }
    break;
  default:
    // A new node type needs either a case above or an extension with an HTML function, or
    // rendering it ends up here.
    cmark_assert_fail("html", "S_render_node", "known node type");
  }
}


// Visits the tree in the iterator's order (enter, children, exit; leaves entered only) with the
// links followed directly. Each step prefetches ahead (see cmark_node_prefetch_ahead), and a
// block's next sibling is loaded while its children are written.
void walkTree(cmark_html_renderer *renderer, cmark_node *root, int options) {
  cmark_node *node = root;
  bool entering = true;
  for (;;) {
    cmark_node_prefetch_ahead(node);
    if (node->type == CMARK_NODE_TEXT && !node->extension) {
      // Most nodes are text, written the same way inside alt text and outside.
      escapeHtml(renderer->html, node->as.literal.data, node->as.literal.len);
    } else {
      renderNode(renderer, node, entering ? CMARK_EVENT_ENTER : CMARK_EVENT_EXIT, options);
      // Going down returns to the top of the loop at once; the parent's exit event comes later,
      // when the last child has no next sibling.
      if (entering && node->first_child) {
        if (node->next)
          __builtin_prefetch(node->next);
        node = node->first_child;
        continue;
      }
      if (entering && !cmark_node_is_leaf(node)) {
        entering = false;  // an empty container (leaves never have children): now leaving it
        continue;
      }
    }
    // Tested before the sibling step, so walking a single block ends with that block even if it
    // has siblings or a parent.
    if (node == root)
      break;
    if (node->next) {
      node = node->next;
      entering = true;
    } else {
      // The parent exists here, because the root test above has already ended the walk for the
      // only node that may lack one.
      node = node->parent;
      entering = false;
    }
  }
}

}  // namespace

void cmark_html_render_sourcepos(cmark_node *node, cmark_strbuf *html, int options) {
  if (!(options & CMARK_OPT_SOURCEPOS))
    return;
  // Every element carries one: the attribute is put together here and written at once.
  static constexpr char kName[] = " data-sourcepos=\"";
  // Room for the name, four numbers with up to 20 characters each, and the four marks around them.
  unsigned char buf[sizeof kName + 4 * 21 + 4];
  unsigned char *p = buf;
  std::memcpy(p, kName, sizeof kName - 1);
  p += sizeof kName - 1;
  p = formatInt(p, node->start_line);
  *p++ = ':';
  p = formatInt(p, node->start_column);
  *p++ = '-';
  p = formatInt(p, node->end_line);
  *p++ = ':';
  p = formatInt(p, node->end_column);
  *p++ = '"';
  cmark_strbuf_put(html, buf, bufsize_t(p - buf));
}

unsigned int cmark_html_part_counter_value() { return g_partCounter.load(std::memory_order_relaxed); }
// One PDF render reads the counter several times, so it should change between renders and not
// during one; otherwise the targets in one output would carry different numbers. Relaxed order is
// enough, as no other data depends on it.
void cmark_html_part_counter_increment() { g_partCounter.fetch_add(1, std::memory_order_relaxed); }

namespace {

// A renderer writing into html, with the extensions that filter raw HTML.
cmark_html_renderer startRender(cmark_strbuf *html, cmark_llist *extensions, cmark_mem *mem) {
  cmark_html_renderer renderer = {html, nullptr, nullptr, 0, 0, nullptr};
  // Collects the filtering extensions once, so that each piece of raw HTML need not go through the
  // full list. The new links point to the same extension records, and finishRender frees the links
  // alone.
  for (cmark_llist *it = extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (ext->html_filter_func)
      renderer.filter_extensions = cmark_llist_append(mem, renderer.filter_extensions, ext);
  }
  return renderer;
}

// Closes the footnote list, if one was opened, and hands over the output.
char *finishRender(cmark_html_renderer *renderer, cmark_mem *mem) {
  // A count above zero means that a definition was entered and the section tags are still open.
  if (renderer->footnote_ix)
    cmark_strbuf_puts(renderer->html, "</ol>\n</section>\n");
  cmark_llist_free(mem, renderer->filter_extensions);
  // Detaching passes the memory to the caller, who has to release it with the allocator that the
  // buffer was made with.
  return reinterpret_cast<char *>(cmark_strbuf_detach(renderer->html));
}

}  // namespace

char *cmark_render_html_with_mem(cmark_node *root, int options, cmark_llist *extensions, cmark_mem *mem) {
  cmark_strbuf html = CMARK_BUF_INIT(mem);
  cmark_html_renderer renderer = startRender(&html, extensions, mem);
  walkTree(&renderer, root, options);
  return finishRender(&renderer, mem);
}

char *cmark_render_html(cmark_node *root, int options, cmark_llist *extensions) {
  return cmark_render_html_with_mem(root, options, extensions, NODE_MEM(root));
}

namespace {

// What renderVisitedBlock keeps between calls while the parser hands over the parts of the
// document one by one.
struct BlockRender {
  cmark_html_renderer *renderer;
  int options;
  bool document_entered;
  void (*observe)(void *context, cmark_node *part);
  void *observe_context;
};

// Writes what a walk of the finished tree writes for the document's enter, one of its blocks or
// its exit.
void renderVisitedBlock(void *context, cmark_node *node) {
  auto *render = static_cast<BlockRender *>(context);
  // The document itself arrives twice, before and after its blocks, and the flag tells the two
  // apart. It goes to renderNode directly because walkTree would also visit its children.
  if (node->type == CMARK_NODE_DOCUMENT && !node->parent) {
    renderNode(render->renderer, node, render->document_entered ? CMARK_EVENT_EXIT : CMARK_EVENT_ENTER,
               render->options);
    render->document_entered = true;
    return;
  }
  // The observer sees each block before it is written, but is not called for the document in this
  // mode.
  if (render->observe)
    render->observe(render->observe_context, node);
  walkTree(render->renderer, node, render->options);
}

}  // namespace

// Renders block by block while the parser finishes, or, if cmark_block_parser_finish_each returns
// 0, finishes the whole tree and walks that. The observer, which may be null, gets single blocks
// in the first case and the complete document once in the second, so it must handle both.
char *cmark_block_parser_render_html(cmark_block_parser *parser, int options, cmark_llist *extensions,
                                     size_t markdown_size, void (*observe)(void *context, cmark_node *part),
                                     void *observe_context) {
  cmark_mem *mem = parser->mem;
  cmark_strbuf html = CMARK_BUF_INIT(mem);
  // HTML is mostly under twice its Markdown's size, under three times with source positions
  // (the buffer gets half as much again as asked for); room the output never uses is never
  // touched, so it costs no memory, and a long output is not copied as it grows.
  const size_t estimate = markdown_size * 2 + 256;
  // The limit is applied while the value is still a size_t, before it is narrowed to bufsize_t.
  // For 1000 bytes of Markdown the request is 2256.
  cmark_strbuf_grow(&html, bufsize_t(std::min<size_t>(estimate, size_t(kCmarkBufMax))));
  cmark_html_renderer renderer = startRender(&html, extensions, mem);
  BlockRender render = {&renderer, options, false, observe, observe_context};
  if (!cmark_block_parser_finish_each(parser, renderVisitedBlock, &render)) {
    // The fallback goes on with the same buffer and renderer, so it counts on no block having been
    // written before the 0 was returned.
    cmark_node *doc = cmark_block_parser_finish(parser);
    if (observe)
      observe(observe_context, doc);
    walkTree(&renderer, doc, options);
    // The tree is freed before returning, so an observer must not keep pointers to its nodes. The
    // HTML is a separate buffer and stays valid.
    cmark_node_free(doc);
  }
  return finishRender(&renderer, mem);
}
