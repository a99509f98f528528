// Memory, growable byte buffers and byte ranges: the bottom layer of the Markdown engine.
// Every allocation of the engine goes through a cmark_mem; every string it builds is built in a
// cmark_strbuf; text passed around without copying is a cmark_chunk (borrowed or owned bytes).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef int32_t bufsize_t;

struct cmark_mem {
  void *(*calloc)(size_t count, size_t size);
  void *(*realloc)(void *block, size_t size);
  void (*free)(void *block);
};

// The C heap; exhaustion writes a message on standard error and aborts, so callers never see null.
extern cmark_mem cmark_default_mem;
cmark_mem *cmark_get_default_mem_allocator();

// Reports a broken invariant (no input reaches one) and stops the process.
[[noreturn]] void cmark_assert_fail(const char *unit, const char *function, const char *condition);
#define CMARK_ASSERT(unit, cond) \
  do { if (!(cond)) cmark_assert_fail(unit, __func__, #cond); } while (0)

// Largest size a buffer may reach; lengths and positions stay signed 32-bit.
constexpr bufsize_t kCmarkBufMax = 1073741823;

struct cmark_strbuf {
  cmark_mem *mem;
  unsigned char *ptr;
  bufsize_t asize;
  bufsize_t size;
};

// The shared read-only empty string that every unallocated buffer points at.
extern unsigned char cmark_strbuf__initbuf[];

#define CMARK_BUF_INIT(mem) {mem, cmark_strbuf__initbuf, 0, 0}

void cmark_strbuf_init(cmark_mem *mem, cmark_strbuf *buf, bufsize_t initial_size);
void cmark_strbuf_grow(cmark_strbuf *buf, bufsize_t target_size);
void cmark_strbuf_free(cmark_strbuf *buf);
void cmark_strbuf_swap(cmark_strbuf *a, cmark_strbuf *b);
bufsize_t cmark_strbuf_len(const cmark_strbuf *buf);
void cmark_strbuf_clear(cmark_strbuf *buf);
void cmark_strbuf_set(cmark_strbuf *buf, const unsigned char *data, bufsize_t len);
void cmark_strbuf_sets(cmark_strbuf *buf, const char *string);

// Appending is inline: the common case (room left) is a compare and a copy, and a literal string
// passed to cmark_strbuf_puts has its length worked out by the compiler.
inline void cmark_strbuf_putc(cmark_strbuf *buf, int c) {
  if (buf->size + 1 >= buf->asize) [[unlikely]]
    cmark_strbuf_grow(buf, buf->size + 1);
  buf->ptr[buf->size++] = static_cast<unsigned char>(c);
  buf->ptr[buf->size] = '\0';
}
inline void cmark_strbuf_put(cmark_strbuf *buf, const unsigned char *data, bufsize_t len) {
  if (len <= 0)
    return;
  if (buf->size + len >= buf->asize) [[unlikely]]
    cmark_strbuf_grow(buf, buf->size + len);
  std::memmove(buf->ptr + buf->size, data, size_t(len));
  buf->size += len;
  buf->ptr[buf->size] = '\0';
}
inline void cmark_strbuf_puts(cmark_strbuf *buf, const char *string) {
  cmark_strbuf_put(buf, reinterpret_cast<const unsigned char *>(string), bufsize_t(std::strlen(string)));
}
// Makes room for extra more bytes after the content and its terminating NUL, so a caller may
// write up to extra bytes at ptr + size directly (then set size and the NUL itself).
inline void cmark_strbuf_reserve(cmark_strbuf *buf, bufsize_t extra) {
  if (buf->size + extra >= buf->asize) [[unlikely]]
    cmark_strbuf_grow(buf, buf->size + extra + 1);
}
// The header of a block of memory that many small records share (node slots, text regions): a
// count of what still needs the block, and the allocator it came from. The block is given back
// when the count drops to zero, which may happen on any thread.
struct cmark_counted_slab {
  std::atomic<int64_t> refs;
  cmark_mem *mem;
};
// A block of bytes bytes from mem, starting with its header, counted refs.
cmark_counted_slab *cmark_counted_slab_new(cmark_mem *mem, size_t bytes, int64_t refs);
// Takes count off the slab's count, freeing it when nothing is left.
void cmark_counted_slab_release(cmark_counted_slab *slab, int64_t count);

// A text pool gathers the text of many buffers in shared slabs, one heap block per slab instead
// of one per buffer. A buffer whose bytes lie in a pool slab has a negative asize, its capacity
// negated; it is NUL-terminated like any other. The generic functions treat it as owned bytes
// they may read and rewrite within that capacity: growing past it moves the text to a heap block
// of the buffer's own, freeing gives the bytes back to their slab. A slab is released when the
// last buffer in it is freed and the pool has moved on, so buffers may outlive their pool and be
// freed on any thread; the pool itself belongs to one thread at a time.
struct cmark_text_pool;
cmark_text_pool *cmark_text_pool_new(cmark_mem *mem);
void cmark_text_pool_free(cmark_text_pool *pool);
// Gives buf room for target_size bytes and a NUL: an empty buffer gets a region of the pool, the
// pool's last region grows in place, a full slab moves the text to a new one. Very long text and
// buffers that already have a heap block grow on the heap. A null pool grows on the heap.
void cmark_text_pool_grow(cmark_text_pool *pool, cmark_strbuf *buf, bufsize_t target_size);
// Appends like cmark_strbuf_put, taking the room from the pool.
inline void cmark_text_pool_put(cmark_text_pool *pool, cmark_strbuf *buf, const unsigned char *data, bufsize_t len) {
  if (len <= 0)
    return;
  // A pooled buffer's room is -asize; an empty or heap buffer always takes the call.
  if (buf->size + len >= -buf->asize) [[unlikely]]
    cmark_text_pool_grow(pool, buf, buf->size + len);
  std::memcpy(buf->ptr + buf->size, data, size_t(len));
  buf->size += len;
  buf->ptr[buf->size] = '\0';
}

unsigned char *cmark_strbuf_detach(cmark_strbuf *buf);
bufsize_t cmark_strbuf_strrchr(const cmark_strbuf *buf, int c, bufsize_t pos);
void cmark_strbuf_truncate(cmark_strbuf *buf, bufsize_t len);
void cmark_strbuf_drop(cmark_strbuf *buf, bufsize_t n);
void cmark_strbuf_rtrim(cmark_strbuf *buf);
void cmark_strbuf_trim(cmark_strbuf *buf);
void cmark_strbuf_normalize_whitespace(cmark_strbuf *buf);
void cmark_strbuf_unescape(cmark_strbuf *buf);

// alloc is 0 for borrowed bytes, 1 for a heap block the chunk owns and -1 for a text pool region
// it owns (see cmark_text_pool); owned bytes are NUL-terminated.
struct cmark_chunk {
  unsigned char *data;
  bufsize_t len;
  bufsize_t alloc;
};

void cmark_chunk_free(cmark_mem *mem, cmark_chunk *c);
void cmark_chunk_ltrim(cmark_chunk *c);
void cmark_chunk_rtrim(cmark_chunk *c);
void cmark_chunk_trim(cmark_chunk *c);
bufsize_t cmark_chunk_strchr(cmark_chunk *ch, int c, bufsize_t offset);
const char *cmark_chunk_to_cstr(cmark_mem *mem, cmark_chunk *c);
void cmark_chunk_set_cstr(cmark_mem *mem, cmark_chunk *c, const char *str);
cmark_chunk cmark_chunk_literal(const char *data);
cmark_chunk cmark_chunk_dup(const cmark_chunk *ch, bufsize_t pos, bufsize_t len);
cmark_chunk cmark_chunk_buf_detach(cmark_strbuf *buf);

inline cmark_chunk cmark_chunk_empty() { return cmark_chunk{nullptr, 0, 0}; }

// The engine never runs with an arena allocator: push does nothing and pop reports that none was active.
void cmark_arena_push();
int cmark_arena_pop();
