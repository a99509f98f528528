/*
 * Runs the typographic pass over small HTML fragments and compares the whole output. Most tests
 * are tables: expectCases hands a row's input to smarten, which gives the pass a fresh buffer,
 * copies out the text and frees the buffer, so rows share no output. Two tests leave the tables:
 * one calls the pass directly to show what happens to text already in the buffer, the other feeds
 * it HTML made by the second engine.
 */
#include "markdown/second_engine/smartypants.h"

#include "markdown/second_engine/SecondEngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velto::test::kAllExtensions;
using velto::test::renderSecond;
using velto::test::toString;

namespace {

// The 64 is the buffer's growth step, not a limit on the output. The text must be copied into the
// string before the buffer is freed, since the buffer owns its bytes.
std::string smarten(const std::string &html)
{
  hoedown_buffer *ob = hoedown_buffer_new(64);
  hoedown_html_smartypants(ob, reinterpret_cast<const uint8_t *>(html.data()), html.size());
  std::string result = toString(ob);
  hoedown_buffer_free(ob);
  return result;
}

struct Case {
  const char *intent;
  const char *html;
  const char *expected;
};

void expectCases(std::initializer_list<Case> cases)
{
  // EXPECT rather than ASSERT lets the remaining rows run after a failure. A failure points at
  // this loop, not at the row, so the intent and the input are printed to identify it.
  for (const Case &c : cases)
    EXPECT_EQ(smarten(c.html), c.expected) << c.intent << ": " << c.html;
}

TEST(Smartypants, DashesEllipsesAndSymbols)
{
  // Longer runs are matched first: in "a----b" three hyphens become the em dash, and the fourth,
  // now alone, stays a hyphen.
  expectCases({
    {"en and em dash", "a -- b --- c", "a &ndash; b &mdash; c"},
    {"single hyphen stays", "well-known", "well-known"},
    {"four hyphens: em dash then hyphen", "a----b", "a&mdash;-b"},
    {"ellipsis", "wait...", "wait&hellip;"},
    {"spaced ellipsis", "wait. . . now", "wait&hellip; now"},
    {"two dots stay", "a..b", "a..b"},
    {"symbols in either case", "(c) (C) (r) (R) (tm) (TM)", "&copy; &copy; &reg; &reg; &trade; &trade;"},
    {"other parentheses stay", "(ca) (t)", "(ca) (t)"},
  });
}

TEST(Smartypants, FractionsNeedWordBoundaries)
{
  // Both sides of the fraction count. "11/2" contains "1/2" but a digit stands before it, and in
  // "1/23" one follows. The letters let through depend on the fraction: "th" after 1/4, "ths"
  // after 3/4.
  expectCases({
    {"alone", "1/2", "&frac12;"},
    {"in a sentence", "add 1/4 cup and 3/4.", "add &frac14; cup and &frac34;."},
    {"preceded by a digit", "11/2", "11/2"},
    {"followed by a digit", "1/23", "1/23"},
    {"followed by a letter", "1/2x", "1/2x"},
    {"ordinal forms", "1/4th 3/4ths 1/4TH 3/4THS", "&frac14;th &frac34;ths &frac14;TH &frac34;THS"},
    {"3/4th is not an ordinal form", "3/4th", "3/4th"},
    {"no other fractions", "2/3 1/3", "2/3 1/3"},
  });
}

TEST(Smartypants, DoubleQuotes)
{
  // A quote between two letters has no direction, so it comes out as the plain entity. A raw one
  // therefore changes its spelling (a"b gives a&quot;b), unlike an unplaceable single quote, which
  // is copied as written.
  expectCases({
    {"entity pair after a space", "say &quot;hi&quot; now", "say &ldquo;hi&rdquo; now"},
    {"raw pair at the start", "\"hi\"", "&ldquo;hi&rdquo;"},
    {"inside a word cannot be placed", "a\"b", "a&quot;b"},
    {"inside a word as entity stays", "a&quot;b", "a&quot;b"},
    {"backtick pair opens, doubled quote closes", "``hi''", "&ldquo;hi&rdquo;"},
    {"doubled single-quote entities", "&#39;&#39;hi&#39;&#39;", "&ldquo;hi&rdquo;"},
    {"single backtick stays", "a`b", "a`b"},
    {"state carries across tags", "<p>&quot;a</p><p>b&quot;</p>", "<p>&ldquo;a</p><p>b&rdquo;</p>"},
  });
}

TEST(Smartypants, SingleQuotesAndContractions)
{
  // An apostrophe counts as a contraction only if the letters after it end the word: "Jim's" ends
  // with the input and is converted, while the y in "it'sy" prevents it.
  expectCases({
    {"contraction with n't", "don't", "don&rsquo;t"},
    {"contraction as the renderer escapes it", "don&#39;t", "don&rsquo;t"},
    {"hex and named entities", "it&#x27;s we&apos;re", "it&rsquo;s we&rsquo;re"},
    {"two-letter contractions in either case", "we'RE you'll I've", "we&rsquo;RE you&rsquo;ll I&rsquo;ve"},
    {"contraction before the end", "Jim's", "Jim&rsquo;s"},
    {"not a contraction when a letter follows", "it'sy", "it'sy"},
    {"quoted word", "a 'word' b", "a &lsquo;word&rsquo; b"},
    {"quoted word with entities", "<p>&#39;word&#39;</p>", "<p>&lsquo;word&rsquo;</p>"},
    {"unplaceable quote stays as written", "a'b a&#39;b", "a'b a&#39;b"},
  });
}

TEST(Smartypants, EscapesAndEntities)
{
  // A recognised escape drops the backslash and copies the next character untouched, so in \-\-
  // neither hyphen is there to start a dash. The C++ literals double each backslash.
  expectCases({
    {"escaped punctuation loses its backslash", "\\\" \\' \\- \\. \\\\ \\`", "\" ' - . \\ `"},
    {"escaped dashes are not converted", "\\-\\-", "--"},
    {"backslash before a letter stays", "\\n", "\\n"},
    {"backslash at the end stays", "a\\", "a\\"},
    {"null character reference is dropped", "a&#0;b", "ab"},
    {"other entities stay", "&amp; &lt; &#8217;", "&amp; &lt; &#8217;"},
  });
}

TEST(Smartypants, TagsCommentsAndCodeAreCopied)
{
  // The dashes after the closing pre tag check that conversion resumes once a verbatim element
  // ends. Without its closing tag, the element runs to the end of the input.
  expectCases({
    {"code element", "<code>--</code>", "<code>--</code>"},
    {"pre with attributes and nested code", "<pre class=\"x\"><code>'a' -- \"b\"</code></pre> --",
     "<pre class=\"x\"><code>'a' -- \"b\"</code></pre> &ndash;"},
    {"every verbatim element", "<var>--</var><samp>--</samp><kbd>--</kbd><math>--</math><script>--</script><style>--</style>",
     "<var>--</var><samp>--</samp><kbd>--</kbd><math>--</math><script>--</script><style>--</style>"},
    {"comment", "x<!-- -- -->", "x<!-- -- -->"},
    {"unclosed comment", "<!-- -- ", "<!-- -- "},
    {"attribute values stay", "<a title=\"x -- 'y'\">--</a>", "<a title=\"x -- 'y'\">&ndash;</a>"},
    {"name must match exactly", "<codex>--</codex>", "<codex>&ndash;</codex>"},
    {"upper-case names are not verbatim", "<CODE>--</CODE>", "<CODE>&ndash;</CODE>"},
    {"unclosed verbatim element copies the rest", "<pre>-- '", "<pre>-- '"},
    {"unclosed tag copies the rest", "<a href=\"--", "<a href=\"--"},
  });
}

TEST(Smartypants, AbsentInputWritesNothingAndEmptyInputNothingEither)
{
  hoedown_buffer *ob = hoedown_buffer_new(64);
  hoedown_buffer_puts(ob, "kept");
  // The null pointer comes with a length of 10, so the length alone must not lead to a read.
  // "kept" surviving shows that the pass leaves earlier buffer content in place.
  hoedown_html_smartypants(ob, nullptr, 10);
  hoedown_html_smartypants(ob, reinterpret_cast<const uint8_t *>(""), 0);
  EXPECT_EQ(toString(ob), "kept");
  hoedown_buffer_free(ob);
  EXPECT_EQ(smarten("plain text, nothing to do"), "plain text, nothing to do");
}

TEST(Smartypants, OverRenderedMarkdown)
{
  // The renderer has already turned the quotes into entities, so this covers the entity forms in
  // real output. The dashes and quotes in the fenced block stay because it is rendered inside pre.
  const std::string html = renderSecond("\"Don't\" -- she said...\n\n```\nx -- 'y'\n```\n", kAllExtensions);
  EXPECT_EQ(smarten(html), "<p>&ldquo;Don&rsquo;t&rdquo; &ndash; she said&hellip;</p>\n"
                           "\n<pre><code>x -- &#39;y&#39;\n</code></pre>\n");
}

} // namespace
