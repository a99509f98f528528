/*
 * Covers two places where the parser meets hostile or unlucky input: labels that share a hash, and
 * markers nested thousands deep. The label tests build documents from a known colliding pair and
 * check that each label still finds its own definition. The nesting tests render on a thread with
 * a small stack and check that the innermost text survives while the number of nested elements
 * stays within a limit.
 */
#include "markdown/second_engine/document_p.h"

#include "SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

using velto::test::kAllExtensions;
using velto::test::kMathExtensions;
using velto::test::renderSecond;

namespace {

// "00a1" and "dihta" have the same label hash.
const std::string kCollidingA = "00a1";
const std::string kCollidingB = "dihta";

unsigned hashOf(const std::string &label)
{
  return hoedown_hash_label(reinterpret_cast<const uint8_t *>(label.data()), label.size());
}

TEST(SecondEngineLabels, LabelsWithEqualHashesResolveToTheirOwnDefinitions)
{
  // Stops the test here if the hashes differ, since the checks below would then pass without
  // meeting a collision.
  ASSERT_EQ(hashOf(kCollidingA), hashOf(kCollidingB));
  // The definitions stand in the opposite order to their uses, so a lookup that took the first
  // entry with an equal hash would send both links to the same place. The third link differs from
  // its definition in case and still resolves to it.
  const std::string markdown = "[a][" + kCollidingA + "] [b][" + kCollidingB + "] [c][dihtA]\n\n[" + kCollidingB
                               + "]: /b\n[" + kCollidingA + "]: /a\n";
  EXPECT_EQ(renderSecond(markdown), "<p><a href=\"/a\">a</a> <a href=\"/b\">b</a> <a href=\"/b\">c</a></p>\n");
}

TEST(SecondEngineLabels, UndefinedLabelWithACollidingHashStaysText)
{
  // The one definition has the same hash as the label asked for; comparing hashes alone would link
  // x to it.
  EXPECT_EQ(renderSecond("[x][" + kCollidingB + "]\n\n[" + kCollidingA + "]: /a\n"), "<p>[x][" + kCollidingB + "]</p>\n");
}

TEST(SecondEngineLabels, FootnotesWithEqualHashesKeepTheirOwnContent)
{
  const std::string html = renderSecond("x[^" + kCollidingB + "]\n\n[^" + kCollidingA + "]: first\n[^" + kCollidingB
                                        + "]: second\n");
  // The entity after the text starts the back link, so a match shows that the note's own paragraph
  // was written. The other note is not referenced and must not appear.
  EXPECT_NE(html.find("<p>second&nbsp;"), std::string::npos) << html;
  EXPECT_EQ(html.find("first"), std::string::npos) << html;
}

// Runs `work` on a thread with a small stack, so unbounded recursion would crash the test.
void runWithSmallStack(const std::function<void()> &work)
{
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1024 * 1024);
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  // The thread gets a pointer to the caller's function object, which stays valid because the join
  // below waits for the thread to finish. The const is cast away for the void pointer parameter
  // and restored in the body.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()> *>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string repeat(const std::string &piece, size_t times)
{
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// Counts matches that do not overlap, resuming behind each one. The needle must not be empty, or
// the search would stay at the same position for ever.
size_t count(const std::string &text, const std::string &needle)
{
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

struct DeepCase {
  const char *name;
  std::string markdown;
  const char *element; // the element whose nesting is bounded
};

// Indents each item two spaces more than the one before: depth 3 gives items at columns 0, 2 and
// 4, the last one reading "innermost". The size grows with the square of the depth, so 400 levels
// already take about 160,000 spaces and 20,000 would take about 400 million.
std::string indentedList(size_t depth)
{
  std::string out;
  for (size_t i = 0; i < depth; ++i)
    out += std::string(2 * i, ' ') + (i + 1 == depth ? "- innermost\n" : "- x\n");
  return out;
}

TEST(SecondEngineNesting, DeepInputEndsWithABoundedResultAndKeepsTheText)
{
  constexpr size_t kDepth = 20000;
  const DeepCase cases[] = {
    {"quotes", repeat("> ", kDepth) + "innermost\n", "<blockquote>"},
    {"quote and list markers", repeat("> - ", kDepth) + "innermost\n", "<blockquote>"},
    {"indented lists", indentedList(400), "<ul>"},
    {"links", repeat("[", kDepth) + "innermost" + repeat("](/u)", kDepth), "<a href"},
    {"superscript", repeat("^(", kDepth) + "innermost" + repeat(")", kDepth), "<sup>"},
  };
  for (const DeepCase &c : cases) {
    std::string html;
    // The result is assigned on the other thread and read after the helper has joined it, so the
    // two do not touch the string at the same time.
    runWithSmallStack([&] { html = renderSecond(c.markdown, kAllExtensions | kMathExtensions); });
    EXPECT_NE(html.find("innermost"), std::string::npos) << c.name;
    // Each case nests its element directly in itself, or with list items between, so the number of
    // opening tags stands for the depth reached.
    EXPECT_LE(count(html, c.element), HOEDOWN_MAX_DEPTH) << c.name;
  }
}

TEST(SecondEngineNesting, CallerLimitWritesDeeperContentAsText)
{
  // Each quote level holds two block work buffers; with a limit of 2 the second level's
  // content is no longer parsed but kept as escaped text.
  EXPECT_EQ(renderSecond("> a\n> > *b* <c>\n", kAllExtensions, 0, 2),
            "<blockquote>\n<p>a</p>\n\n<blockquote>\n*b* &lt;c&gt;\n</blockquote>\n</blockquote>\n");
}

} // namespace
