// Buffers and chunks: growth steps, the size limit, the shared empty string, and the operations
// whose edge behaviour the rest of the engine relies on.
#include "markdown/engine/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string contents(const cmark_strbuf &buf) { return std::string(reinterpret_cast<char *>(buf.ptr), size_t(buf.size)); }

struct Buf {
  cmark_strbuf b = CMARK_BUF_INIT(&cmark_default_mem);
  explicit Buf(const char *text = nullptr) {
    if (text)
      cmark_strbuf_puts(&b, text);
  }
  ~Buf() { cmark_strbuf_free(&b); }
};

TEST(Buffer, GrowsByHalfRoundedToEight) {
  Buf one;
  cmark_strbuf_putc(&one.b, 'x');
  EXPECT_EQ(one.b.asize, 8);  // 1 + 0 + 1 -> 8

  Buf eight;
  cmark_strbuf_put(&eight.b, reinterpret_cast<const unsigned char *>("12345678"), 8);
  EXPECT_EQ(eight.b.asize, 16);  // 8 + 4 + 1 = 13 -> 16

  // A target equal to the allocated size grows (strictly-less test); a smaller one does not.
  cmark_strbuf_grow(&eight.b, 15);
  EXPECT_EQ(eight.b.asize, 16);
  cmark_strbuf_grow(&eight.b, 16);
  EXPECT_EQ(eight.b.asize, 32);
  EXPECT_EQ(contents(eight.b), "12345678");
}

TEST(Buffer, AppendsStayTerminatedAndLinear) {
  Buf buf;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    cmark_strbuf_puts(&buf.b, "ab");
    expected += "ab";
  }
  EXPECT_EQ(contents(buf.b), expected);
  EXPECT_EQ(buf.b.ptr[buf.b.size], 0);
  EXPECT_LT(buf.b.size, buf.b.asize);
}

void growTo(bufsize_t target) {
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  cmark_strbuf_grow(&buf, target);
}

TEST(BufferDeathTest, RefusesToPassTheSizeLimit) {
  EXPECT_DEATH(growTo(kCmarkBufMax + 1), "cmark_strbuf_grow requests buffer with size > 1073741823, aborting");
  EXPECT_DEATH(growTo(0), "target_size > 0");
}

TEST(Buffer, EmptyBufferSharesTheReadOnlyEmptyString) {
  cmark_strbuf buf = CMARK_BUF_INIT(&cmark_default_mem);
  cmark_strbuf_clear(&buf);
  EXPECT_EQ(buf.ptr, cmark_strbuf__initbuf);
  EXPECT_EQ(cmark_strbuf__initbuf[0], 0);

  // Detaching a never-grown buffer still hands the caller a block of its own.
  unsigned char *detached = cmark_strbuf_detach(&buf);
  ASSERT_NE(detached, cmark_strbuf__initbuf);
  EXPECT_EQ(detached[0], 0);
  cmark_default_mem.free(detached);
  cmark_strbuf_puts(&buf, "still usable");
  EXPECT_EQ(contents(buf), "still usable");
  cmark_strbuf_free(&buf);
  EXPECT_EQ(buf.ptr, cmark_strbuf__initbuf);
}

TEST(Buffer, EditingOperations) {
  {
    Buf buf("hello world");
    cmark_strbuf_set(&buf.b, buf.b.ptr, 5);  // own bytes, shorter
    EXPECT_EQ(contents(buf.b), "hello");
  }
  {
    Buf buf("abc");
    cmark_strbuf_drop(&buf.b, 10);
    EXPECT_EQ(buf.b.size, 0);
    EXPECT_EQ(buf.b.ptr[0], 0);
  }
  {
    Buf buf("abcabc");
    EXPECT_EQ(cmark_strbuf_strrchr(&buf.b, 'a', 100), 3);
    EXPECT_EQ(cmark_strbuf_strrchr(&buf.b, 'a', 2), 0);
    EXPECT_EQ(cmark_strbuf_strrchr(&buf.b, 'z', 5), -1);
    EXPECT_EQ(cmark_strbuf_strrchr(&buf.b, 'a', -1), -1);
  }
  {
    Buf buf("abc");
    cmark_strbuf_truncate(&buf.b, -4);
    EXPECT_EQ(buf.b.size, 0);
  }
}

TEST(Buffer, WhitespaceAndEscapes) {
  struct Case {
    const char *name;
    const char *input;
    void (*op)(cmark_strbuf *);
    const char *expected;
  } cases[] = {
      {"normalize", "  a  ", cmark_strbuf_normalize_whitespace, " a "},
      {"normalize mixed run", "a \t\nb", cmark_strbuf_normalize_whitespace, "a b"},
      {"normalize lone tab", "\t", cmark_strbuf_normalize_whitespace, " "},
      {"trim", "  a  ", cmark_strbuf_trim, "a"},
      {"trim keeps vertical tab", "\va\f", cmark_strbuf_trim, "\va\f"},
      {"rtrim", "a \r\n", cmark_strbuf_rtrim, "a"},
      {"unescape punctuation", "\\*a\\\\b", cmark_strbuf_unescape, "*a\\b"},
      {"unescape leaves letters", "\\a", cmark_strbuf_unescape, "\\a"},
  };
  for (const Case &c : cases) {
    Buf buf(c.input);
    c.op(&buf.b);
    EXPECT_EQ(contents(buf.b), c.expected) << c.name;
  }
}

TEST(Chunk, TrimFindAndOwnership) {
  cmark_chunk c = cmark_chunk_literal("  text \n");
  cmark_chunk_trim(&c);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(c.data), size_t(c.len)), "text");
  EXPECT_EQ(cmark_chunk_strchr(&c, 'x', 0), 2);
  EXPECT_EQ(cmark_chunk_strchr(&c, 'q', 0), c.len);  // absent: the length, not -1

  cmark_chunk owned = cmark_chunk_dup(&c, 1, 2);
  EXPECT_EQ(owned.alloc, 0);
  const char *cstr = cmark_chunk_to_cstr(&cmark_default_mem, &owned);
  EXPECT_STREQ(cstr, "ex");
  EXPECT_EQ(owned.alloc, 1);
  // Setting a chunk from its own bytes is safe: the old bytes are released after the copy.
  cmark_chunk_set_cstr(&cmark_default_mem, &owned, reinterpret_cast<char *>(owned.data) + 1);
  EXPECT_STREQ(reinterpret_cast<char *>(owned.data), "x");
  cmark_chunk_free(&cmark_default_mem, &owned);
  EXPECT_EQ(owned.data, nullptr);
  EXPECT_EQ(owned.len, 0);
  EXPECT_EQ(cmark_arena_pop(), 0);
}

// Text pool buffers: the pool's last region grows in place, another buffer's growth moves it,
// long text and growth through the generic functions go to the heap, and every way out of a
// buffer (detaching, freeing, a chunk's release) leaves the text intact and terminated. The
// sanitised build checks that each region is given back and no slab outlives its last region.
TEST(TextPool, RegionsGrowMoveAndOutliveThePool) {
  cmark_text_pool *pool = cmark_text_pool_new(&cmark_default_mem);
  auto put = [pool](cmark_strbuf *buf, const std::string &text) {
    cmark_text_pool_put(pool, buf, reinterpret_cast<const unsigned char *>(text.data()), bufsize_t(text.size()));
  };
  Buf a, b, longText, generic, detached, chunked;
  put(&a.b, "first line\n");
  ASSERT_LT(a.b.asize, 0);
  unsigned char *before = a.b.ptr;
  put(&a.b, "second line\n");
  EXPECT_EQ(a.b.ptr, before);  // the last region grew in place
  put(&b.b, "other\n");
  put(&a.b, "third line\n");  // no longer the last region: moved
  EXPECT_NE(a.b.ptr, before);
  EXPECT_LT(a.b.asize, 0);
  EXPECT_EQ(contents(a.b), "first line\nsecond line\nthird line\n");
  EXPECT_EQ(a.b.ptr[a.b.size], '\0');

  // Long text ends up on the heap, in one piece.
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    put(&longText.b, line);
    expected += line;
  }
  EXPECT_GT(longText.b.asize, 0);
  EXPECT_EQ(contents(longText.b), expected);

  // The generic functions rewrite pooled text within its room and move it to the heap past it.
  put(&generic.b, "  abc  ");
  cmark_strbuf_trim(&generic.b);
  EXPECT_EQ(contents(generic.b), "abc");
  cmark_strbuf_drop(&generic.b, 1);
  EXPECT_STREQ(reinterpret_cast<char *>(generic.b.ptr), "bc");
  cmark_strbuf_puts(&generic.b, " and much more text than the region had room for");
  EXPECT_GT(generic.b.asize, 0);
  EXPECT_EQ(contents(generic.b), "bc and much more text than the region had room for");
  cmark_strbuf_clear(&generic.b);
  EXPECT_STREQ(reinterpret_cast<char *>(generic.b.ptr), "");

  // Detaching gives a heap block; a chunk made from the buffer keeps the region.
  put(&detached.b, "detached");
  unsigned char *heap = cmark_strbuf_detach(&detached.b);
  EXPECT_STREQ(reinterpret_cast<char *>(heap), "detached");
  cmark_default_mem.free(heap);
  put(&chunked.b, "chunk");
  cmark_chunk chunk = cmark_chunk_buf_detach(&chunked.b);
  EXPECT_EQ(chunk.alloc, -1);
  EXPECT_STREQ(cmark_chunk_to_cstr(&cmark_default_mem, &chunk), "chunk");
  cmark_chunk_set_cstr(&cmark_default_mem, &chunk, reinterpret_cast<char *>(chunk.data) + 1);
  EXPECT_STREQ(reinterpret_cast<char *>(chunk.data), "hunk");
  EXPECT_EQ(chunk.alloc, 1);
  cmark_chunk_free(&cmark_default_mem, &chunk);

  // Enough regions to fill several slabs, then the pool goes before its buffers do.
  std::vector<cmark_strbuf> many(2000, cmark_strbuf CMARK_BUF_INIT(&cmark_default_mem));
  for (size_t i = 0; i < many.size(); ++i)
    put(&many[i], std::string(40 + i % 50, char('a' + i % 26)));
  cmark_text_pool_free(pool);
  for (size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(contents(many[i]), std::string(40 + i % 50, char('a' + i % 26)));
    cmark_strbuf_free(&many[i]);
  }
  EXPECT_EQ(contents(b.b), "other\n");
}

void trimOwnedChunk() {
  cmark_chunk c = cmark_chunk_literal(" a ");
  cmark_chunk_to_cstr(&cmark_default_mem, &c);
  cmark_chunk_ltrim(&c);
}

TEST(ChunkDeathTest, TrimmingAnOwnedChunkIsAProgrammingError) {
  EXPECT_DEATH(trimOwnedChunk(), "alloc");
}

}  // namespace
