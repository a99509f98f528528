/*
 * Turns markdown into HTML or into a text dump of its tree, and rewrites HTML into one canonical
 * form so that two renderings can be compared. Each markdown path starts in fedParser, which
 * returns a parser that has the whole text but is not finished. From there parse produces a tree,
 * used by renderMarkdown and dumpTree, while renderMarkdownOnePass has the parser write the HTML
 * directly. renderMarkdown runs both ways and throws if their bytes differ. normalizeHtml works on
 * HTML text alone and needs no parser.
 */
#include "EngineTestSupport.h"

#include "markdown/engine/chars.h"
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace velto::test {

namespace {

// The caller owns the returned parser and must free it. Extensions are looked up by name and
// attached before any text is fed, so they take part from the first line.
cmark_block_parser *fedParser(const std::string &markdown, int options, const std::vector<std::string> &extensions) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_block_parser *parser = cmark_block_parser_new(options);
  for (const std::string &name : extensions) {
    cmark_syntax_extension *ext = cmark_find_syntax_extension(name.c_str());
    if (!ext) {
      // The parser is a raw pointer, so it has to be freed by hand before the throw.
      cmark_block_parser_free(parser);
      throw std::runtime_error("unknown extension " + name);
    }
    cmark_block_parser_attach(parser, ext);
  }
  cmark_block_parser_feed(parser, markdown.data(), markdown.size());
  return parser;
}

// The tree outlives the parser that built it; the caller frees it with cmark_node_free.
cmark_node *parse(const std::string &markdown, int options, const std::vector<std::string> &extensions) {
  cmark_block_parser *parser = fedParser(markdown, options, extensions);
  cmark_node *doc = cmark_block_parser_finish(parser);
  cmark_block_parser_free(parser);
  return doc;
}

std::string typeName(cmark_node *node) {
  switch (node->type) {
  case CMARK_NODE_DOCUMENT: return "document";
  case CMARK_NODE_BLOCK_QUOTE: return "block_quote";
  case CMARK_NODE_LIST: return "list";
  case CMARK_NODE_ITEM: return "item";
  case CMARK_NODE_CODE_BLOCK: return "code_block";
  case CMARK_NODE_HTML_BLOCK: return "html_block";
  case CMARK_NODE_CUSTOM_BLOCK: return "custom_block";
  case CMARK_NODE_PARAGRAPH: return "paragraph";
  case CMARK_NODE_HEADING: return "heading";
  case CMARK_NODE_THEMATIC_BREAK: return "thematic_break";
  case CMARK_NODE_FOOTNOTE_DEFINITION: return "footnote_definition";
  case CMARK_NODE_TEXT: return "text";
  case CMARK_NODE_SOFTBREAK: return "softbreak";
  case CMARK_NODE_LINEBREAK: return "linebreak";
  case CMARK_NODE_CODE: return "code";
  case CMARK_NODE_HTML_INLINE: return "html_inline";
  case CMARK_NODE_CUSTOM_INLINE: return "custom_inline";
  case CMARK_NODE_EMPH: return "emph";
  case CMARK_NODE_STRONG: return "strong";
  case CMARK_NODE_LINK: return "link";
  case CMARK_NODE_IMAGE: return "image";
  case CMARK_NODE_FOOTNOTE_REFERENCE: return "footnote_reference";
  default: break;
  }
  // The extension types are no case labels above, so they reach this point through the default
  // branch.
  if (node->type == CMARK_NODE_TABLE) return "table";
  if (node->type == CMARK_NODE_TABLE_ROW) return "table_row";
  if (node->type == CMARK_NODE_TABLE_CELL) return "table_cell";
  if (node->type == CMARK_NODE_STRIKETHROUGH) return "strikethrough";
  return "unknown";
}

std::string chunkText(const cmark_chunk &c) { return std::string(reinterpret_cast<const char *>(c.data), size_t(c.len)); }

// Compares exactly and so expects lower-case names, which normalizeHtml produces. An empty name is
// no block tag.
bool isBlockTag(const std::string &tag) {
  static const char *const kBlockTags[] = {
      "article", "header", "aside", "hgroup", "blockquote", "hr", "iframe", "body", "li", "map", "button", "object",
      "canvas", "ol", "caption", "output", "col", "p", "colgroup", "pre", "dd", "progress", "div", "section", "dl",
      "table", "td", "dt", "tbody", "embed", "textarea", "fieldset", "tfoot", "figcaption", "th", "figure", "thead",
      "footer", "tr", "form", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "video", "script", "style"};
  for (const char *t : kBlockTags)
    if (tag == t)
      return true;
  return false;
}

std::string rstrip(std::string s) {
  // The cast matters: std::isspace is undefined for negative values, which char can hold for bytes
  // above 0x7F.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
  return s;
}

std::string decodeRefs(const std::string &text) {
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  // The _f variant is needed because the plain one appends nothing when the text has no ampersand.
  cmark_unescape_html_f(&buf, reinterpret_cast<const uint8_t *>(text.data()), bufsize_t(text.size()));
  std::string out(reinterpret_cast<char *>(buf.ptr), size_t(buf.size));
  cmark_strbuf_free(&buf);
  return out;
}

// Used after decodeRefs, this gives each character a single spelling: a bare quote, &quot; and
// &#34; all end as &quot;.
std::string escapeChars(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string renderMarkdown(const std::string &markdown, int parseOptions, const std::vector<std::string> &extensions,
                           int renderOptions) {
  // A negative renderOptions means that the parse options serve for rendering too.
  const int options = renderOptions < 0 ? parseOptions : renderOptions;
  cmark_node *doc = parse(markdown, parseOptions, extensions);
  char *html = cmark_render_html(doc, options, nullptr);
  // Copied first, because the rendered string belongs to the engine's allocator and goes back to
  // it on the next line.
  std::string out(html);
  cmark_default_mem.free(html);
  cmark_node_free(doc);
  // Every case also checks that the one-pass render writes the same bytes.
  const std::string onePass = renderMarkdownOnePass(markdown, parseOptions, extensions, renderOptions);
  if (onePass != out) {
    // The comparison stops at the shorter output, so if one is a prefix of the other, at is the
    // length of the shorter. The message shows 160 bytes from 80 before that point: with at = 100
    // it starts at 20. from never exceeds either length, so substr can't throw.
    const size_t at = size_t(std::mismatch(out.begin(), out.begin() + std::min(out.size(), onePass.size()),
                                           onePass.begin()).first - out.begin());
    const size_t from = at > 80 ? at - 80 : 0;
    throw std::logic_error("the one-pass render differs from the tree render at byte " + std::to_string(at) +
                           ":\n" + out.substr(from, 160) + "\n--- one pass:\n" + onePass.substr(from, 160));
  }
  return out;
}

std::string renderMarkdownOnePass(const std::string &markdown, int parseOptions,
                                  const std::vector<std::string> &extensions, int renderOptions) {
  // A second parser of its own, so renderMarkdown parses the text twice.
  cmark_block_parser *parser = fedParser(markdown, parseOptions, extensions);
  char *html = cmark_block_parser_render_html(parser, renderOptions < 0 ? parseOptions : renderOptions, nullptr,
                                              markdown.size());
  std::string out(html);
  cmark_default_mem.free(html);
  cmark_block_parser_free(parser);
  return out;
}


std::string dumpTree(const std::string &markdown, int options, const std::vector<std::string> &extensions,
                     bool positions) {
  cmark_node *doc = parse(markdown, options, extensions);
  std::string out;
  cmark_iter *iter = cmark_iter_new(doc);
  int depth = 0;
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(iter);
    // Leaves produce no exit event, so depth is raised below only for nodes that can hold
    // children. Raising it for a leaf would indent everything after it too far.
    if (ev == CMARK_EVENT_EXIT) {
      depth--;
      continue;
    }
    out += std::string(size_t(depth) * 2, ' ') + typeName(node);
    if (positions)
      out += " [" + std::to_string(node->start_line) + ":" + std::to_string(node->start_column) + "-" +
             std::to_string(node->end_line) + ":" + std::to_string(node->end_column) + "]";
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      out += " \"" + chunkText(node->as.literal) + "\"";
      break;
    case CMARK_NODE_CODE_BLOCK:
      out += " info=\"" + chunkText(node->as.code.info) + "\" \"" + chunkText(node->as.code.literal) + "\"";
      break;
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
      out += " url=\"" + chunkText(node->as.link.url) + "\"";
      // An empty title is left out, so it looks the same as no title in the dump.
      if (node->as.link.title.len)
        out += " title=\"" + chunkText(node->as.link.title) + "\"";
      break;
    case CMARK_NODE_HEADING:
      out += " level=" + std::to_string(node->as.heading.level);
      break;
    case CMARK_NODE_LIST:
      out += node->as.list.list_type == CMARK_ORDERED_LIST ? " ordered start=" + std::to_string(node->as.list.start)
                                                           : std::string(" bullet");
      out += node->as.list.tight ? " tight" : " loose";
      break;
    default:
      break;
    }
    out += "\n";
    if (!cmark_node_is_leaf(node))
      depth++;
  }
  // The iterator refers to nodes of the tree, so it goes before the tree does.
  cmark_iter_free(iter);
  cmark_node_free(doc);
  return out;
}

// Scans the HTML once. Complete tags, comments and declarations go to the output; all else gathers
// in text until the next of them flushes it through handleData. As an example, "<p>a  b</p>", a
// newline and "<ul>" come out as "<p>a b</p><ul>".
std::string normalizeHtml(const std::string &html) {
  std::string output;
  // last is the kind of the latest token and lastTag the latest tag name. With this start value
  // and no tag name yet, leading whitespace is reduced to one space but not removed.
  std::string last = "starttag";
  std::string lastTag;
  bool inPre = false;
  size_t i = 0;
  const size_t n = html.size();
  auto handleData = [&](std::string data) {
    bool afterTag = last == "endtag" || last == "starttag";
    bool afterBlockTag = afterTag && isBlockTag(lastTag);
    // A newline after a line break does not show, so it is dropped, whatever inPre says.
    if (afterTag && lastTag == "br") {
      size_t k = 0;
      while (k < data.size() && data[k] == '\n')
        k++;
      data.erase(0, k);
    }
    // Inside pre whitespace is content and stays as it is; elsewhere each run becomes one space.
    if (!inPre) {
      std::string collapsed;
      bool space = false;
      for (char c : data) {
        if (std::isspace(static_cast<unsigned char>(c))) {
          if (!space)
            collapsed += ' ';
          space = true;
        } else {
          collapsed += c;
          space = false;
        }
      }
      data = collapsed;
    }
    if (afterBlockTag && !inPre) {
      size_t k = 0;
      while (k < data.size() && std::isspace(static_cast<unsigned char>(data[k])))
        k++;
      data.erase(0, k);
      // Text after a closing block tag loses whitespace at both ends, but after an opening one
      // only in front: "<p> x <em>" keeps the space before <em>, since it separates words.
      if (last == "endtag")
        data = rstrip(data);
    }
    output += data;
    last = "data";
  };
  std::string text;
  auto flushText = [&]() {
    if (!text.empty()) {
      handleData(escapeChars(decodeRefs(text)));
      text.clear();
    }
  };
  while (i < n) {
    // A '<' that starts nothing complete falls through to the bottom of the loop and becomes text,
    // written as &lt;. That also covers a comment or declaration without its end.
    if (html[i] == '<' && i + 1 < n) {
      if (html.compare(i, 4, "<!--") == 0) {
        size_t end = html.find("-->", i + 4);
        if (end != std::string::npos) {
          flushText();
          output += html.substr(i, end + 3 - i);
          last = "comment";
          i = end + 3;
          continue;
        }
      } else if (html[i + 1] == '!' || html[i + 1] == '?') {
        size_t end = html.find('>', i);
        if (end != std::string::npos) {
          flushText();
          output += html.substr(i, end + 1 - i);
          last = html[i + 1] == '!' ? "decl" : "pi";
          i = end + 1;
          continue;
        }
      } else if (std::isalpha(static_cast<unsigned char>(html[i + 1])) ||
                 (html[i + 1] == '/' && i + 2 < n && std::isalpha(static_cast<unsigned char>(html[i + 2])))) {
        bool closing = html[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        std::string name;
        while (j < n && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-'))
          name += char(std::tolower(static_cast<unsigned char>(html[j++])));
        std::vector<std::pair<std::string, std::string>> attrs;
        bool selfClosing = false;
        // Stays false when the input ends before '>'. Nothing has been written and i has not moved
        // by then, so the '<' can still be taken as text.
        bool ok = false;
        while (j < n) {
          while (j < n && std::isspace(static_cast<unsigned char>(html[j])))
            j++;
          if (j >= n)
            break;
          if (html[j] == '>') {
            ok = true;
            j++;
            break;
          }
          if (html[j] == '/' && j + 1 < n && html[j + 1] == '>') {
            selfClosing = true;
            ok = true;
            j += 2;
            break;
          }
          std::string an;
          while (j < n && !std::isspace(static_cast<unsigned char>(html[j])) && html[j] != '=' && html[j] != '>' &&
                 !(html[j] == '/' && j + 1 < n && html[j + 1] == '>'))
            an += char(std::tolower(static_cast<unsigned char>(html[j++])));
          // Only a stray '=' gets here with an empty name. Stepping over it keeps the loop from
          // standing still.
          if (an.empty()) {
            j++;
            continue;
          }
          std::string value;
          bool hasValue = false;
          // k looks past spaces for '='. j follows only if one is found, so in "a b" the two
          // remain separate attributes.
          size_t k = j;
          while (k < n && std::isspace(static_cast<unsigned char>(html[k])))
            k++;
          if (k < n && html[k] == '=') {
            k++;
            while (k < n && std::isspace(static_cast<unsigned char>(html[k])))
              k++;
            hasValue = true;
            if (k < n && (html[k] == '"' || html[k] == '\'')) {
              char q = html[k];
              size_t e = html.find(q, k + 1);
              // A quote that never closes leaves ok false, which makes the whole tag text.
              if (e == std::string::npos)
                break;
              value = html.substr(k + 1, e - k - 1);
              k = e + 1;
            } else {
              // A slash belongs to an unquoted value: in <a href=x/> the value is "x/" and the tag
              // is not self-closing.
              while (k < n && !std::isspace(static_cast<unsigned char>(html[k])) && html[k] != '>')
                value += html[k++];
            }
            j = k;
          }
          // A leading \x01 marks "has a value", so an empty value differs from none.
          std::string marked;
          if (hasValue) {
            marked.push_back('\x01');
            marked.append(decodeRefs(value));
          }
          attrs.emplace_back(an, marked);
        }
        if (ok) {
          // Must run before inPre changes, or the text in front of </pre> would have its
          // whitespace collapsed.
          flushText();
          if (closing) {
            // The output is not trimmed for a closing pre, so newlines at the end of a code block
            // still count in the comparison.
            if (name == "pre")
              inPre = false;
            else if (isBlockTag(name))
              output = rstrip(output);
            output += "</" + name + ">";
            lastTag = name;
            last = "endtag";
          } else {
            if (name == "pre")
              inPre = true;
            if (isBlockTag(name))
              output = rstrip(output);
            output += "<" + name;
            // Sorts by name, then value, so attribute order makes no difference.
            std::sort(attrs.begin(), attrs.end());
            for (auto &[k, v] : attrs) {
              output += " " + k;
              // substr(1) drops the marker byte. A present but empty value is written as ="" and a
              // bare attribute gets no equals sign.
              if (!v.empty())
                output += "=\"" + escapeChars(v.substr(1)) + "\"";
            }
            output += ">";
            lastTag = name;
            // <br /> and <br> are written alike, but the slash form counts as an end tag, so after
            // a block tag such as <hr /> the text that follows is trimmed at both ends.
            last = selfClosing ? "endtag" : "starttag";
          }
          i = j;
          continue;
        }
      }
    }
    text += html[i++];
  }
  flushText();
  return output;
}

}  // namespace velto::test
