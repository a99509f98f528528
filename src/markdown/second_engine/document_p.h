#pragma once

// Internals shared by the block parser (document.cpp) and the span parser (document_span.cpp).

#include "markdown/second_engine/document.h"
#include "markdown/second_engine/stack.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

enum hoedown_buffer_kind { BUFFER_BLOCK = 0, BUFFER_SPAN = 1 };

inline constexpr size_t kRefTableSize = 8;

struct hoedown_link_ref {
  unsigned id = 0;                 // label hash
  hoedown_buffer *label = nullptr; // label text, compared besides the hash
  hoedown_buffer *link = nullptr;
  hoedown_buffer *title = nullptr;
  hoedown_link_ref *next = nullptr;
};

struct hoedown_footnote_ref {
  unsigned id = 0;
  hoedown_buffer *label = nullptr;
  bool is_used = false;
  unsigned num = 0;
  hoedown_buffer *contents = nullptr;
};

struct hoedown_footnote_item {
  hoedown_footnote_ref *ref = nullptr;
  hoedown_footnote_item *next = nullptr;
};

struct hoedown_footnote_list {
  unsigned count = 0;
  hoedown_footnote_item *head = nullptr;
  hoedown_footnote_item *tail = nullptr;
};

// What the span parser has learnt about the text of the outermost inline parse in progress, so
// that openers without a closer cost no more than one search between them: where a byte last
// occurs before the end of a span, and which closer candidates are known to lead nowhere.
// Both are keyed by positions in the text, so they are emptied when an outermost inline parse
// starts (block parsing reuses its buffers for other text).
struct hoedown_span_memo {
  struct Key {
    const uint8_t *end;
    const uint8_t *at;
    uint32_t what;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key &key) const
    {
      const size_t a = reinterpret_cast<uintptr_t>(key.end) * 0x9E3779B97F4A7C15ull;
      const size_t b = reinterpret_cast<uintptr_t>(key.at) * 0xC2B2AE3D27D4EB4Full;
      return a ^ (b >> 7) ^ (size_t(key.what) * 0x165667B19E3779F9ull);
    }
  };
  // Per (end, byte): the last occurrence of the byte in [scanned, end), or null when there is none.
  struct LastByte {
    const uint8_t *scanned = nullptr;
    const uint8_t *last = nullptr;
  };
  std::unordered_map<Key, LastByte, KeyHash> lastByte;
  // Closer candidates from which the search for a closer is known to fail, whatever opener it
  // started from: per (end, delimiter and emphasis width), a flag per distance from the end.
  std::unordered_map<Key, std::vector<bool>, KeyHash> deadCandidates;

  void reset()
  {
    // A fresh table rather than clear(): clearing costs the bucket count, which a long text leaves
    // large for all the short ones after it.
    if (lastByte.bucket_count() > 64)
      lastByte = {};
    else
      lastByte.clear();
    if (deadCandidates.bucket_count() > 64)
      deadCandidates = {};
    else
      deadCandidates.clear();
    if (nextByte.bucket_count() > 64)
      nextByte = {};
    else
      nextByte.clear();
  }

  // Whether `byte` occurs in [from, end).
  bool occurs(const uint8_t *from, const uint8_t *end, uint8_t byte);

  // The first `byte` in [from, end), or null. The last answer per (end, byte) is kept with the
  // stretch before it known to hold none, so openers nested in one long stretch ask once.
  const uint8_t *next(const uint8_t *from, const uint8_t *end, uint8_t byte);
  struct NextByte {
    const uint8_t *from = nullptr;
    const uint8_t *found = nullptr;
  };
  std::unordered_map<Key, NextByte, KeyHash> nextByte;
};

struct hoedown_document {
  hoedown_renderer md;
  hoedown_renderer_data data;

  hoedown_link_ref *refs[kRefTableSize] = {};
  hoedown_footnote_list footnotes_found;
  hoedown_footnote_list footnotes_used;
  uint8_t active_char[256] = {};
  hoedown_stack work_bufs[2];
  unsigned ext_flags = 0;
  size_t max_nesting = 0;
  int in_link_body = 0;

  // Parse functions entered and not yet left; bounds the recursion together with the work
  // buffers in use.
  size_t depth = 0;

  // The length of the longest link reference label (no longer text can name a reference).
  size_t longest_ref_label = 0;

  // Inline parses entered and not yet left, and what the outermost one has learnt so far.
  size_t inline_depth = 0;
  hoedown_span_memo span_memo;
};

// A work buffer taken from one of the document's two stacks for the length of a scope and given
// back when the scope ends. Scopes nest, so buffers come back in the order the stacks expect.
class WorkBuffer
{
public:
  WorkBuffer(hoedown_document *doc, hoedown_buffer_kind kind);
  ~WorkBuffer();
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;

  hoedown_buffer *get() const { return m_buffer; }
  operator hoedown_buffer *() const { return m_buffer; }
  hoedown_buffer *operator->() const { return m_buffer; }

private:
  hoedown_document *m_doc = nullptr;
  hoedown_buffer_kind m_kind = BUFFER_BLOCK;
  hoedown_buffer *m_buffer = nullptr;
};

// Counts one level of parse recursion for the length of a scope.
class DepthGuard
{
public:
  explicit DepthGuard(hoedown_document *doc) : m_doc(doc) { ++m_doc->depth; }
  ~DepthGuard() { --m_doc->depth; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

private:
  hoedown_document *m_doc = nullptr;
};

// True when the parser must not descend further: more work buffers are in use than the
// document's limit allows, or the recursion reached HOEDOWN_MAX_DEPTH.
bool hoedown_nesting_exceeded(const hoedown_document *doc);

// Writes bytes as plain text through the normal-text callback (or copies them).
void hoedown_write_text(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size);

// Label hash: lower-cased bytes, hash = c + hash * 65599 in 32-bit arithmetic. Line ends count as
// spaces, so a label that wraps matches its one-line definition.
unsigned hoedown_hash_label(const uint8_t *data, size_t size);
// Whether two labels are equal ignoring ASCII letter case (line ends again as spaces).
bool hoedown_labels_equal(const hoedown_buffer *label, const uint8_t *data, size_t size);

hoedown_link_ref *hoedown_find_link_ref(hoedown_document *doc, const uint8_t *label, size_t size);
hoedown_footnote_ref *hoedown_find_footnote_ref(hoedown_footnote_list *list, const uint8_t *label, size_t size);
void hoedown_add_footnote(hoedown_footnote_list *list, hoedown_footnote_ref *ref);

void hoedown_parse_block(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size);
void hoedown_parse_inline(hoedown_buffer *ob, hoedown_document *doc, const uint8_t *data, size_t size);

// The closer search: the offset of the next `c` in data[1..size) that is not escaped, not inside
// a code span and not inside a bracketed text with its following parenthesised or bracketed part;
// 0 when there is none.
size_t hoedown_find_emph_char(const uint8_t *data, size_t size, uint8_t c);
// The same search, using and adding to what the document's inline parse has learnt (`doc` may be
// null: then it scans as the form above).
size_t hoedown_find_emph_char(hoedown_document *doc, const uint8_t *data, size_t size, uint8_t c);

// Span handler numbers in the active character table.
enum hoedown_char_action : uint8_t {
  MD_CHAR_NONE = 0,
  MD_CHAR_EMPHASIS,
  MD_CHAR_CODESPAN,
  MD_CHAR_LINEBREAK,
  MD_CHAR_LINK,
  MD_CHAR_IMAGE,
  MD_CHAR_LANGLE,
  MD_CHAR_ESCAPE,
  MD_CHAR_ENTITY,
  MD_CHAR_AUTOLINK_URL,
  MD_CHAR_AUTOLINK_EMAIL,
  MD_CHAR_AUTOLINK_WWW,
  MD_CHAR_SUPERSCRIPT,
  MD_CHAR_MATH,
};

inline bool hoedown_is_space(uint8_t c)
{
  return c == ' ' || c == '\n';
}
