// The inline parser: one pass per leaf block over its text, with a delimiter stack for emphasis
// and extension runs and a bracket stack for links, images and footnote references.
#include "markdown/engine/inlines.h"

#include "markdown/engine/chars.h"
#include "markdown/engine/extension.h"
#include "markdown/engine/parser.h"
#include "markdown/engine/scanners.h"

#include <cstddef>
#include <cstring>

namespace {

// Backtick runs longer than this never open a code span: remembering closer positions per run
// length is what keeps many unmatched runs linear.
constexpr bufsize_t kMaxBackticks = 80;
// More open parentheses than this in an unbracketed destination make it no destination.
constexpr size_t kMaxLinkParens = 32;

// One open "[" or "![" waiting for its "]". Records form a stack through previous. position is the
// input offset just past the opening bracket, so the bracketed text starts there, and delimiters
// inside the brackets have positions at or past it.
struct bracket {
  bracket *previous;
  cmark_node *inl_text;
  bufsize_t position;
  bool image;
  // An inactive bracket stays on the stack so that its "]" still pairs with it, but it can no
  // longer become a link, an image or a footnote reference.
  bool active;
  // Set when another bracket is pushed while this one is on top. The text then holds a bracket of
  // its own, so handleCloseBracket won't look that text up as a shortcut or collapsed label.
  bool bracket_after;
};

}  // namespace

// The order of the members matters: initSubject zeroes the bytes before the backtick table and the
// bytes from backticks_cleared to the end as two separate ranges. A member placed between the
// table and backticks_cleared would start out uninitialised.
struct cmark_inline_parser {
  cmark_mem *mem;
  cmark_chunk input;
  int line;
  bufsize_t pos;
  int block_offset;
  // Minus the input offset at which the current source line starts, so that adding it to an offset
  // gives a column within that line. It is 0 for the block's first line and is reset by
  // handleNewline.
  int column_offset;
  cmark_map *refmap;
  delimiter *last_delim;
  bracket *last_bracket;
  // Where the last run of each length starts, recorded by the first scan for a closing run
  // (cleared only then: most blocks have no code span, and the table is large).
  bufsize_t backticks[kMaxBackticks + 1];
  bool backticks_cleared;
  // Set once a scan has reached the end of the input. From then on the table holds the last start
  // of each run length that lies ahead, and a search can be refused without reading the text
  // again.
  bool scanned_for_backticks;
  // Active brackets on the stack, so the autolink extension's in-bracket test is O(1).
  int active_link_brackets;
  int active_image_brackets;
  int options;
  cmark_block_parser *block_parser;
  const cmark_inline_tables *tables;
  // The last text node appended that no delimiter or bracket refers to; a following text node
  // whose bytes continue it in the input is folded into it instead of becoming a sibling.
  cmark_node *merge_tail;
  // Finished delimiter and bracket records for reuse (the block parser's, while it runs).
  cmark_inline_caches caches;
  // Set when a text node was appended right after another: only then can the block end up
  // with adjacent text nodes to merge (emphasis and links are made in place around them).
  bool adjacent_text;
};

namespace {

using subject = cmark_inline_parser;

// The bytes that end a text run in every table set. cmark_inline_tables_init marks them, and
// cmark_inlines_remove_special_character refuses to unmark them.
const int8_t kDefaultSpecial[] = {'\n', '\r', '!', '&', '*', '<', '[', '\\', ']', '_', '`'};

// Returns 0 at the end of the input, so loops that compare with a particular character stop there
// without a test of their own. parseInline also takes a 0 as the end.
inline unsigned char peekChar(subject *subj) { return subj->pos < subj->input.len ? subj->input.data[subj->pos] : 0; }
// Only the upper bound is checked: a caller that steps backwards must keep pos at 0 or above
// itself.
inline unsigned char peekAt(subject *subj, bufsize_t pos) { return pos < subj->input.len ? subj->input.data[pos] : 0; }
inline bool isEof(subject *subj) { return subj->pos >= subj->input.len; }
inline void advance(subject *subj) { subj->pos += 1; }
inline bool isLineEndChar(unsigned char c) { return c == '\n' || c == '\r'; }

// Null when there is no block parser. makeSimple and discardNode both go through this, so a node
// is handed back to the same pool it was made from.
cmark_node_pool *nodePool(subject *subj) { return subj->block_parser ? subj->block_parser->node_pool : nullptr; }

cmark_node *makeSimple(subject *subj, uint16_t t) {
  cmark_node *node = cmark_node_pool_make(nodePool(subj), subj->mem, t);
  node->flags |= CMARK_NODE__EMPTY_CONTENT;
  return node;
}

cmark_text_pool *textPool(subject *subj) { return subj->block_parser ? subj->block_parser->text_pool : nullptr; }

// A buffer with room for room bytes from the text pool, so that text the inline pass rewrites
// (unescaped, merged) needs no heap block of its own; it moves to the heap only if it outgrows
// the room.
cmark_strbuf pooledBuffer(cmark_text_pool *pool, cmark_mem *mem, bufsize_t room) {
  // With a pool, the room is reserved at once and later writes fill it. Without a pool, or with no
  // room asked for, the buffer is returned in its initial empty state and belongs to mem.
  cmark_strbuf buf = CMARK_BUF_INIT(mem);
  if (pool && room > 0)
    cmark_text_pool_grow(pool, &buf, room);
  return buf;
}

cmark_chunk cleanUrl(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *url);
cmark_chunk cleanTitle(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *title);

void discardNode(subject *subj, cmark_node *node) {
  cmark_node_pool_discard(nodePool(subj), node);
}

cmark_node *makeLiteral(subject *subj, uint16_t t, bufsize_t start, bufsize_t end, cmark_chunk s) {
  cmark_node *e = makeSimple(subj, t);
  e->start_line = e->end_line = subj->line;
  // start and end are 0-based offsets into the input, with end on the last byte, while node
  // columns are 1-based. In "ab\ncd" the second line starts at offset 3, so column_offset is -3
  // and "c" gets 3 + 1 - 3 = 1, plus the block's own offset.
  e->start_column = start + 1 + subj->column_offset + subj->block_offset;
  e->end_column = end + 1 + subj->column_offset + subj->block_offset;
  e->as.literal = s;
  return e;
}

cmark_node *makeStr(subject *subj, bufsize_t start, bufsize_t end, cmark_chunk s) {
  return makeLiteral(subj, CMARK_NODE_TEXT, start, end, s);
}

cmark_node *makeStrWithEntities(subject *subj, bufsize_t start, bufsize_t end, cmark_chunk *src) {
  // Most text has no "&", and then the node can borrow src as it stands. A buffer is set up only
  // when there may be an entity to decode, and it is dropped again if the decoder reports nothing
  // to use.
  if (!std::memchr(src->data, '&', size_t(src->len)))
    return makeStr(subj, start, end, *src);
  cmark_strbuf unescaped = pooledBuffer(textPool(subj), subj->mem, src->len);
  if (cmark_unescape_html(&unescaped, src->data, src->len))
    return makeStr(subj, start, end, cmark_chunk_buf_detach(&unescaped));
  cmark_strbuf_free(&unescaped);
  return makeStr(subj, start, end, *src);
}

cmark_chunk cleanAutolink(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *url, bool is_email) {
  // This trims the caller's chunk in place, so makeAutolink builds the link text from the trimmed
  // address too.
  cmark_chunk_trim(url);
  if (url->len == 0)
    return cmark_chunk_empty();
  // The 7 extra bytes are the length of "mailto:", which goes in front of an email address in the
  // destination but not in the visible text.
  cmark_strbuf buf = pooledBuffer(pool, mem, url->len + (is_email ? 7 : 0));
  if (is_email)
    cmark_strbuf_puts(&buf, "mailto:");
  cmark_unescape_html_f(&buf, url->data, url->len);
  return cmark_chunk_buf_detach(&buf);
}

cmark_node *makeAutolink(subject *subj, bufsize_t start, bufsize_t end, cmark_chunk url, bool is_email) {
  cmark_node *link = makeSimple(subj, CMARK_NODE_LINK);
  link->as.link.url = cleanAutolink(textPool(subj), subj->mem, &url, is_email);
  link->as.link.title = cmark_chunk_empty();
  link->start_line = link->end_line = subj->line;
  link->start_column = start + 1 + subj->column_offset + subj->block_offset;
  link->end_column = end + 1 + subj->column_offset + subj->block_offset;
  // The positions passed leave out the angle brackets: for "<ab:c>" at offset 0 the link covers
  // offsets 0 to 5 and its text child 1 to 4. The text is decoded separately from the destination,
  // so the reader doesn't see the "mailto:" prefix.
  cmark_node_append_raw(link, makeStrWithEntities(subj, start + 1, end - 1, &url));
  return link;
}

// Turns a delimiter or bracket text node into an empty inline container of the given type,
// keeping its place among its siblings and its start position.
cmark_node *becomeContainer(cmark_node *text, uint16_t type) {
  // The literal must be released before the payload is cleared, because clearing loses the
  // pointer. The payload must be cleared because link and image nodes keep other fields in the
  // same place and would otherwise start with what the text node left there.
  cmark_chunk_free(NODE_MEM(text), &text->as.literal);
  std::memset(static_cast<void *>(&text->as), 0, sizeof text->as);
  text->type = type;
  text->extension = nullptr;
  return text;
}

// Unlinks a record from the stack and puts it on the free list, which is chained through next.
// That overwrites delim->next, so a caller that still needs the following delimiter has to read it
// first, as insertEmph does. A null delim is ignored.
void removeDelimiter(subject *subj, delimiter *delim) {
  if (delim == nullptr)
    return;
  if (delim->next == nullptr) {
    CMARK_ASSERT("inlines", delim == subj->last_delim);
    subj->last_delim = delim->previous;
  } else {
    delim->next->previous = delim->previous;
  }
  if (delim->previous != nullptr)
    delim->previous->next = delim->next;
  delim->next = static_cast<delimiter *>(subj->caches.delimiters);
  subj->caches.delimiters = delim;
}

// Takes a record from the free list if there is one, else allocates it. A reused record still
// holds its old values, so the fields are all written again here.
void pushDelimiter(subject *subj, unsigned char c, bool can_open, bool can_close, cmark_node *inl_text) {
  auto *delim = static_cast<delimiter *>(subj->caches.delimiters);
  if (delim)
    subj->caches.delimiters = delim->next;
  else
    delim = static_cast<delimiter *>(subj->mem->calloc(1, sizeof(delimiter)));
  delim->delim_char = c;
  delim->can_open = can_open;
  delim->can_close = can_close;
  delim->inl_text = inl_text;
  // The run has already been read when this is called from handleDelim, so position is the offset
  // just past the run. It rises along the stack, which is what lets processEmphasis stop at a
  // bottom position.
  delim->position = subj->pos;
  // The full length of the run as found. insertEmph shortens the text node as characters are used
  // up, but this value stays, and the rule of three in processEmphasis goes by it.
  delim->length = inl_text->as.literal.len;
  delim->previous = subj->last_delim;
  delim->next = nullptr;
  if (delim->previous != nullptr)
    delim->previous->next = delim;
  subj->last_delim = delim;
}

void pushBracket(subject *subj, bool image, cmark_node *inl_text) {
  auto *b = static_cast<bracket *>(subj->caches.brackets);
  if (b)
    subj->caches.brackets = b->previous;
  else
    b = static_cast<bracket *>(subj->mem->calloc(1, sizeof(bracket)));
  // Marks the bracket that was on top, before the new one takes its place: its text now contains
  // another bracket.
  if (subj->last_bracket != nullptr)
    subj->last_bracket->bracket_after = true;
  b->image = image;
  b->active = true;
  b->inl_text = inl_text;
  b->previous = subj->last_bracket;
  b->position = subj->pos;
  b->bracket_after = false;
  subj->last_bracket = b;
  // The two counters follow the active flags exactly: up by one here, down by one in deactivate.
  // cmark_inline_parser_in_bracket answers from them without walking the stack.
  if (image)
    subj->active_image_brackets++;
  else
    subj->active_link_brackets++;
}

void deactivate(subject *subj, bracket *b) {
  // The early return keeps the counters right, since popBracket calls this for brackets that may
  // already have been deactivated.
  if (!b->active)
    return;
  b->active = false;
  if (b->image)
    subj->active_image_brackets--;
  else
    subj->active_link_brackets--;
}

void popBracket(subject *subj) {
  bracket *b = subj->last_bracket;
  if (b == nullptr)
    return;
  deactivate(subj, b);
  subj->last_bracket = b->previous;
  // On the free list brackets are chained through previous, whereas delimiters are chained through
  // next. cmark_inline_caches_free follows the same two links.
  b->previous = static_cast<bracket *>(subj->caches.brackets);
  subj->caches.brackets = b;
}

cmark_syntax_extension *extensionForChar(subject *subj, unsigned char c) {
  if (!subj->block_parser)
    return nullptr;
  // The first extension in list order that claims the character wins. processEmphasis uses the
  // answer to decide who builds the node for a matched pair, so an extension that claims "*" would
  // take it from insertEmph.
  for (cmark_llist *tmp = subj->block_parser->inline_extensions; tmp; tmp = tmp->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(tmp->data);
    for (cmark_llist *tmp_char = ext->special_inline_chars; tmp_char; tmp_char = tmp_char->next) {
      if (static_cast<unsigned char>(reinterpret_cast<uintptr_t>(tmp_char->data)) == c)
        return ext;
    }
  }
  return nullptr;
}

// Flanking test for a run of c at pos, stepping over the parser's skip characters around it.
bufsize_t scanDelims(subject *subj, unsigned char c, bool *can_open, bool *can_close) {
  const int8_t *skip = subj->tables->skip;
  int32_t before_char = 0;
  if (subj->pos == 0) {
    // 10 is a line feed. The start and the end of the text, and bytes that don't decode, count as
    // white space on that side of the run.
    before_char = 10;
  } else {
    bufsize_t before_char_pos = subj->pos - 1;
    // Steps back to the first byte of the preceding character: UTF-8 continuation bytes have the
    // form 10xxxxxx, so their top two bits shifted down give 2. Skip characters are passed over as
    // well, so that in "*~a~*" with "~" as a skip character the neighbour of each "*" is "a", not
    // punctuation.
    while ((peekAt(subj, before_char_pos) >> 6 == 2 || skip[peekAt(subj, before_char_pos)]) && before_char_pos > 0)
      before_char_pos -= 1;
    int len = cmark_utf8proc_iterate(subj->input.data + before_char_pos, subj->pos - before_char_pos, &before_char);
    if (len == -1 || (before_char < 256 && skip[static_cast<unsigned char>(before_char)]))
      before_char = 10;
  }
  bufsize_t numdelims = 0;
  while (peekChar(subj) == c) {
    numdelims++;
    advance(subj);
  }
  int32_t after_char = 0;
  if (subj->pos == subj->input.len) {
    after_char = 10;
  } else {
    bufsize_t after_char_pos = subj->pos;
    while (after_char_pos < subj->input.len && skip[peekAt(subj, after_char_pos)])
      after_char_pos += 1;
    int len = cmark_utf8proc_iterate(subj->input.data + after_char_pos, subj->input.len - after_char_pos, &after_char);
    if (len == -1 || (after_char < 256 && skip[static_cast<unsigned char>(after_char)]))
      after_char = 10;
  }
  // A run is left-flanking when it hugs the text after it: no space follows, and if punctuation
  // follows, then a space or punctuation must also come before. Right-flanking below is the mirror
  // image.
  bool left_flanking = numdelims > 0 && !cmark_utf8proc_is_space(after_char) &&
                       (!cmark_utf8proc_is_punctuation(after_char) || cmark_utf8proc_is_space(before_char) ||
                        cmark_utf8proc_is_punctuation(before_char));
  bool right_flanking = numdelims > 0 && !cmark_utf8proc_is_space(before_char) &&
                        (!cmark_utf8proc_is_punctuation(before_char) || cmark_utf8proc_is_space(after_char) ||
                         cmark_utf8proc_is_punctuation(after_char));
  // "_" is stricter than "*", so that names survive. In "snake_case" the run flanks both sides
  // with no punctuation next to it, so it can neither open nor close; a "*" in the same place
  // could do both.
  if (c == '_') {
    *can_open = left_flanking && (!right_flanking || cmark_utf8proc_is_punctuation(before_char));
    *can_close = right_flanking && (!left_flanking || cmark_utf8proc_is_punctuation(after_char));
  } else {
    *can_open = left_flanking;
    *can_close = right_flanking;
  }
  return numdelims;
}

cmark_node *handleDelim(subject *subj, unsigned char c) {
  bool can_open = false, can_close = false;
  bufsize_t numdelims = scanDelims(subj, c, &can_open, &can_close);
  // scanDelims has moved pos past the run, so the run's text starts numdelims bytes back.
  cmark_chunk contents = cmark_chunk_dup(&subj->input, subj->pos - numdelims, numdelims);
  cmark_node *inl_text = makeStr(subj, subj->pos - numdelims, subj->pos - 1, contents);
  // A run that can do neither, such as a "*" with spaces on both sides, stays off the stack. Its
  // node is then plain text that appendInline may merge with its neighbours.
  if (can_open || can_close)
    pushDelimiter(subj, c, can_open, can_close, inl_text);
  return inl_text;
}

// Makes one emphasis node from a matched pair and returns the delimiter to go on with: the closer
// itself while it has characters left, else the one after it. For "***a***" the first call uses
// two characters from each side and inserts a strong node, leaving one on each; the second call
// uses those and wraps the strong node in an emphasis.
delimiter *insertEmph(subject *subj, delimiter *opener, delimiter *closer) {
  cmark_node *opener_inl = opener->inl_text;
  cmark_node *closer_inl = closer->inl_text;
  bufsize_t opener_num_chars = opener_inl->as.literal.len;
  bufsize_t closer_num_chars = closer_inl->as.literal.len;
  // Strong needs two characters from both runs; otherwise one is taken from each.
  bufsize_t use_delims = (closer_num_chars >= 2 && opener_num_chars >= 2) ? 2 : 1;
  opener_num_chars -= use_delims;
  closer_num_chars -= use_delims;
  opener_inl->as.literal.len = opener_num_chars;
  closer_inl->as.literal.len = closer_num_chars;

  // Delimiters between the pair found no partner of their own. They leave the stack, since a later
  // match with one of them would cross the node made here; their text nodes stay as plain
  // characters.
  delimiter *delim = closer->previous;
  while (delim != nullptr && delim != opener) {
    delimiter *tmp_delim = delim->previous;
    removeDelimiter(subj, delim);
    delim = tmp_delim;
  }

  uint16_t emph_type = use_delims == 1 ? CMARK_NODE_EMPH : CMARK_NODE_STRONG;
  cmark_node *emph;
  if (opener_num_chars == 0) {
    // The opener's run is used up: its node becomes the emphasis, in place.
    emph = becomeContainer(opener_inl, emph_type);
    removeDelimiter(subj, opener);
  } else {
    // The opener still has characters left, so its text node must remain in front and the emphasis
    // becomes a new sibling right after it.
    emph = makeSimple(subj, emph_type);
    emph->start_line = opener_inl->start_line;
    emph->start_column = opener_inl->start_column;
    cmark_node_insert_after_raw(opener_inl, emph);
  }
  // Moves the siblings between the two runs into the emphasis. next is read before the unlink,
  // which detaches tmp from its neighbours.
  cmark_node *tmp = emph->next;
  while (tmp && tmp != closer_inl) {
    cmark_node *tmpnext = tmp->next;
    cmark_node_unlink(tmp);
    cmark_node_append_raw(emph, tmp);
    tmp = tmpnext;
  }
  emph->end_line = closer_inl->end_line;
  emph->end_column = closer_inl->end_column;

  // The closer's run is used up, so its empty text node goes. Its successor is read before
  // removeDelimiter reuses the next link for the free list.
  if (closer_num_chars == 0) {
    discardNode(subj, closer_inl);
    delimiter *next = closer->next;
    removeDelimiter(subj, closer);
    closer = next;
  }
  return closer;
}

// Matches closers with openers above the stack bottom (an input position: delimiters at or past
// it take part). The openers-bottom table remembers, per closer kind, where a search already
// failed, so hostile runs of unmatched delimiters stay linear.
void processEmphasis(subject *subj, bufsize_t stack_bottom) {
  if (subj->last_delim == nullptr || subj->last_delim->position < stack_bottom)
    return;  // nothing above the bottom: the common case of a block or link without emphasis
  // Only the rows of the delimiter characters present are reset: the table is indexed by byte,
  // and clearing all of it for every block and every link would cost more than the matching.
  static thread_local bufsize_t openers_bottom[3][256];
  // Walks down from the top to the bottom position. When the loop ends, closer is the lowest
  // delimiter taking part, and the matching below runs upwards from there. The table outlives the
  // call, so a row must be reset here before it is read.
  delimiter *candidate = subj->last_delim;
  delimiter *closer = nullptr;
  while (candidate != nullptr && candidate->position >= stack_bottom) {
    for (auto &row : openers_bottom)
      row[candidate->delim_char] = stack_bottom;
    closer = candidate;
    candidate = candidate->previous;
  }
  while (closer != nullptr) {
    if (!closer->can_close) {
      closer = closer->next;
      continue;
    }
    cmark_syntax_extension *extension = extensionForChar(subj, closer->delim_char);
    delimiter *opener = closer->previous;
    bool opener_found = false;
    // Closers are grouped by character and by run length modulo 3, because the rule of three below
    // depends on both. A failed search therefore holds just for closers of the same group.
    bufsize_t bottom = openers_bottom[closer->length % 3][closer->delim_char];
    while (opener != nullptr && opener->position >= stack_bottom && opener->position >= bottom) {
      if (opener->can_open && opener->delim_char == closer->delim_char) {
        // The rule of three: if either run could both open and close, their lengths must not add
        // up to a multiple of 3, unless both are multiples of 3. In "*foo**bar*" the "**" could
        // close the first "*", but 1 + 2 = 3, so it is passed over and the outer pair matches
        // around it.
        bool odd_match = (closer->can_open || opener->can_close) && closer->length % 3 != 0 &&
                         (opener->length + closer->length) % 3 == 0;
        if (!odd_match) {
          opener_found = true;
          break;
        }
      }
      opener = opener->previous;
    }
    // The branches below move closer on, so the delimiter just examined is kept for the
    // bookkeeping after them.
    delimiter *old_closer = closer;
    if (extension) {
      if (opener_found)
        closer = extension->insert_inline_from_delim(extension, subj->block_parser, subj, opener, closer);
      else
        closer = closer->next;
    } else if (closer->delim_char == '*' || closer->delim_char == '_') {
      if (opener_found)
        closer = insertEmph(subj, opener, closer);
      else
        closer = closer->next;
    } else {
      closer = closer->next;
    }
    if (!opener_found) {
      // No opener for this kind below here: later closers of the kind need not look further.
      openers_bottom[old_closer->length % 3][old_closer->delim_char] = old_closer->position;
      // Without an opener and unable to open, the run is of no further use and is dropped. One
      // that can still open stays, and since the bottom just stored is its own position, later
      // closers can still reach it.
      if (!old_closer->can_open)
        removeDelimiter(subj, old_closer);
    }
  }
  // Whatever is left above the bottom is plain text from now on. Clearing it keeps delimiters
  // inside a link from pairing with ones outside once the link is built.
  while (subj->last_delim != nullptr && subj->last_delim->position >= stack_bottom)
    removeDelimiter(subj, subj->last_delim);
}

// Looks for the next run of exactly openticklength backticks from pos on. Returns the offset just
// past that run, or 0 if there is none. pos may have moved far ahead in either case, so
// handleBackticks rewinds it on failure.
bufsize_t scanToClosingBackticks(subject *subj, bufsize_t openticklength) {
  if (openticklength > kMaxBackticks)
    return 0;
  // The last run of this length starts at or before pos, so there is no closer ahead. In "`a ``b"
  // the search for one backtick reads to the end and stores 3 for length two; when the "``" at 3
  // is then tried from pos 5, 3 <= 5 ends the search at once.
  if (subj->scanned_for_backticks && subj->backticks[openticklength] <= subj->pos)
    return 0;
  if (!subj->backticks_cleared) {
    std::memset(subj->backticks, 0, sizeof subj->backticks);
    subj->backticks_cleared = true;
  }
  for (;;) {
    unsigned char c;
    while ((c = peekChar(subj)) && c != '`')
      advance(subj);
    if (isEof(subj))
      break;
    bufsize_t numticks = 0;
    while (peekChar(subj) == '`') {
      advance(subj);
      numticks++;
    }
    // Longer runs have no slot in the table. They can't open a code span either, so nothing would
    // look for them.
    if (numticks <= kMaxBackticks)
      subj->backticks[numticks] = subj->pos - numticks;
    if (numticks == openticklength)
      return subj->pos;
  }
  subj->scanned_for_backticks = true;
  return 0;
}

// Rewrites the buffer in place; w never passes r, so no unread byte is overwritten. Line ends
// become single spaces: "a\r\nb" gives "a b", because the "\r" before a "\n" is dropped and the
// "\n" supplies the space.
void normalizeCode(cmark_strbuf *s) {
  bufsize_t r, w;
  bool contains_nonspace = false;
  for (r = 0, w = 0; r < s->size; ++r) {
    unsigned char c = s->ptr[r];
    if (c == '\r') {
      if (r + 1 < s->size && s->ptr[r + 1] == '\n')
        continue;
      s->ptr[w++] = ' ';
    } else if (c == '\n') {
      s->ptr[w++] = ' ';
    } else {
      s->ptr[w++] = c;
      if (c != ' ')
        contains_nonspace = true;
    }
  }
  // One space is removed from each end if both ends have one, which is how a span can begin or end
  // with a backtick. A span made up of spaces alone keeps them.
  if (contains_nonspace && w >= 2 && s->ptr[0] == ' ' && s->ptr[w - 1] == ' ') {
    cmark_strbuf_truncate(s, w - 1);
    cmark_strbuf_drop(s, 1);
  } else {
    cmark_strbuf_truncate(s, w);
  }
}

cmark_node *handleBackticks(subject *subj) {
  bufsize_t open_start = subj->pos;
  while (peekChar(subj) == '`')
    advance(subj);
  bufsize_t openticks = subj->pos - open_start;
  bufsize_t startpos = subj->pos;
  bufsize_t endpos = scanToClosingBackticks(subj, openticks);
  if (endpos == 0) {
    subj->pos = startpos;
    return makeStr(subj, open_start, startpos - 1, cmark_chunk_dup(&subj->input, open_start, openticks));
  }
  bufsize_t length = endpos - startpos - openticks;
  const unsigned char *text = subj->input.data + startpos;
  cmark_chunk literal;
  if (!std::memchr(text, '\n', size_t(length)) && !std::memchr(text, '\r', size_t(length))) {
    // On one line the normalised text is a piece of the input: borrow it, as text nodes do.
    bool contains_nonspace = false;
    for (bufsize_t i = 0; i < length && !contains_nonspace; ++i)
      contains_nonspace = text[i] != ' ';
    bufsize_t from = startpos;
    // The same trimming as in normalizeCode, done by narrowing the borrowed piece. For "`` ` ``"
    // the text between the runs is 3 bytes, space, backtick, space, and the node keeps the 1 byte
    // in the middle.
    if (contains_nonspace && length >= 2 && text[0] == ' ' && text[length - 1] == ' ') {
      from += 1;
      length -= 2;
    }
    literal = cmark_chunk_dup(&subj->input, from, length);
  } else {
    cmark_strbuf buf = pooledBuffer(textPool(subj), subj->mem, length);
    cmark_strbuf_put(&buf, text, length);
    normalizeCode(&buf);
    literal = cmark_chunk_buf_detach(&buf);
  }
  // The columns cover the text between the backtick runs, not the runs, and still count a space
  // trimmed from either end.
  cmark_node *node = makeLiteral(subj, CMARK_NODE_CODE, startpos, endpos - openticks - 1, literal);
  if (openticks == 2)
    node->as.fence_length = 2;  // the math mark
  return node;
}

cmark_node *handleBackslash(subject *subj) {
  advance(subj);
  unsigned char nextchar = peekChar(subj);
  if (cmark_ispunct(nextchar)) {
    // The node shows the escaped character alone but its columns cover the backslash too. As its
    // text starts one byte past the backslash, it doesn't continue the text before it, though
    // following text can extend it: "a\*b" becomes "a" and "*b".
    advance(subj);
    return makeStr(subj, subj->pos - 2, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
  }
  if (!isEof(subj) && isLineEndChar(nextchar)) {
    if (peekChar(subj) == '\r')
      advance(subj);
    if (peekChar(subj) == '\n')
      advance(subj);
    return makeSimple(subj, CMARK_NODE_LINEBREAK);
  }
  // Before any other character, or at the end of the input, the backslash stands for itself and
  // the next character is parsed as usual.
  return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
}

cmark_node *handleEntity(subject *subj) {
  advance(subj);
  // A named entity's text is borrowed from the entity table rather than copied.
  const char *named = nullptr;
  // The length doesn't count the "&", which has been passed already. For "&amp;" it is 4: pos goes
  // from 1 to 5, and the node covers offsets 0 to 4.
  if (bufsize_t len = cmark_lookup_named_entity(subj->input.data + subj->pos, subj->input.len - subj->pos, &named)) {
    subj->pos += len;
    // The last member 0 marks the text as not owned, so freeing the node leaves the table alone.
    // The text lies outside the input, so borrowsInput is false for it and appendInline won't
    // extend it.
    cmark_chunk text{reinterpret_cast<unsigned char *>(const_cast<char *>(named)), bufsize_t(std::strlen(named)), 0};
    return makeStr(subj, subj->pos - 1 - len, subj->pos - 1, text);
  }
  // A numeric reference decodes to at most four bytes.
  cmark_strbuf ent = pooledBuffer(textPool(subj), subj->mem, 4);
  bufsize_t len = cmark_unescape_entity(&ent, subj->input.data + subj->pos, subj->input.len - subj->pos);
  // Not an entity: the "&" alone becomes text, and parsing goes on right after it.
  if (len <= 0) {
    cmark_strbuf_free(&ent);
    return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
  }
  subj->pos += len;
  return makeStr(subj, subj->pos - 1 - len, subj->pos - 1, cmark_chunk_buf_detach(&ent));
}

cmark_node *handlePointyBrace(subject *subj) {
  advance(subj);  // past '<'
  // The order of the tries is URI, email address, HTML tag, and the first match decides. When none
  // matches, the "<" becomes text by itself.
  bufsize_t matchlen = match_at(match_autolink_uri, &subj->input, subj->pos);
  if (matchlen > 0) {
    // The match includes the closing ">", which the address must not: a match of 5 bytes, "ab:c>",
    // leaves 4.
    cmark_chunk contents = cmark_chunk_dup(&subj->input, subj->pos, matchlen - 1);
    subj->pos += matchlen;
    return makeAutolink(subj, subj->pos - 1 - matchlen, subj->pos - 1, contents, false);
  }
  matchlen = match_at(match_autolink_email, &subj->input, subj->pos);
  if (matchlen > 0) {
    cmark_chunk contents = cmark_chunk_dup(&subj->input, subj->pos, matchlen - 1);
    subj->pos += matchlen;
    return makeAutolink(subj, subj->pos - 1 - matchlen, subj->pos - 1, contents, true);
  }
  matchlen = match_at(match_html_tag, &subj->input, subj->pos);
  if (matchlen == 0 && (subj->options & CMARK_OPT_LIBERAL_HTML_TAG))
    matchlen = match_at(match_liberal_html_tag, &subj->input, subj->pos);
  if (matchlen > 0) {
    // Unlike an autolink, raw HTML keeps both angle brackets, so the piece starts one byte back at
    // the "<".
    cmark_chunk contents = cmark_chunk_dup(&subj->input, subj->pos - 1, matchlen + 1);
    subj->pos += matchlen;
    return makeLiteral(subj, CMARK_NODE_HTML_INLINE, subj->pos - matchlen - 1, subj->pos - 1, contents);
  }
  return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
}

// Reads a [label] at pos: raw_label gets the trimmed text between the brackets.
bool linkLabel(subject *subj, cmark_chunk *raw_label) {
  // Remembered so that failure leaves pos where it was. On success pos ends just past the "]".
  bufsize_t startpos = subj->pos;
  int length = 0;
  unsigned char c;
  if (peekChar(subj) != '[')
    return false;
  advance(subj);
  while ((c = peekChar(subj)) && c != '[' && c != ']') {
    // An escaped punctuation character is read together with its backslash, so "\]" and "\["
    // neither end the label nor spoil it. Both bytes count towards the length limit.
    if (c == '\\') {
      advance(subj);
      length++;
      if (cmark_ispunct(peekChar(subj))) {
        advance(subj);
        length++;
      }
    } else {
      advance(subj);
      length++;
    }
    if (length > kMaxLinkLabelLength) {
      subj->pos = startpos;
      return false;
    }
  }
  if (c == ']') {
    *raw_label = cmark_chunk_dup(&subj->input, startpos + 1, subj->pos - (startpos + 1));
    cmark_chunk_trim(raw_label);
    advance(subj);
    return true;
  }
  subj->pos = startpos;
  return false;
}

// Reads a destination without angle brackets and returns its length in bytes, or -1 if there is
// none. It ends at white space or at a ")" that closes no "(" of its own: in "(a(b)c)", read from
// offset 1, the inner pair balances and the last ")" ends a destination of 5 bytes, "a(b)c".
bufsize_t scanLinkUrlPlain(cmark_chunk *input, bufsize_t offset, cmark_chunk *output) {
  bufsize_t i = offset;
  size_t nb_p = 0;
  while (i < input->len) {
    unsigned char c = input->data[i];
    if (c == '\\' && i + 1 < input->len && cmark_ispunct(input->data[i + 1])) {
      i += 2;
    } else if (c == '(') {
      ++nb_p;
      ++i;
      if (nb_p > kMaxLinkParens)
        return -1;
    } else if (c == ')') {
      if (nb_p == 0)
        break;
      --nb_p;
      ++i;
    } else if (cmark_isspace(c)) {
      if (i == offset)
        return -1;
      break;
    } else {
      ++i;
    }
  }
  // Running into the end of the input counts as no destination, since no byte is left that could
  // have ended it.
  if (i >= input->len)
    return -1;
  *output = cmark_chunk{input->data + offset, i - offset, 0};
  return i - offset;
}

// Handles the "<...>" form itself and passes anything else to scanLinkUrlPlain. The brackets count
// in the returned length but not in output: "<a b>" followed by more text returns 5 and yields the
// 3 bytes "a b".
bufsize_t scanLinkUrl(cmark_chunk *input, bufsize_t offset, cmark_chunk *output) {
  bufsize_t i = offset;
  if (!(i < input->len && input->data[i] == '<'))
    return scanLinkUrlPlain(input, offset, output);
  ++i;
  while (i < input->len) {
    unsigned char c = input->data[i];
    if (c == '>') {
      ++i;
      break;
    } else if (c == '\\') {
      // Skips the escaped byte unseen, so "\>" doesn't end the destination. If that jumps past the
      // end, the test after the loop rejects it.
      i += 2;
    } else if (c == '\n' || c == '<') {
      return -1;
    } else {
      ++i;
    }
  }
  if (i >= input->len)
    return -1;
  *output = cmark_chunk{input->data + offset + 1, i - 2 - offset, 0};
  return i - offset;
}

void skipSpaces(subject *subj) {
  while (peekChar(subj) == ' ' || peekChar(subj) == '\t')
    advance(subj);
}

// Passes one line end, with "\r\n" counting as one. The end of the input also gives true, though
// nothing is consumed there.
bool skipLineEnd(subject *subj) {
  bool seen = false;
  if (peekChar(subj) == '\r') {
    advance(subj);
    seen = true;
  }
  if (peekChar(subj) == '\n') {
    advance(subj);
    seen = true;
  }
  return seen || isEof(subj);
}

// Spaces, at most one line end, spaces.
void spnl(subject *subj) {
  skipSpaces(subj);
  if (skipLineEnd(subj))
    skipSpaces(subj);
}

// cmark_clean_url for a destination written in the block's own text: when nothing in it needs
// unescaping, the cleaned destination is the trimmed text itself, borrowed like a text node's.
cmark_chunk cleanInlineUrl(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *url) {
  if (std::memchr(url->data, '&', size_t(url->len)) || std::memchr(url->data, '\\', size_t(url->len)))
    return cleanUrl(pool, mem, url);
  cmark_chunk_trim(url);
  if (url->len == 0)
    return cmark_chunk_empty();
  return *url;
}

// Whether the subject's reference definitions are the block parser's own, which the finished
// document keeps (cmark_block_parser_finish hands them over).
bool refmapOutlivesTree(subject *subj) { return subj->block_parser && subj->refmap == subj->block_parser->refmap; }

// Makes a copy the new chunk owns. The extra byte comes zeroed from calloc, so the text is
// NUL-terminated. A chunk with no data stays empty without an allocation, while an empty one that
// has data gets a buffer of its own.
cmark_chunk chunkClone(cmark_mem *mem, const cmark_chunk *src) {
  if (src->len == 0 && !src->data)
    return cmark_chunk_empty();
  cmark_chunk c;
  c.len = src->len;
  c.data = static_cast<unsigned char *>(mem->calloc(size_t(c.len) + 1, 1));
  c.alloc = 1;
  if (c.len)
    std::memcpy(c.data, src->data, size_t(c.len));
  return c;
}

// Decides what the bracket pair becomes, trying an inline link, then a reference, then a footnote
// reference, and otherwise plain text. Returns the "]" text node, or null when the tree has been
// changed in place; parseInline then drops its merge tail.
cmark_node *handleCloseBracket(subject *subj) {
  advance(subj);  // past ']'
  bufsize_t initial_pos = subj->pos;
  bracket *opener = subj->last_bracket;
  if (opener == nullptr)
    return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
  // The opener lies inside what has already become an outer text of a finished link, so this pair
  // can't be a link. It still has to be popped, or the next "]" would pair with it.
  if (!opener->active) {
    popBracket(subj);
    return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
  }
  bool is_image = opener->image;
  bufsize_t after_link_text_pos = subj->pos;
  cmark_chunk url_chunk{}, title_chunk{};
  cmark_chunk url{}, title{};
  bufsize_t n, sps;

  // Inline link: ( spaces destination spaces [title] spaces )
  if (peekChar(subj) == '(' && ((sps = match_at(match_spacechars, &subj->input, subj->pos + 1)) > -1) &&
      ((n = scanLinkUrl(&subj->input, subj->pos + 1 + sps, &url_chunk)) > -1)) {
    bufsize_t endurl = subj->pos + 1 + sps + n;
    // A title must be set off from the destination by white space; without it endtitle equals
    // starttitle and the title is empty. In "[a](b "c")" pos is 3 after the "]", endurl is 5,
    // starttitle 6, endtitle and endall 9, where the ")" stands, and pos moves to 10.
    bufsize_t starttitle = endurl + match_at(match_spacechars, &subj->input, endurl);
    bufsize_t endtitle = (starttitle == endurl) ? starttitle : starttitle + match_at(match_link_title, &subj->input, starttitle);
    bufsize_t endall = endtitle + match_at(match_spacechars, &subj->input, endtitle);
    if (peekAt(subj, endall) == ')') {
      subj->pos = endall + 1;
      title_chunk = cmark_chunk_dup(&subj->input, starttitle, endtitle - starttitle);
      url = cleanInlineUrl(textPool(subj), subj->mem, &url_chunk);
      title = cleanTitle(textPool(subj), subj->mem, &title_chunk);
      goto match;
    }
    // What follows isn't a valid inline part, but the bracketed text may still be a reference, so
    // the scan restarts right after the "]".
    subj->pos = after_link_text_pos;
  }

  {
    // Reference link: full, collapsed or shortcut.
    cmark_chunk raw_label = cmark_chunk_literal("");
    bool found_label = linkLabel(subj, &raw_label);
    if (!found_label)
      subj->pos = initial_pos;
    // No label, or an empty "[]", means the bracketed text is the label. It is cut from the input
    // rather than from the nodes: for "[foo][]" position is 1 and initial_pos 5, giving 5 - 1 - 1
    // = 3 bytes. A second label that isn't empty is looked up as it stands, without falling back
    // to the first.
    if ((!found_label || raw_label.len == 0) && !opener->bracket_after) {
      raw_label = cmark_chunk_dup(&subj->input, opener->position, initial_pos - opener->position - 1);
      found_label = true;
    }
    cmark_reference *ref = nullptr;
    if (found_label)
      ref = reinterpret_cast<cmark_reference *>(cmark_map_lookup(subj->refmap, &raw_label));
    if (ref != nullptr) {
      if (refmapOutlivesTree(subj)) {
        // The parser's own definitions stay with the document: borrow their text.
        url = cmark_chunk{ref->url.data, ref->url.len, 0};
        title = cmark_chunk{ref->title.data, ref->title.len, 0};
      } else {
        // Another map may be freed before the nodes are, so the nodes need copies of their own.
        url = chunkClone(subj->mem, &ref->url);
        title = chunkClone(subj->mem, &ref->title);
      }
      goto match;
    }
  }

  // No link. With footnotes on, "[^label]" is a footnote reference.
  if ((subj->options & CMARK_OPT_FOOTNOTES) && opener->inl_text->next &&
      opener->inl_text->next->type == CMARK_NODE_TEXT) {
    cmark_chunk *literal = &opener->inl_text->next->as.literal;
    // A lone "^" with nothing after it is no label. More text in the same node, or a further
    // sibling, is needed.
    if (literal->len > 0 && literal->data[0] == '^' && (literal->len > 1 || opener->inl_text->next->next)) {
      subj->pos = initial_pos;
      cmark_node *fnref = makeSimple(subj, CMARK_NODE_FOOTNOTE_REFERENCE);
      if (subj->block_parser)
        ++subj->block_parser->footnote_references_made;
      int fnref_end_column = subj->pos + subj->column_offset + subj->block_offset;
      int fnref_start_column = opener->inl_text->start_column;
      // The label is read from the input after the "^", whatever nodes were made of it.
      bufsize_t label_start = opener->position + 1;
      // pos is one past the "]", which as a 1-based column is the "]" itself. For "[^ab]" at
      // offset 0 the end is 5 and the start 1, so 5 - 1 - 2 = 2 bytes, read from offset 2. The
      // clamps that follow keep the piece inside the input.
      bufsize_t label_len = fnref_end_column - fnref_start_column - 2;
      if (label_len < 0)
        label_len = 0;
      if (label_start + label_len > subj->input.len)
        label_len = subj->input.len - label_start > 0 ? subj->input.len - label_start : 0;
      fnref->as.literal = cmark_chunk_dup(&subj->input, label_start, label_len);
      fnref->start_line = fnref->end_line = subj->line;
      fnref->start_column = fnref_start_column;
      fnref->end_column = fnref_end_column;
      cmark_node_insert_before_raw(opener->inl_text, fnref);
      // This must come before the nodes are freed: it clears the delimiters above the bracket,
      // whose records point at those nodes.
      processEmphasis(subj, opener->position);
      cmark_node *current = opener->inl_text->next;
      while (current) {
        cmark_node *next = current->next;
        cmark_node_free(current);
        current = next;
      }
      cmark_node_free(opener->inl_text);
      popBracket(subj);
      return nullptr;
    }
  }

  popBracket(subj);
  // linkLabel may have moved pos past a second label that has no definition. Going back lets that
  // label be parsed as text or as a bracket pair of its own.
  subj->pos = initial_pos;
  return makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));

match: {
  // The bracket's own text node becomes the link, in place: it already stands before the link
  // text, which becomes its children.
  int start_column = opener->inl_text->start_column;
  cmark_node *inl = becomeContainer(opener->inl_text, is_image ? CMARK_NODE_IMAGE : CMARK_NODE_LINK);
  opener->inl_text = nullptr;
  inl->as.link.url = url;
  inl->as.link.title = title;
  inl->start_line = inl->end_line = subj->line;
  inl->start_column = start_column;
  // No + 1 here: pos is already one past the last byte, which equals that byte's 1-based position.
  inl->end_column = subj->pos + subj->column_offset + subj->block_offset;
  // The bracket was the last one opened, so the siblings after its node are the link text. next is
  // saved because the unlink clears the way for the append.
  cmark_node *tmp = inl->next;
  while (tmp) {
    cmark_node *tmpnext = tmp->next;
    cmark_node_unlink(tmp);
    cmark_node_append_raw(inl, tmp);
    tmp = tmpnext;
  }
  // Settles emphasis inside the link text now. Delimiters before the bracket lie below this
  // bottom, so they stay on the stack and can still wrap the whole link.
  processEmphasis(subj, opener->position);
  popBracket(subj);
  // Links cannot contain links: earlier link brackets become inactive.
  if (!is_image) {
    for (bracket *b = subj->last_bracket; b != nullptr; b = b->previous) {
      if (!b->image) {
        // When a link bracket was made inactive, the link brackets below it were too, so the walk
        // can stop. Image brackets are left active, because an image description may contain
        // links.
        if (!b->active)
          break;
        deactivate(subj, b);
      }
    }
  }
  return nullptr;
}
}

cmark_node *handleNewline(subject *subj) {
  bufsize_t nlpos = subj->pos;
  if (peekAt(subj, subj->pos) == '\r')
    advance(subj);
  if (peekAt(subj, subj->pos) == '\n')
    advance(subj);
  ++subj->line;
  // Set before the leading spaces are skipped, so those spaces still count in the columns of the
  // new line.
  subj->column_offset = -subj->pos;
  skipSpaces(subj);
  // Looks in the input rather than in the last text node, whose trailing spaces parseInline has
  // already cut off. Two spaces before the line end make a hard break, fewer a soft one.
  if (nlpos > 1 && peekAt(subj, nlpos - 1) == ' ' && peekAt(subj, nlpos - 2) == ' ')
    return makeSimple(subj, CMARK_NODE_LINEBREAK);
  return makeSimple(subj, CMARK_NODE_SOFTBREAK);
}

// Whether the special byte at n stops the text run: always, unless the byte has a follow
// pattern that the next bytes do not match.
bool stopsAt(const cmark_inline_tables *tables, const unsigned char *data, bufsize_t n, bufsize_t len) {
  unsigned char c = data[n];
  bufsize_t need = tables->follow_len[c];
  if (!need)
    return true;
  if (len - n - 1 < need)
    return false;
  // Packs the following bytes with the first in the lowest position, the same layout that
  // cmark_inlines_set_special_follow uses. If "w" has the follow text "ww", the "w" in "new"
  // doesn't stop a run but the first one in "www" does.
  uint32_t next = 0;
  for (bufsize_t i = 0; i < need; ++i)
    next |= uint32_t(data[n + 1 + i]) << (8 * i);
  return next == tables->follow[c];
}

bufsize_t findSpecialChar(subject *subj) {
  const cmark_inline_tables *tables = subj->tables;
  const int8_t *special = tables->special;
  const unsigned char *data = subj->input.data;
  // The search starts one past pos, so a run takes at least one byte even when pos is on a special
  // character that no extension wanted. Without that, parseInline would make no progress.
  bufsize_t n = subj->pos + 1;
  bufsize_t len = subj->input.len;
  for (;;) {
    // Unrolled by four: plain text is most of most documents.
    while (n + 4 <= len) {
      if (special[data[n]])
        goto found;
      if (special[data[n + 1]]) {
        n += 1;
        goto found;
      }
      if (special[data[n + 2]]) {
        n += 2;
        goto found;
      }
      if (special[data[n + 3]]) {
        n += 3;
        goto found;
      }
      n += 4;
    }
    while (n < len && !special[data[n]])
      n++;
    if (n >= len)
      return len;
  found:
    if (stopsAt(tables, data, n, len))
      return n;
    // The byte is special but its follow pattern doesn't match, so it belongs to the run and the
    // search goes on after it.
    ++n;
  }
}

cmark_node *tryExtensions(subject *subj, cmark_node *parent, unsigned char c) {
  // Extensions match at their own special characters: at the start of any other text run
  // (most of them) none is worth calling.
  if (!subj->block_parser || !subj->tables->special[c])
    return nullptr;
  for (cmark_llist *tmp = subj->block_parser->inline_extensions; tmp; tmp = tmp->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(tmp->data);
    // The first extension that returns a node ends the search, so the order of the list decides
    // between two that share a character.
    if (ext->match_inline) {
      if (cmark_node *res = ext->match_inline(ext, subj->block_parser, parent, c, subj))
        return res;
    }
  }
  return nullptr;
}

// Looking at the tops of both stacks is enough, because appendInline asks about a node that has
// just been made, and a record for it would have been pushed last.
bool isPinned(subject *subj, cmark_node *node) {
  return (subj->last_delim && subj->last_delim->inl_text == node) ||
         (subj->last_bracket && subj->last_bracket->inl_text == node);
}

// Tells whether the node's text is a piece of the input, by its address. The constant "[" and
// "![", entity text and rewritten text fail this test, which keeps them out of merging.
bool borrowsInput(subject *subj, cmark_node *node) {
  const cmark_chunk &lit = node->as.literal;
  return !lit.alloc && lit.data >= subj->input.data && lit.data + lit.len <= subj->input.data + subj->input.len;
}

// Extends the last plain text node appended to parent with text on the same line that continues
// it in the input; false when there is no such node.
bool extendMergeTail(subject *subj, cmark_node *parent, int line, const cmark_chunk &text, int end_column) {
  cmark_node *tail = subj->merge_tail;
  // Adjacent addresses mean adjacent input bytes, so lengthening the tail takes in the new text
  // without a copy. The tail must still be the last child and on the same line; text whose
  // trailing spaces were cut off no longer touches what comes next.
  if (!tail || parent->last_child != tail || tail->start_line != line ||
      tail->as.literal.data + tail->as.literal.len != text.data)
    return false;
  tail->as.literal.len += text.len;
  tail->end_column = end_column;
  return true;
}

// Appends a parsed inline. Plain text that continues the previous plain text node in the input
// extends that node: prose full of special characters (or of "w" and ":" with the autolink
// extension) would otherwise become one node per fragment.
void appendInline(subject *subj, cmark_node *parent, cmark_node *node) {
  bool mergeable = node->type == CMARK_NODE_TEXT && node->extension == nullptr && borrowsInput(subj, node) &&
                   !isPinned(subj, node);
  if (mergeable && extendMergeTail(subj, parent, node->start_line, node->as.literal, node->end_column)) {
    // The tail now covers this text, and no stack record refers to the node, so it can go back to
    // the pool.
    discardNode(subj, node);
    return;
  }
  if (node->type == CMARK_NODE_TEXT && parent->last_child && parent->last_child->type == CMARK_NODE_TEXT)
    subj->adjacent_text = true;
  cmark_node_append_raw(parent, node);
  subj->merge_tail = mergeable ? node : nullptr;
}

// Parses one inline at pos and appends it to parent; false at the end of the input.
bool parseInline(subject *subj, cmark_node *parent) {
  cmark_node *new_inl = nullptr;
  unsigned char c = peekChar(subj);
  if (c == 0)
    return false;
  switch (c) {
  case '\r':
  case '\n':
    new_inl = handleNewline(subj);
    break;
  case '`':
    new_inl = handleBackticks(subj);
    break;
  case '\\':
    new_inl = handleBackslash(subj);
    break;
  case '&':
    new_inl = handleEntity(subj);
    break;
  case '<':
    new_inl = handlePointyBrace(subj);
    break;
  case '*':
  case '_':
    new_inl = handleDelim(subj, c);
    break;
  case '\'':
  case '"':
    // Quotes aren't among the default special characters, so they usually sit inside a text run
    // and get here only when they begin one. The one-byte node then serves as the merge tail for
    // the text after it.
    advance(subj);
    new_inl = makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
    break;
  case '[':
    advance(subj);
    new_inl = makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_literal("["));
    // The push comes after pos has passed the "[", because the bracket's position must be the
    // start of its text.
    pushBracket(subj, false, new_inl);
    break;
  case ']':
    new_inl = handleCloseBracket(subj);
    break;
  case '!':
    advance(subj);
    // "![^" stays "!" plus a footnote reference when footnotes are on.
    if (peekChar(subj) == '[' && (peekAt(subj, subj->pos + 1) != '^' || !(subj->options & CMARK_OPT_FOOTNOTES))) {
      advance(subj);
      new_inl = makeStr(subj, subj->pos - 2, subj->pos - 1, cmark_chunk_literal("!["));
      pushBracket(subj, true, new_inl);
    } else {
      new_inl = makeStr(subj, subj->pos - 1, subj->pos - 1, cmark_chunk_dup(&subj->input, subj->pos - 1, 1));
    }
    break;
  default: {
    // Extensions get the first try at characters that have no case above. They are not asked about
    // the ones that do.
    new_inl = tryExtensions(subj, parent, c);
    if (new_inl != nullptr)
      break;
    bufsize_t endpos = findSpecialChar(subj);
    cmark_chunk contents = cmark_chunk_dup(&subj->input, subj->pos, endpos - subj->pos);
    bufsize_t startpos = subj->pos;
    // pos passes the whole run before its trailing spaces are trimmed, so the spaces are consumed
    // and handleNewline can still count them in the input.
    subj->pos = endpos;
    // Spaces before a line end never reach the output.
    if (isLineEndChar(peekChar(subj)))
      cmark_chunk_rtrim(&contents);
    // Text that continues the previous plain text node extends it in place, as appendInline
    // would, without making a node only to free it again.
    if (extendMergeTail(subj, parent, subj->line, contents, endpos + subj->column_offset + subj->block_offset))
      return true;
    new_inl = makeStr(subj, startpos, endpos - 1, contents);
  }
  }
  if (new_inl != nullptr)
    appendInline(subj, parent, new_inl);
  else
    subj->merge_tail = nullptr;  // a link or footnote reference rearranged the children
  return true;
}

void initSubject(subject *s, cmark_mem *mem, int line_number, int block_offset, cmark_chunk *chunk, cmark_map *refmap,
                 int options, cmark_block_parser *block_parser, const cmark_inline_tables *tables) {
  // Every member but the backtick table, which scanToClosingBackticks clears when first needed.
  std::memset(static_cast<void *>(s), 0, offsetof(subject, backticks));
  std::memset(static_cast<void *>(&s->backticks_cleared), 0, sizeof(subject) - offsetof(subject, backticks_cleared));
  s->mem = mem;
  s->input = *chunk;
  s->line = line_number;
  s->block_offset = block_offset;
  s->refmap = refmap;
  s->options = options;
  s->block_parser = block_parser;
  s->tables = tables;
  // Takes the free records over and leaves the parser's lists empty, so that no record has two
  // users. They are shared only when both use the same allocator, because cmark_inline_caches_free
  // returns them to the one it is given.
  if (block_parser && block_parser->mem == mem) {
    s->caches = block_parser->inline_caches;
    block_parser->inline_caches = cmark_inline_caches{};
  }
}

// Hands the records back to the block parser for its next block, or frees them without one.
void finishSubject(subject *s) {
  if (s->block_parser && s->block_parser->mem == s->mem)
    s->block_parser->inline_caches = s->caches;
  else
    cmark_inline_caches_free(s->mem, &s->caches);
}

// Built once, on first use, for parses without a block parser, and shared read-only after that.
const cmark_inline_tables &defaultTables() {
  static const cmark_inline_tables tables = [] {
    cmark_inline_tables t;
    cmark_inline_tables_init(&t);
    return t;
  }();
  return tables;
}

}  // namespace

void cmark_inline_caches_free(cmark_mem *mem, cmark_inline_caches *caches) {
  for (auto *d = static_cast<delimiter *>(caches->delimiters); d;) {
    // The link is read before the record that holds it is freed.
    delimiter *next = d->next;
    mem->free(d);
    d = next;
  }
  for (auto *b = static_cast<bracket *>(caches->brackets); b;) {
    bracket *previous = b->previous;
    mem->free(b);
    b = previous;
  }
  *caches = cmark_inline_caches{};
}

void cmark_inline_tables_init(cmark_inline_tables *tables) {
  std::memset(tables, 0, sizeof(cmark_inline_tables));
  for (int8_t c : kDefaultSpecial)
    tables->special[static_cast<unsigned char>(c)] = 1;
}

void cmark_inlines_add_special_character(cmark_inline_tables *tables, unsigned char c, bool emphasis) {
  tables->special[c] = 1;
  // Skip characters are those scanDelims looks past when it judges what stands next to an emphasis
  // run.
  if (emphasis)
    tables->skip[c] = 1;
}

void cmark_inlines_set_special_follow(cmark_inline_tables *tables, unsigned char c, const char *follow) {
  size_t len = follow ? std::strlen(follow) : 0;
  // Three bytes is the longest pattern accepted. A longer one, an empty one or null gives length
  // 0, which stopsAt reads as stopping at the character unconditionally.
  if (len > 3)
    len = 0;
  uint32_t pattern = 0;
  for (size_t i = 0; i < len; ++i)
    pattern |= uint32_t(static_cast<unsigned char>(follow[i])) << (8 * i);
  tables->follow[c] = pattern;
  tables->follow_len[c] = uint8_t(len);
}

void cmark_inlines_remove_special_character(cmark_inline_tables *tables, unsigned char c, bool emphasis) {
  // The default members stay: an extension may only take away what it added.
  bool is_default = std::memchr(kDefaultSpecial, c, sizeof kDefaultSpecial) != nullptr;
  if (!is_default)
    tables->special[c] = 0;
  if (emphasis)
    tables->skip[c] = 0;
}

cmark_chunk cmark_clean_url(cmark_mem *mem, cmark_chunk *url) { return cleanUrl(nullptr, mem, url); }

cmark_chunk cmark_clean_title(cmark_mem *mem, cmark_chunk *title) { return cleanTitle(nullptr, mem, title); }

namespace {

cmark_chunk cleanUrl(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *url) {
  // Trims the caller's chunk in place. A destination that is empty after that gives an empty chunk
  // without a buffer.
  cmark_chunk_trim(url);
  if (url->len == 0)
    return cmark_chunk_empty();
  cmark_strbuf buf = pooledBuffer(pool, mem, url->len);
  cmark_unescape_html_f(&buf, url->data, url->len);
  cmark_strbuf_unescape(&buf);
  return cmark_chunk_buf_detach(&buf);
}

cmark_chunk cleanTitle(cmark_text_pool *pool, cmark_mem *mem, cmark_chunk *title) {
  if (title->len == 0)
    return cmark_chunk_empty();
  cmark_strbuf buf = pooledBuffer(pool, mem, title->len);
  unsigned char first = title->data[0];
  unsigned char last = title->data[title->len - 1];
  // The surrounding quotes or parentheses are dropped if they pair up. The length test keeps a
  // title of a single quote character from counting as both its own start and end.
  if (title->len >= 2 && ((first == '\'' && last == '\'') || (first == '(' && last == ')') || (first == '"' && last == '"')))
    cmark_unescape_html_f(&buf, title->data + 1, title->len - 2);
  else
    cmark_unescape_html_f(&buf, title->data, title->len);
  cmark_strbuf_unescape(&buf);
  return cmark_chunk_buf_detach(&buf);
}

}  // namespace

// For callers that don't need to know whether adjacent text nodes were made.
void cmark_parse_inlines(cmark_block_parser *parser, cmark_node *parent, cmark_map *refmap, int options) {
  cmark_parse_block_inlines(parser, parent, refmap, options);
}

// Parses a block's text into children of parent. Text nodes borrow from parent->content, so that
// buffer must stay in place and unchanged while they are in use. Returns true if text nodes may
// stand next to each other and merging is worth a pass.
bool cmark_parse_block_inlines(cmark_block_parser *parser, cmark_node *parent, cmark_map *refmap, int options) {
  subject subj;
  cmark_chunk content{parent->content.ptr, parent->content.size, 0};
  const cmark_inline_tables *tables = parser ? &parser->inline_tables : &defaultTables();
  initSubject(&subj, parent->content.mem, parent->start_line, parent->start_column - 1 + parent->internal_offset,
              &content, refmap, options, parser, tables);
  cmark_chunk_rtrim(&subj.input);
  while (!isEof(&subj) && parseInline(&subj, parent)) {
  }
  // With bottom 0 this takes in the delimiters still on the stack, meaning those outside finished
  // links.
  processEmphasis(&subj, 0);
  while (subj.last_delim)
    removeDelimiter(&subj, subj.last_delim);
  // Brackets that found no "]" need no repair: their text nodes are already in the tree as "[" or
  // "![". Popping hands their records on to finishSubject.
  while (subj.last_bracket)
    popBracket(&subj);
  finishSubject(&subj);
  return subj.adjacent_text;
}

// Reads one "[label]: destination title" definition at the start of input and adds it to refmap.
// Returns the bytes consumed, or 0 if there is no definition: "[a]: b\n" gives 7. The early
// returns need no finishSubject, since nothing here pushes a delimiter or a bracket.
bufsize_t cmark_parse_reference_inline(cmark_mem *mem, cmark_chunk *input, cmark_map *refmap) {
  subject subj;
  initSubject(&subj, mem, -1, 0, input, nullptr, 0, nullptr, &defaultTables());
  cmark_chunk lab = cmark_chunk_empty();
  if (!linkLabel(&subj, &lab) || lab.len == 0)
    return 0;
  if (peekChar(&subj) != ':')
    return 0;
  advance(&subj);
  spnl(&subj);
  cmark_chunk url{};
  bufsize_t matchlen = scanLinkUrl(&subj.input, subj.pos, &url);
  if (matchlen <= -1)
    return 0;
  subj.pos += matchlen;
  bufsize_t beforetitle = subj.pos;
  spnl(&subj);
  // A title needs white space or a line end before it; if spnl moved nothing, there is no title to
  // look for.
  matchlen = subj.pos == beforetitle ? 0 : match_at(match_link_title, &subj.input, subj.pos);
  cmark_chunk title;
  if (matchlen) {
    title = cmark_chunk_dup(&subj.input, subj.pos, matchlen);
    subj.pos += matchlen;
  } else {
    // Goes back to the end of the destination, because spnl may have crossed into the next line,
    // which doesn't belong to the definition.
    subj.pos = beforetitle;
    title = cmark_chunk_literal("");
  }
  skipSpaces(&subj);
  if (!skipLineEnd(&subj)) {
    // Without a title there is nothing to give up, so trailing text makes it no definition. With
    // one, as in "[a]: b\n"t" x", the definition ends after the first line and the second is left
    // to the caller.
    if (!matchlen)
      return 0;
    // Something follows the title: try again without it.
    subj.pos = beforetitle;
    skipSpaces(&subj);
    if (!skipLineEnd(&subj))
      return 0;
    title = cmark_chunk_literal("");
  }
  cmark_reference_create(refmap, &lab, &url, &title);
  return subj.pos;
}

cmark_chunk *cmark_inline_parser_get_chunk(cmark_inline_parser *parser) { return &parser->input; }
int cmark_inline_parser_get_offset(cmark_inline_parser *parser) { return parser->pos; }
void cmark_inline_parser_set_offset(cmark_inline_parser *parser, int offset) { parser->pos = offset; }
// The same 1-based reckoning as in makeLiteral, for the byte at the current offset.
int cmark_inline_parser_get_column(cmark_inline_parser *parser) {
  return parser->pos + 1 + parser->column_offset + parser->block_offset;
}
int cmark_inline_parser_get_line(cmark_inline_parser *parser) { return parser->line; }
unsigned char cmark_inline_parser_peek_at(cmark_inline_parser *parser, int pos) { return peekAt(parser, pos); }

int cmark_inline_parser_in_bracket(cmark_inline_parser *parser, int image) {
  return image ? parser->active_image_brackets > 0 : parser->active_link_brackets > 0;
}

// The flanking test for extensions. Unlike scanDelims it reads at most max_delims characters,
// doesn't look past skip characters, and reports flanking and punctuation raw, so the caller
// applies its own rules for opening and closing. pos ends after the characters counted.
int cmark_inline_parser_scan_delimiters(cmark_inline_parser *parser, int max_delims, unsigned char c,
                                        int *left_flanking, int *right_flanking, int *punct_before,
                                        int *punct_after) {
  int numdelims = 0;
  int32_t before_char = 0;
  if (parser->pos == 0) {
    before_char = 10;
  } else {
    bufsize_t before_char_pos = parser->pos - 1;
    while (peekAt(parser, before_char_pos) >> 6 == 2 && before_char_pos > 0)
      before_char_pos -= 1;
    int len = cmark_utf8proc_iterate(parser->input.data + before_char_pos, parser->pos - before_char_pos, &before_char);
    if (len == -1)
      before_char = 10;
  }
  while (peekChar(parser) == c && numdelims < max_delims) {
    numdelims++;
    advance(parser);
  }
  int32_t after_char = 0;
  int len = cmark_utf8proc_iterate(parser->input.data + parser->pos, parser->input.len - parser->pos, &after_char);
  if (len == -1)
    after_char = 10;
  *punct_before = cmark_utf8proc_is_punctuation(before_char);
  *punct_after = cmark_utf8proc_is_punctuation(after_char);
  bool space_before = cmark_utf8proc_is_space(before_char) != 0;
  bool space_after = cmark_utf8proc_is_space(after_char) != 0;
  *left_flanking = numdelims > 0 && !space_after && (!*punct_after || space_before || *punct_before);
  *right_flanking = numdelims > 0 && !space_before && (!*punct_before || space_after || *punct_after);
  return numdelims;
}

void cmark_inline_parser_push_delimiter(cmark_inline_parser *parser, unsigned char c, int can_open, int can_close,
                                        cmark_node *inl_text) {
  pushDelimiter(parser, c, can_open != 0, can_close != 0, inl_text);
}

void cmark_inline_parser_remove_delimiter(cmark_inline_parser *parser, delimiter *delim) {
  removeDelimiter(parser, delim);
}

// Takes n bytes off the end of the text children of node, going backwards from the last. With "ab"
// and "cd" and n = 3, "cd" becomes empty and "ab" becomes "a". Emptied nodes stay in the tree, and
// a child that isn't text ends the walk even if bytes remain to be removed.
void cmark_node_unput(cmark_node *node, int n) {
  node = node->last_child;
  while (n > 0 && node && node->type == CMARK_NODE_TEXT) {
    if (node->as.literal.len < n) {
      n -= node->as.literal.len;
      node->as.literal.len = 0;
    } else {
      node->as.literal.len -= n;
      n = 0;
    }
    node = node->prev;
  }
}
