/*
 * Checks the memory helpers under the second engine, a growing byte buffer and a pointer stack,
 * and the two escapers that write into such a buffer. The sizes are chosen to cross a growth
 * boundary, so both the new capacity and the kept content are tested. Buffers and stacks are
 * released by hand at the end of each test or helper.
 */
#include "markdown/second_engine/buffer.h"
#include "markdown/second_engine/escape.h"
#include "markdown/second_engine/stack.h"

#include "SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::toString;

namespace {

TEST(SecondEngineBuffer, GrowsInWholeUnits)
{
  hoedown_buffer *buffer = hoedown_buffer_new(64);
  hoedown_buffer_put(buffer, reinterpret_cast<const uint8_t *>("abc"), 3);
  EXPECT_EQ(buffer->asize, 64u);
  hoedown_buffer_grow(buffer, 130);
  // Capacity is rounded up to a multiple of the unit: 130 bytes need three units of 64, which is
  // 192.
  EXPECT_EQ(buffer->asize, 192u);
  EXPECT_EQ(toString(buffer), "abc");
  hoedown_buffer_free(buffer);
}

TEST(SecondEngineBuffer, PrintfFormatsTextLongerThanTheFreeSpace)
{
  hoedown_buffer *buffer = hoedown_buffer_new(4);
  hoedown_buffer_puts(buffer, "x");
  const std::string longText(300, 'y');
  // The formatted text has 305 characters, far more than the room left in a buffer with a unit of
  // 4.
  hoedown_buffer_printf(buffer, "<%s|%d>", longText.c_str(), 42);
  EXPECT_EQ(toString(buffer), "x<" + longText + "|42>");
  hoedown_buffer_free(buffer);
}

TEST(SecondEngineBuffer, CstrTerminatesWithoutChangingTheContent)
{
  hoedown_buffer *buffer = hoedown_buffer_new(2);
  hoedown_buffer_puts(buffer, "ab");
  // The two letters fill one whole unit, so the terminator needs further room, yet it is not
  // counted in size.
  EXPECT_STREQ(hoedown_buffer_cstr(buffer), "ab");
  EXPECT_EQ(buffer->size, 2u);
  EXPECT_EQ(hoedown_buffer_prefix(buffer, "a"), 0);
  EXPECT_EQ(hoedown_buffer_prefix(buffer, "ab"), 0);
  // A prefix longer than the content must not match, even though the content agrees as far as it
  // goes.
  EXPECT_NE(hoedown_buffer_prefix(buffer, "abc"), 0);
  EXPECT_NE(hoedown_buffer_prefix(buffer, "b"), 0);
  hoedown_buffer_free(buffer);
}

TEST(SecondEngineStack, StartsWithEightSlotsAndDoublesWhenFull)
{
  hoedown_stack stack;
  hoedown_stack_init(&stack, 0);
  EXPECT_EQ(stack.asize, 8u);
  // Nine items are one more than the eight initial slots, so the last push forces the growth to
  // 16.
  int items[9] = {};
  for (int &item : items)
    hoedown_stack_push(&stack, &item);
  EXPECT_EQ(stack.size, 9u);
  EXPECT_EQ(stack.asize, 16u);
  EXPECT_EQ(stack.item[9], nullptr); // new slots are zeroed
  EXPECT_EQ(hoedown_stack_pop(&stack), &items[8]);
  hoedown_stack_uninit(&stack);
}

TEST(SecondEngineBufferDeathTest, BufferWithoutUnitStopsWithAnAssertionReport)
{
  hoedown_buffer invalid;
  // The statement runs in a child process, so the abort does not end the test program. The pattern
  // is matched against what the child writes to standard error.
  EXPECT_DEATH(hoedown_buffer_putc(&invalid, 'x'), "Assertion failed: .*buffer->unit.*hoedown_buffer_putc");
}

std::string escapeHtml(const std::string &text)
{
  hoedown_buffer *ob = hoedown_buffer_new(16);
  hoedown_escape_html(ob, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  // The text is copied out before the buffer that holds it is freed.
  std::string out = toString(ob);
  hoedown_buffer_free(ob);
  return out;
}

std::string escapeHref(const std::string &text)
{
  hoedown_buffer *ob = hoedown_buffer_new(16);
  hoedown_escape_href(ob, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  std::string out = toString(ob);
  hoedown_buffer_free(ob);
  return out;
}

TEST(SecondEngineEscape, HtmlEscapesTheFiveMarkupCharactersOnly)
{
  EXPECT_EQ(escapeHtml("x < y & z"), "x &lt; y &amp; z");
  EXPECT_EQ(escapeHtml("\"a\" 'b' </c>"), "&quot;a&quot; &#39;b&#39; &lt;/c&gt;");
  EXPECT_EQ(escapeHtml("a/b \xC3\xA9"), "a/b \xC3\xA9");
}

TEST(SecondEngineEscape, HrefPercentEncodesEveryUnsafeByte)
{
  EXPECT_EQ(escapeHref("http://x.org/a?b=c;d,e@f_g#h!$*()+-."), "http://x.org/a?b=c;d,e@f_g#h!$*()+-.");
  EXPECT_EQ(escapeHref("a b\"<>[\\]^`{|}~"), "a%20b%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E");
  // These two become HTML entities instead of percent codes, so the result can stand inside an
  // attribute while the address keeps its meaning.
  EXPECT_EQ(escapeHref("&'"), "&amp;&#x27;");
  EXPECT_EQ(escapeHref("\xC3\xA9\x7F\x01"), "%C3%A9%7F%01");
}

} // namespace
