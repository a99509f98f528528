#include "markdown/engine/buffer.h"

#include "markdown/engine/chars.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void *xcalloc(size_t count, size_t size) {
  // malloc and memset rather than calloc: glibc's calloc bypasses the per-thread cache, and the
  // engine makes many small zeroed records (nodes, delimiters), where that cache is much faster.
  if (size && count > SIZE_MAX / size) {
    std::fprintf(stderr, "[cmark] calloc returned null pointer, aborting\n");
    std::abort();
  }
  size_t bytes = count * size;
  void *block = std::malloc(bytes > 0 ? bytes : 1);
  if (block)
    std::memset(block, 0, bytes);
  if (!block) {
    std::fprintf(stderr, "[cmark] calloc returned null pointer, aborting\n");
    std::abort();
  }
  return block;
}

void *xrealloc(void *block, size_t size) {
  void *result = std::realloc(block, size);
  if (!result) {
    std::fprintf(stderr, "[cmark] realloc returned null pointer, aborting\n");
    std::abort();
  }
  return result;
}

void xfree(void *block) { std::free(block); }

}  // namespace

cmark_mem cmark_default_mem = {xcalloc, xrealloc, xfree};

cmark_mem *cmark_get_default_mem_allocator() { return &cmark_default_mem; }

void cmark_assert_fail(const char *unit, const char *function, const char *condition) {
  std::fprintf(stderr, "%s: %s: Assertion `%s' failed.\n", unit, function, condition);
  std::abort();
}

unsigned char cmark_strbuf__initbuf[1] = {0};

cmark_counted_slab *cmark_counted_slab_new(cmark_mem *mem, size_t bytes, int64_t refs) {
  return new (mem->realloc(nullptr, bytes)) cmark_counted_slab{{refs}, mem};
}

void cmark_counted_slab_release(cmark_counted_slab *slab, int64_t count) {
  if (slab->refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
    cmark_mem *mem = slab->mem;
    slab->~cmark_counted_slab();
    mem->free(slab);
  }
}

namespace {

// A text pool slab: the counted header, then regions of a back pointer to the header and the
// bytes of one buffer. The count starts high and the pool takes back what it did not hand out
// when it leaves the slab, so a region's release never frees a slab the pool still writes to.
using TextSlab = cmark_counted_slab;

constexpr int64_t kTextSlabBias = int64_t(1) << 40;
// Under the C library's usual threshold for mapping blocks of their own.
constexpr size_t kTextSlabSize = 64 * 1024;
constexpr size_t kTextRegionHeader = sizeof(TextSlab *);
// Longer text grows on the heap, so that moving to a new slab stays cheap and slabs stay full.
constexpr bufsize_t kTextPoolMaxRegion = 16 * 1024;

// Gives a region's bytes back to its slab.
void releaseTextRegion(unsigned char *data) {
  cmark_counted_slab_release(*reinterpret_cast<TextSlab **>(data - kTextRegionHeader), 1);
}

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// The heap size for a buffer that must hold target_size bytes and a NUL: 1.5x growth keeps
// appends amortised linear; the sum cannot overflow 32 bits below the cap.
bufsize_t heapSizeFor(bufsize_t target_size) {
  if (target_size > kCmarkBufMax) {
    std::fprintf(stderr, "[cmark] cmark_strbuf_grow requests buffer with size > %d, aborting\n", kCmarkBufMax);
    std::abort();
  }
  int64_t new_size = int64_t(target_size) + target_size / 2 + 1;
  return bufsize_t((new_size + 7) & ~int64_t(7));
}

// Moves a pooled buffer's text to a heap block of its own with room for target_size bytes.
void moveToHeap(cmark_strbuf *buf, bufsize_t target_size) {
  bufsize_t new_size = heapSizeFor(target_size);
  auto *data = static_cast<unsigned char *>(buf->mem->realloc(nullptr, size_t(new_size)));
  std::memcpy(data, buf->ptr, size_t(buf->size) + 1);
  releaseTextRegion(buf->ptr);
  buf->ptr = data;
  buf->asize = new_size;
}

}  // namespace

struct cmark_text_pool {
  cmark_mem *mem;
  TextSlab *slab;
  unsigned char *cursor;
  unsigned char *end;
  // Regions handed out from the current slab.
  int64_t handed;
};

cmark_text_pool *cmark_text_pool_new(cmark_mem *mem) {
  auto *pool = static_cast<cmark_text_pool *>(mem->calloc(1, sizeof(cmark_text_pool)));
  pool->mem = mem;
  return pool;
}

namespace {

void leaveTextSlab(cmark_text_pool *pool) {
  if (pool->slab)
    cmark_counted_slab_release(pool->slab, kTextSlabBias - pool->handed);
  pool->slab = nullptr;
  pool->cursor = pool->end = nullptr;
  pool->handed = 0;
}

}  // namespace

void cmark_text_pool_free(cmark_text_pool *pool) {
  if (!pool)
    return;
  leaveTextSlab(pool);
  pool->mem->free(pool);
}

void cmark_text_pool_grow(cmark_text_pool *pool, cmark_strbuf *buf, bufsize_t target_size) {
  CMARK_ASSERT("buffer", target_size > 0);
  if (buf->asize > 0 || !pool || pool->mem != buf->mem) {
    cmark_strbuf_grow(buf, target_size);
    return;
  }
  bufsize_t capacity = -buf->asize;
  if (target_size < capacity)
    return;
  if (target_size > kTextPoolMaxRegion) {
    cmark_strbuf_grow(buf, target_size);
    return;
  }
  size_t need = roundUp8(size_t(target_size) + 1);
  // The pool's last region: take the bytes after it.
  if (capacity && buf->ptr + capacity == pool->cursor && need <= size_t(pool->end - buf->ptr)) {
    pool->cursor = buf->ptr + need;
    buf->asize = -bufsize_t(need);
    return;
  }
  if (size_t(pool->end - pool->cursor) < kTextRegionHeader + need) {
    leaveTextSlab(pool);
    pool->slab = cmark_counted_slab_new(pool->mem, kTextSlabSize, kTextSlabBias);
    pool->cursor = reinterpret_cast<unsigned char *>(pool->slab) + roundUp8(sizeof(TextSlab));
    pool->end = reinterpret_cast<unsigned char *>(pool->slab) + kTextSlabSize;
  }
  *reinterpret_cast<TextSlab **>(pool->cursor) = pool->slab;
  unsigned char *data = pool->cursor + kTextRegionHeader;
  pool->cursor = data + need;
  pool->handed++;
  if (buf->size)
    std::memcpy(data, buf->ptr, size_t(buf->size));
  data[buf->size] = '\0';
  if (capacity)
    releaseTextRegion(buf->ptr);
  buf->ptr = data;
  buf->asize = -bufsize_t(need);
}

void cmark_strbuf_init(cmark_mem *mem, cmark_strbuf *buf, bufsize_t initial_size) {
  buf->mem = mem;
  buf->asize = 0;
  buf->size = 0;
  buf->ptr = cmark_strbuf__initbuf;
  if (initial_size > 0)
    cmark_strbuf_grow(buf, initial_size);
}

void cmark_strbuf_grow(cmark_strbuf *buf, bufsize_t target_size) {
  CMARK_ASSERT("buffer", target_size > 0);
  if (buf->asize < 0) {
    // Pooled text: rewritten in place while it fits, moved to the heap when it must grow.
    if (target_size < -buf->asize)
      return;
    moveToHeap(buf, target_size);
    return;
  }
  if (target_size < buf->asize)
    return;
  bufsize_t new_size = heapSizeFor(target_size);
  const bool fresh = buf->asize == 0;
  buf->ptr = static_cast<unsigned char *>(buf->mem->realloc(fresh ? nullptr : buf->ptr, size_t(new_size)));
  buf->asize = new_size;
  // A buffer made with room up front and nothing written yet still reads as the empty string.
  if (fresh)
    buf->ptr[0] = '\0';
}

bufsize_t cmark_strbuf_len(const cmark_strbuf *buf) { return buf->size; }

void cmark_strbuf_free(cmark_strbuf *buf) {
  if (!buf)
    return;
  if (buf->asize < 0)
    releaseTextRegion(buf->ptr);
  else if (buf->ptr != cmark_strbuf__initbuf)
    buf->mem->free(buf->ptr);
  cmark_strbuf_init(buf->mem, buf, 0);
}

void cmark_strbuf_swap(cmark_strbuf *a, cmark_strbuf *b) {
  cmark_strbuf t = *a;
  *a = *b;
  *b = t;
}

void cmark_strbuf_clear(cmark_strbuf *buf) {
  buf->size = 0;
  if (buf->asize != 0)
    buf->ptr[0] = '\0';
}

void cmark_strbuf_set(cmark_strbuf *buf, const unsigned char *data, bufsize_t len) {
  if (len <= 0 || data == nullptr) {
    cmark_strbuf_clear(buf);
    return;
  }
  if (data != buf->ptr) {
    if (len >= buf->asize)
      cmark_strbuf_grow(buf, len);
    std::memmove(buf->ptr, data, size_t(len));
  }
  buf->size = len;
  buf->ptr[buf->size] = '\0';
}

void cmark_strbuf_sets(cmark_strbuf *buf, const char *string) {
  cmark_strbuf_set(buf, reinterpret_cast<const unsigned char *>(string), string ? bufsize_t(std::strlen(string)) : 0);
}

unsigned char *cmark_strbuf_detach(cmark_strbuf *buf) {
  unsigned char *data = buf->ptr;
  if (buf->asize < 0) {
    // Pooled text: the caller gets a heap block it may free.
    data = static_cast<unsigned char *>(buf->mem->realloc(nullptr, size_t(buf->size) + 1));
    std::memcpy(data, buf->ptr, size_t(buf->size) + 1);
    releaseTextRegion(buf->ptr);
  } else if (buf->asize == 0) {
    // Never allocated: the caller still gets a block of its own to release.
    data = static_cast<unsigned char *>(buf->mem->calloc(1, 1));
  }
  cmark_strbuf_init(buf->mem, buf, 0);
  return data;
}

bufsize_t cmark_strbuf_strrchr(const cmark_strbuf *buf, int c, bufsize_t pos) {
  if (pos < 0 || buf->size == 0)
    return -1;
  if (pos >= buf->size)
    pos = buf->size - 1;
  for (bufsize_t i = pos; i >= 0; i--) {
    if (buf->ptr[i] == static_cast<unsigned char>(c))
      return i;
  }
  return -1;
}

void cmark_strbuf_truncate(cmark_strbuf *buf, bufsize_t len) {
  if (len < 0)
    len = 0;
  if (len < buf->size) {
    buf->size = len;
    buf->ptr[buf->size] = '\0';
  }
}

void cmark_strbuf_drop(cmark_strbuf *buf, bufsize_t n) {
  if (n <= 0)
    return;
  if (n > buf->size)
    n = buf->size;
  buf->size -= n;
  if (buf->size)
    std::memmove(buf->ptr, buf->ptr + n, size_t(buf->size));
  if (buf->asize != 0)
    buf->ptr[buf->size] = '\0';
}

void cmark_strbuf_rtrim(cmark_strbuf *buf) {
  if (!buf->size)
    return;
  while (buf->size > 0 && cmark_isspace(buf->ptr[buf->size - 1]))
    buf->size--;
  buf->ptr[buf->size] = '\0';
}

void cmark_strbuf_trim(cmark_strbuf *buf) {
  bufsize_t i = 0;
  while (i < buf->size && cmark_isspace(buf->ptr[i]))
    i++;
  cmark_strbuf_drop(buf, i);
  cmark_strbuf_rtrim(buf);
}

void cmark_strbuf_normalize_whitespace(cmark_strbuf *s) {
  bool last_was_space = false;
  bufsize_t w = 0;
  for (bufsize_t r = 0; r < s->size; ++r) {
    if (cmark_isspace(s->ptr[r])) {
      if (!last_was_space) {
        s->ptr[w++] = ' ';
        last_was_space = true;
      }
    } else {
      s->ptr[w++] = s->ptr[r];
      last_was_space = false;
    }
  }
  cmark_strbuf_truncate(s, w);
}

void cmark_strbuf_unescape(cmark_strbuf *buf) {
  bufsize_t r, w;
  for (r = 0, w = 0; r < buf->size; ++r) {
    if (buf->ptr[r] == '\\' && r + 1 < buf->size && cmark_ispunct(buf->ptr[r + 1]))
      r++;
    buf->ptr[w++] = buf->ptr[r];
  }
  cmark_strbuf_truncate(buf, w);
}

namespace {

void releaseChunkBytes(cmark_mem *mem, unsigned char *data, bufsize_t alloc) {
  if (alloc > 0)
    mem->free(data);
  else if (alloc < 0)
    releaseTextRegion(data);
}

}  // namespace

void cmark_chunk_free(cmark_mem *mem, cmark_chunk *c) {
  releaseChunkBytes(mem, c->data, c->alloc);
  c->data = nullptr;
  c->alloc = 0;
  c->len = 0;
}

void cmark_chunk_ltrim(cmark_chunk *c) {
  CMARK_ASSERT("chunk", !c->alloc);
  while (c->len && cmark_isspace(c->data[0])) {
    c->data++;
    c->len--;
  }
}

void cmark_chunk_rtrim(cmark_chunk *c) {
  CMARK_ASSERT("chunk", !c->alloc);
  while (c->len > 0 && cmark_isspace(c->data[c->len - 1]))
    c->len--;
}

void cmark_chunk_trim(cmark_chunk *c) {
  cmark_chunk_ltrim(c);
  cmark_chunk_rtrim(c);
}

bufsize_t cmark_chunk_strchr(cmark_chunk *ch, int c, bufsize_t offset) {
  if (offset >= ch->len)
    return ch->len;
  const void *p = std::memchr(ch->data + offset, c, size_t(ch->len - offset));
  return p ? bufsize_t(static_cast<const unsigned char *>(p) - ch->data) : ch->len;
}

const char *cmark_chunk_to_cstr(cmark_mem *mem, cmark_chunk *c) {
  if (c->alloc)
    return reinterpret_cast<char *>(c->data);
  auto *str = static_cast<unsigned char *>(mem->calloc(size_t(c->len) + 1, 1));
  if (c->len > 0)
    std::memcpy(str, c->data, size_t(c->len));
  str[c->len] = 0;
  c->data = str;
  c->alloc = 1;
  return reinterpret_cast<char *>(str);
}

void cmark_chunk_set_cstr(cmark_mem *mem, cmark_chunk *c, const char *str) {
  unsigned char *old = c->data;
  bufsize_t old_alloc = c->alloc;
  if (str == nullptr) {
    c->len = 0;
    c->data = nullptr;
    c->alloc = 0;
  } else {
    c->len = bufsize_t(std::strlen(str));
    c->data = static_cast<unsigned char *>(mem->calloc(size_t(c->len) + 1, 1));
    c->alloc = 1;
    std::memcpy(c->data, str, size_t(c->len) + 1);
  }
  // Released only after the copy, so a chunk may be set from its own bytes.
  releaseChunkBytes(mem, old, old_alloc);
}

cmark_chunk cmark_chunk_literal(const char *data) {
  bufsize_t len = data ? bufsize_t(std::strlen(data)) : 0;
  return cmark_chunk{reinterpret_cast<unsigned char *>(const_cast<char *>(data)), len, 0};
}

cmark_chunk cmark_chunk_dup(const cmark_chunk *ch, bufsize_t pos, bufsize_t len) {
  return cmark_chunk{ch->data + pos, len, 0};
}

cmark_chunk cmark_chunk_buf_detach(cmark_strbuf *buf) {
  cmark_chunk c;
  c.len = buf->size;
  if (buf->asize < 0) {
    // Pooled text stays where it is, owned by the chunk now.
    c.data = buf->ptr;
    c.alloc = -1;
    cmark_strbuf_init(buf->mem, buf, 0);
    return c;
  }
  c.data = cmark_strbuf_detach(buf);
  c.alloc = 1;
  return c;
}

void cmark_arena_push() {}

int cmark_arena_pop() { return 0; }
