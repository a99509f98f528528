// Extended autolinks: "www." and "http(s)://"/"ftp://" links found in text while inlines are
// parsed, and e-mail addresses linked in each block's merged text right after its inlines.
#include "markdown/engine/chars.h"
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/inlines.h"
#include "markdown/engine/parser.h"

#include <cstring>
#include <vector>

namespace {

// At most this many "@" are examined per text node: a node of thousands of "@" stays linear.
constexpr int kMaxEmailAts = 1001;

// Which ASCII bytes may be part of a host name: the same test as for other characters, made once.
struct AsciiHostTable {
  bool valid[128];
  AsciiHostTable() {
    for (int c = 0; c < 128; ++c) {
      uint8_t byte = uint8_t(c);
      int32_t ch;
      int r = cmark_utf8proc_iterate(&byte, 1, &ch);
      valid[c] = r >= 0 && !cmark_utf8proc_is_space(ch) && !cmark_utf8proc_is_punctuation(ch);
    }
  }
};

const AsciiHostTable &asciiHost() {
  // Made on first use: it reads the character tables of another file.
  static const AsciiHostTable table;
  return table;
}

bool isValidHostChar(const uint8_t *link, size_t link_len) {
  if (link[0] < 0x80)
    return asciiHost().valid[link[0]];
  int32_t ch;
  int r = cmark_utf8proc_iterate(link, bufsize_t(link_len), &ch);
  if (r < 0)
    return false;
  return !cmark_utf8proc_is_space(ch) && !cmark_utf8proc_is_punctuation(ch);
}

// Checks the labels of a domain; returns the index where the examination stopped, or 0.
size_t checkDomain(const uint8_t *data, size_t size, bool allow_short) {
  size_t np = 0, uscore1 = 0, uscore2 = 0;
  size_t i = 1;
  const bool *ascii_valid = asciiHost().valid;
  for (; i + 1 < size; ++i) {
    uint8_t c = data[i];
    if (c == '_') {
      uscore2++;
    } else if (c == '.') {
      uscore1 = uscore2;
      uscore2 = 0;
      np++;
    } else if (c == '-') {
      continue;
    } else if (c < 0x80 ? !ascii_valid[c] : !isValidHostChar(data + i, size - i)) {
      break;
    }
  }
  if (uscore1 > 0 || uscore2 > 0)
    return 0;
  if (allow_short)
    return i;
  return np ? i : 0;
}

// Trims the end of a link candidate of length link_end. Parentheses are counted once and the
// counts kept up to date as bytes are cut, so a run of closing parentheses stays linear.
size_t autolinkDelim(const uint8_t *data, size_t link_end) {
  // The link ends before any "<"; its parentheses are counted in the same pass.
  size_t opening = 0, closing = 0;
  for (size_t i = 0; i < link_end; ++i) {
    uint8_t c = data[i];
    if (c == '(') {
      opening++;
    } else if (c == ')') {
      closing++;
    } else if (c == '<') {
      link_end = i;
      break;
    }
  }
  while (link_end > 0) {
    uint8_t cclose = data[link_end - 1];
    switch (cclose) {
    case '?': case '!': case '.': case ',': case ':': case '*': case '_': case '~': case '\'': case '"': case 0:
      link_end--;
      break;
    case ';': {
      // An entity-like tail ("&" letters ";") is cut as a whole.
      size_t new_end = link_end >= 2 ? link_end - 2 : 0;
      while (new_end > 0 && cmark_isalpha(data[new_end]))
        new_end--;
      if (link_end >= 2 && new_end < link_end - 2 && data[new_end] == '&') {
        for (size_t i = new_end; i < link_end; ++i) {
          if (data[i] == '(')
            opening--;
          else if (data[i] == ')')
            closing--;
        }
        link_end = new_end;
      } else {
        link_end--;
      }
      break;
    }
    case ')':
      if (closing <= opening)
        return link_end;
      closing--;
      link_end--;
      break;
    default:
      return link_end;
    }
  }
  return link_end;
}

// A chunk owning a copy of prefix + text, terminated by a NUL as a detached buffer would be.
cmark_chunk ownedChunk(cmark_mem *mem, const char *prefix, size_t prefix_len, const uint8_t *text, size_t len) {
  auto *data = static_cast<unsigned char *>(mem->realloc(nullptr, prefix_len + len + 1));
  if (prefix_len)
    std::memcpy(data, prefix, prefix_len);
  if (len)
    std::memcpy(data + prefix_len, text, len);
  data[prefix_len + len] = 0;
  return cmark_chunk{data, bufsize_t(prefix_len + len), 1};
}

// A link to url whose one text child shows text. Both nodes come from the parse's node pool, so
// they lie next to the block's other inlines.
cmark_node *makeLink(cmark_block_parser *parser, cmark_chunk url, cmark_chunk text) {
  cmark_node *node = cmark_node_pool_make(parser->node_pool, parser->mem, CMARK_NODE_LINK);
  node->as.link.url = url;
  node->as.link.title = cmark_chunk_empty();
  cmark_node *text_node = cmark_node_pool_make(parser->node_pool, parser->mem, CMARK_NODE_TEXT);
  text_node->as.literal = text;
  cmark_node_append_raw(node, text_node);
  return node;
}

cmark_node *wwwMatch(cmark_block_parser *parser, cmark_inline_parser *inline_parser) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  int max_rewind = cmark_inline_parser_get_offset(inline_parser);
  uint8_t *data = chunk->data + max_rewind;
  size_t size = size_t(chunk->len - max_rewind);
  if (size < 4 || data[1] != 'w' || data[2] != 'w' || data[3] != '.')
    return nullptr;
  if (max_rewind > 0) {
    uint8_t before = data[-1];
    if (before != '*' && before != '_' && before != '~' && before != '(' && !cmark_isspace(before))
      return nullptr;
  }
  size_t link_end = checkDomain(data, size, false);
  if (link_end == 0)
    return nullptr;
  while (link_end < size && !cmark_isspace(data[link_end]))
    link_end++;
  link_end = autolinkDelim(data, link_end);
  if (link_end == 0)
    return nullptr;
  int start_column = cmark_inline_parser_get_column(inline_parser);
  cmark_inline_parser_set_offset(inline_parser, int(max_rewind + link_end));
  // The text borrows the block's bytes as plain text nodes do; the address needs its scheme.
  cmark_node *node = makeLink(parser, ownedChunk(parser->mem, "http://", 7, data, link_end),
                              cmark_chunk{data, bufsize_t(link_end), 0});
  int line = cmark_inline_parser_get_line(inline_parser);
  node->start_line = node->end_line = line;
  node->start_column = start_column;
  node->end_column = start_column + int(link_end) - 1;
  node->first_child->start_line = node->first_child->end_line = line;
  node->first_child->start_column = node->start_column;
  node->first_child->end_column = node->end_column;
  return node;
}

cmark_node *urlMatch(cmark_block_parser *parser, cmark_node *parent, cmark_inline_parser *inline_parser) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  size_t max_rewind = size_t(cmark_inline_parser_get_offset(inline_parser));
  uint8_t *data = chunk->data + max_rewind;
  size_t size = size_t(chunk->len) - max_rewind;
  if (size < 4 || data[1] != '/' || data[2] != '/')
    return nullptr;
  size_t rewind = 0;
  while (rewind < max_rewind && cmark_isalpha(data[-int(rewind) - 1]))
    rewind++;
  // The letters before ":" must be a known scheme, in any case.
  if (rewind < 3 || rewind > 5)
    return nullptr;
  char scheme[5];
  for (size_t i = 0; i < rewind; i++)
    scheme[i] = char((data - rewind)[i] | 32);
  bool scheme_ok = (rewind == 4 && std::memcmp(scheme, "http", 4) == 0) ||
                   (rewind == 5 && std::memcmp(scheme, "https", 5) == 0) ||
                   (rewind == 3 && std::memcmp(scheme, "ftp", 3) == 0);
  if (!scheme_ok)
    return nullptr;
  if (!isValidHostChar(data + 3, size - 3))
    return nullptr;
  size_t link_end = checkDomain(data + 3, size - 3, true);
  if (link_end == 0)
    return nullptr;
  link_end += 3;
  while (link_end < size && !cmark_isspace(data[link_end]))
    link_end++;
  link_end = autolinkDelim(data, link_end);
  if (link_end == 0)
    return nullptr;
  cmark_inline_parser_set_offset(inline_parser, int(max_rewind + link_end));
  cmark_node_unput(parent, int(rewind));
  cmark_chunk text{data - rewind, bufsize_t(link_end + rewind), 0};
  return makeLink(parser, text, text);
}

__attribute__((noinline)) cmark_node *matchLink(cmark_block_parser *parser, cmark_node *parent, unsigned char c,
                                                 cmark_inline_parser *inline_parser) {
  // The bytes after the trigger turn most candidates away: look at them before anything else.
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  int offset = cmark_inline_parser_get_offset(inline_parser);
  if (chunk->len - offset < 4)
    return nullptr;
  const uint8_t *data = chunk->data + offset;
  bool candidate = c == ':' ? data[1] == '/' && data[2] == '/' : data[1] == 'w' && data[2] == 'w' && data[3] == '.';
  if (!candidate)
    return nullptr;
  if (cmark_inline_parser_in_bracket(inline_parser, false) || cmark_inline_parser_in_bracket(inline_parser, true))
    return nullptr;
  return c == ':' ? urlMatch(parser, parent, inline_parser) : wwwMatch(parser, inline_parser);
}

// Called at the start of every text run: other characters are turned away before any setup.
cmark_node *matchInline(cmark_syntax_extension *ext, cmark_block_parser *parser, cmark_node *parent,
                        unsigned char c, cmark_inline_parser *inline_parser) {
  if (c != ':' && c != 'w')
    return nullptr;
  return matchLink(parser, parent, c, inline_parser);
}

// Finds the e-mail address around the "@" at index at of data[0..size), not reaching before
// start; returns its [begin, end) or false.
bool findEmail(const uint8_t *data, size_t start, size_t at, size_t size, size_t *begin, size_t *end) {
  size_t rewind = 0;
  while (at - rewind > start) {
    uint8_t c = data[at - rewind - 1];
    if (cmark_isalnum(c) || std::strchr(".+-_", c) != nullptr) {
      rewind++;
      continue;
    }
    break;
  }
  if (rewind == 0 || (at - rewind > start && data[at - rewind - 1] == '/'))
    return false;
  const uint8_t *from = data + at;
  size_t rest = size - at;
  size_t link_end = 0;
  int nb = 0, np = 0;
  for (; link_end < rest; ++link_end) {
    uint8_t c = from[link_end];
    if (cmark_isalnum(c))
      continue;
    if (c == '@')
      nb++;
    else if (c == '.' && link_end < rest - 1 && cmark_isalnum(from[link_end + 1]))
      np++;
    else if (c != '-' && c != '_')
      break;
  }
  if (link_end < 2 || nb != 1 || np == 0 || (!cmark_isalpha(from[link_end - 1]) && from[link_end - 1] != '.'))
    return false;
  link_end = autolinkDelim(from, link_end);
  if (link_end == 0)
    return false;
  *begin = at - rewind;
  *end = at + link_end;
  return true;
}

// Links the e-mail addresses of one text node. All addresses are found first and the node is
// split once, so each byte is copied at most once; at most kMaxEmailAts "@" are examined.
void postprocessText(cmark_block_parser *parser, cmark_node *text) {
  const uint8_t *data = text->as.literal.data;
  size_t size = size_t(text->as.literal.len);
  struct Span {
    size_t begin, end;
  };
  std::vector<Span> spans;
  size_t start = 0;
  int examined = 0;
  while (start < size && examined < kMaxEmailAts) {
    const void *found = std::memchr(data + start, '@', size - start);
    if (!found)
      break;
    size_t at = size_t(static_cast<const uint8_t *>(found) - data);
    examined++;
    size_t begin, end;
    if (findEmail(data, start, at, size, &begin, &end)) {
      spans.push_back({begin, end});
      start = end;
    } else {
      start = at + 1;
    }
  }
  if (spans.empty())
    return;
  cmark_mem *mem = parser->mem;
  cmark_node *last = text;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span &s = spans[i];
    size_t len = s.end - s.begin;
    cmark_node *link = makeLink(parser, ownedChunk(mem, "mailto:", 7, data + s.begin, len),
                                ownedChunk(mem, "", 0, data + s.begin, len));
    cmark_node_insert_after_raw(last, link);
    size_t next_begin = i + 1 < spans.size() ? spans[i + 1].begin : size;
    cmark_node *post = cmark_node_pool_make(parser->node_pool, mem, CMARK_NODE_TEXT);
    post->as.literal = ownedChunk(mem, "", 0, data + s.end, next_begin - s.end);
    cmark_node_insert_after_raw(link, post);
    last = post;
  }
  // The first node keeps the bytes before the first address.
  text->as.literal.len = bufsize_t(spans.front().begin);
}

// Links the e-mail addresses in the text nodes under root, except in link texts.
void linkEmails(cmark_block_parser *parser, cmark_node *root) {
  cmark_iter local;
  cmark_iter_init(&local, root);
  cmark_event_type ev;
  bool in_link = false;
  while ((ev = cmark_iter_next(&local)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(&local);
    if (in_link) {
      if (ev == CMARK_EVENT_EXIT && node->type == CMARK_NODE_LINK)
        in_link = false;
      continue;
    }
    if (ev == CMARK_EVENT_ENTER && node->type == CMARK_NODE_LINK) {
      in_link = true;
      continue;
    }
    // The iterator already points past this node, so the link and the text that a split
    // inserts after it are not visited again.
    if (ev == CMARK_EVENT_ENTER && node->type == CMARK_NODE_TEXT)
      postprocessText(parser, node);
  }
}

bool containsBytes(const cmark_strbuf &content, const char *bytes) {
  const unsigned char *p = content.ptr;
  const unsigned char *end = p + content.size;
  size_t n = std::strlen(bytes);
  while (p && end - p >= ptrdiff_t(n)) {
    auto *found = static_cast<const unsigned char *>(std::memchr(p, bytes[0], size_t(end - p - ptrdiff_t(n) + 1)));
    if (!found)
      return false;
    if (std::memcmp(found, bytes, n) == 0)
      return true;
    p = found + 1;
  }
  return false;
}

// Only "@" in the text, or an entity for it ("&#64;", "&#x40;", "&commat;"), can give an address.
bool mayHoldEmail(const cmark_strbuf &content) {
  const unsigned char *p = content.ptr;
  size_t size = size_t(content.size);
  if (size == 0)
    return false;
  if (std::memchr(p, '@', size))
    return true;
  const unsigned char *end = p + size;
  while ((p = static_cast<const unsigned char *>(std::memchr(p, '&', size_t(end - p)))) != nullptr) {
    if (end - p > 1 && (p[1] == '#' || (end - p >= 8 && std::memcmp(p + 1, "commat;", 7) == 0)))
      return true;
    ++p;
  }
  return false;
}

// The footnote pass, run after every block's inlines, writes undefined references back as text
// and merges that text with its neighbours; a block that may hold a reference is linked only
// after it, in postprocess. Blocks deferred on this thread's current parse:
thread_local bool t_deferred = false;

bool deferredToFootnotes(cmark_block_parser *parser, cmark_node *block) {
  return (parser->options & CMARK_OPT_FOOTNOTES) && containsBytes(block->content, "[^");
}

void postprocessBlock(cmark_syntax_extension *ext, cmark_block_parser *parser, cmark_node *block) {
  if (!mayHoldEmail(block->content))
    return;
  if (deferredToFootnotes(parser, block)) {
    t_deferred = true;
    return;
  }
  linkEmails(parser, block);
}

// Links the blocks deferred to after the footnote pass: a walk over the blocks under root (the
// document, or one block when the document is finished block by block) and root itself, entered
// only when a block was deferred.
cmark_node *postprocess(cmark_syntax_extension *ext, cmark_block_parser *parser, cmark_node *root) {
  if (!t_deferred)
    return root;
  t_deferred = false;
  cmark_node *node = root;
  while (node) {
    if (cmark_node_contains_inlines(node)) {
      if (mayHoldEmail(node->content) && deferredToFootnotes(parser, node))
        linkEmails(parser, node);
    } else if (node->first_child && !cmark_node_type_is_inline(node->first_child->type)) {
      node = node->first_child;
      continue;
    }
    while (node != root && !node->next)
      node = node->parent;
    node = node == root ? nullptr : node->next;
  }
  return root;
}

}  // namespace

cmark_syntax_extension *create_autolink_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("autolink");
  cmark_syntax_extension_set_match_inline_func(ext, matchInline);
  cmark_syntax_extension_set_postprocess_block_func(ext, postprocessBlock);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  ext->postprocess_only_with_footnotes = true;  // only footnote-deferred blocks wait for it
  cmark_mem *mem = &cmark_default_mem;
  cmark_llist *special_chars = cmark_llist_append(mem, nullptr, reinterpret_cast<void *>(uintptr_t(':')));
  special_chars = cmark_llist_append(mem, special_chars, reinterpret_cast<void *>(uintptr_t('w')));
  cmark_syntax_extension_set_special_inline_chars(ext, special_chars);
  // matchLink turns both away unless these follow ("://", "www."): the scanner need not stop.
  cmark_syntax_extension_add_special_inline_follow(ext, ':', "//");
  cmark_syntax_extension_add_special_inline_follow(ext, 'w', "ww.");
  return ext;
}
