// Block structure as tree dumps: kinds, source positions, tight and loose lists, tabs, line
// ends split across feeds, NUL and byte-order mark, footnote definitions and references.
#include "EngineTestSupport.h"

#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using velto::test::dumpTree;
using velto::test::renderMarkdown;

// One row of the position table. The name becomes part of the gtest test name, so it must be
// unique in the table and hold nothing but letters, digits and underscores. The fields are C
// strings, so a row cannot carry a NUL byte; that input has its own test, which builds a
// std::string with an explicit length.
struct DumpCase {
  const char *name;
  const char *markdown;
  // The complete expected dump, compared byte for byte. Positions read [start line:start
  // column-end line:end column], counted from 1. An end column of 0 marks an end on a line without
  // content, as in the thematic break's 2:0, and empty text ends at 0:0.
  const char *dump;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// DumpCase. Without it a failing row would be printed as raw bytes or pointers instead of its
// name.
void PrintTo(const DumpCase &c, std::ostream *os) { *os << c.name; }

class BlockDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(BlockDump, MatchesTree) {
  const DumpCase &c = GetParam();
  // The last argument adds the source positions to the dump. BlockShape leaves it out, and its
  // expected trees have no brackets.
  EXPECT_EQ(dumpTree(c.markdown, CMARK_OPT_FOOTNOTES, {}, true), c.dump) << c.markdown;
}

const DumpCase kBlockCases[] = {
    {"empty_text", "", "document [1:1-0:0]\n"},
    {"no_final_line_end", "a", "document [1:1-1:1]\n  paragraph [1:1-1:1]\n    text [1:1-1:1] \"a\"\n"},
    {"setext_then_paragraph", "Foo\n===\nbar\n",
     "document [1:1-3:3]\n  heading [1:1-3:3] level=1\n    text [1:1-1:3] \"Foo\"\n  paragraph [3:1-3:3]\n    text [3:1-3:3] \"bar\"\n"},
    {"setext_at_end", "Foo\n===",
     "document [1:1-2:3]\n  heading [1:1-2:3] level=1\n    text [1:1-1:3] \"Foo\"\n"},
    {"atx_end", "# Foo\nbar\n",
     "document [1:1-2:3]\n  heading [1:1-1:5] level=1\n    text [1:3-1:5] \"Foo\"\n  paragraph [2:1-2:3]\n    text [2:1-2:3] \"bar\"\n"},
    {"thematic_break_then_blank", "***\n\nfoo\n",
     "document [1:1-3:3]\n  thematic_break [1:1-2:0]\n  paragraph [3:1-3:3]\n    text [3:1-3:3] \"foo\"\n"},
    {"fenced_closed", "```\ncode\n```\n", "document [1:1-3:3]\n  code_block [1:1-3:3] info=\"\" \"code\n\"\n"},
    {"fenced_unclosed", "```\ncode", "document [1:1-2:4]\n  code_block [1:1-2:4] info=\"\" \"code\n\"\n"},
    {"indented_trailing_blanks", "    code\n\n\n", "document [1:1-3:0]\n  code_block [1:5-3:0] info=\"\" \"code\n\"\n"},
    {"indented_inner_blank", "    a\n    \n    b\n", "document [1:1-3:5]\n  code_block [1:5-3:5] info=\"\" \"a\n\nb\n\"\n"},
    {"info_string", "``` js {x}\nx\n```\n", "document [1:1-3:3]\n  code_block [1:1-3:3] info=\"js {x}\" \"x\n\"\n"},
    {"info_string_references", "```a&amp;b\\*\nx\n```\n",
     "document [1:1-3:3]\n  code_block [1:1-3:3] info=\"a&b*\" \"x\n\"\n"},
    {"bom_skipped", "\xEF\xBB\xBFhi\n", "document [1:1-1:5]\n  paragraph [1:4-1:5]\n    text [1:4-1:5] \"hi\"\n"},
    {"blockquote_tabs", ">\t\tfoo\n",
     "document [1:1-1:6]\n  block_quote [1:1-1:6]\n    code_block [1:3-1:6] info=\"\" \"  foo\n\"\n"},
    {"closing_hashes", "### ###\n# foo #\n# foo#\n",
     "document [1:1-3:6]\n  heading [1:1-1:7] level=3\n  heading [2:1-2:7] level=1\n    text [2:3-2:5] \"foo\"\n"
     "  heading [3:1-3:6] level=1\n    text [3:3-3:6] \"foo#\"\n"},
    {"definition_then_underline", "[a]: /u\n===\n",
     "document [1:1-2:3]\n  paragraph [1:1-2:3]\n    text [1:1-1:3] \"===\"\n"},
    {"definition_then_text_keeps_position", "[a]: /u\nfoo\n",
     "document [1:1-2:3]\n  paragraph [1:1-2:3]\n    text [1:1-1:3] \"foo\"\n"},
    {"list_padding_code", "-     code\n",
     "document [1:1-1:10]\n  list [1:1-1:10] bullet tight\n    item [1:1-1:10]\n      code_block [1:7-1:10] info=\"\" "
     "\"code\n\"\n"},
    {"html_block_two_lines", "<div>\ntext\n\nafter\n",
     "document [1:1-4:5]\n  html_block [1:1-2:4] \"<div>\ntext\n\"\n  paragraph [4:1-4:5]\n    text [4:1-4:5] \"after\"\n"},
    {"comment_block_ends", "<!-- a\nb -->\nc\n",
     "document [1:1-3:1]\n  html_block [1:1-2:5] \"<!-- a\nb -->\n\"\n  paragraph [3:1-3:1]\n    text [3:1-3:1] \"c\"\n"},
    {"pre_close_opens_block_7", "</pre>\n", "document [1:1-1:6]\n  html_block [1:1-1:6] \"</pre>\n\"\n"},
    {"pre_close_after_paragraph", "a\n</pre>\n",
     "document [1:1-2:6]\n  paragraph [1:1-2:6]\n    text [1:1-1:1] \"a\"\n    softbreak [0:0-0:0]\n    html_inline [2:1-2:6] \"</pre>\"\n"},
};

// Naming the tests after their rows keeps test filters stable when rows are inserted; the default
// suffix is the row's index, which would shift.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockDump, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<DumpCase> &info) { return std::string(info.param.name); });

// Compact structure checks where only kinds and list shapes matter.
struct ShapeCase {
  const char *name;
  const char *markdown;
  // The expected dump without positions, so a row here stays valid when a change moves columns but
  // not the structure.
  const char *dump;
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class BlockShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BlockShape, MatchesTree) {
  const ShapeCase &c = GetParam();
  EXPECT_EQ(dumpTree(c.markdown, CMARK_OPT_FOOTNOTES), c.dump) << c.markdown;
}

// Many rows sit on both sides of a rule. Nine digits start a list and ten do not; "1." interrupts
// a paragraph and "2." does not; an empty "+" stays text where "-" underlines a heading. A blank
// line makes a list loose when it lies between items or between the blocks of one item, not when
// it trails the list, and in the nested row it loosens the outer list alone. With a fence indented
// by 2, up to two spaces are taken from its lines: "   a" becomes " a" and "  b" becomes "b".
const ShapeCase kShapeCases[] = {
    {"item_two_paragraphs", "- foo\n\n  bar\n",
     "document\n  list bullet loose\n    item\n      paragraph\n        text \"foo\"\n      paragraph\n        text \"bar\"\n"},
    {"empty_item_ends_at_blank", "-\n\n  foo\n", "document\n  list bullet tight\n    item\n  paragraph\n    text \"foo\"\n"},
    {"ordered_start_kept", "1. a\n3. b\n",
     "document\n  list ordered start=1 tight\n    item\n      paragraph\n        text \"a\"\n    item\n      paragraph\n        text \"b\"\n"},
    {"delimiter_change_new_list", "1. a\n1) b\n",
     "document\n  list ordered start=1 tight\n    item\n      paragraph\n        text \"a\"\n  list ordered start=1 tight\n    item\n      paragraph\n        text \"b\"\n"},
    {"bullet_change_new_list", "- a\n* b\n",
     "document\n  list bullet tight\n    item\n      paragraph\n        text \"a\"\n  list bullet tight\n    item\n      paragraph\n        text \"b\"\n"},
    {"two_does_not_interrupt", "a\n2. x\n", "document\n  paragraph\n    text \"a\"\n    softbreak\n    text \"2. x\"\n"},
    {"one_interrupts", "a\n1. x\n", "document\n  paragraph\n    text \"a\"\n  list ordered start=1 tight\n    item\n      paragraph\n        text \"x\"\n"},
    {"empty_bullet_does_not_interrupt", "a\n+\n", "document\n  paragraph\n    text \"a\"\n    softbreak\n    text \"+\"\n"},
    {"dash_makes_setext", "a\n-\n", "document\n  heading level=2\n    text \"a\"\n"},
    {"ten_digits_no_list", "1234567890. x\n", "document\n  paragraph\n    text \"1234567890. x\"\n"},
    {"nine_digits_list", "123456789. x\n",
     "document\n  list ordered start=123456789 tight\n    item\n      paragraph\n        text \"x\"\n"},
    {"thematic_breaks", "***\n- - -\n_ _ _\n--\n",
     "document\n  thematic_break\n  thematic_break\n  thematic_break\n  paragraph\n    text \"--\"\n"},
    {"nested_list_item", "* * x\n", "document\n  list bullet tight\n    item\n      list bullet tight\n        item\n          paragraph\n            text \"x\"\n"},
    {"break_after_paragraph", "a\n***\n", "document\n  paragraph\n    text \"a\"\n  thematic_break\n"},
    {"tight", "- a\n- b\n", "document\n  list bullet tight\n    item\n      paragraph\n        text \"a\"\n    item\n      paragraph\n        text \"b\"\n"},
    {"loose", "- a\n\n- b\n", "document\n  list bullet loose\n    item\n      paragraph\n        text \"a\"\n    item\n      paragraph\n        text \"b\"\n"},
    {"trailing_blank_stays_tight", "- a\n- b\n\n", "document\n  list bullet tight\n    item\n      paragraph\n        text \"a\"\n    item\n      paragraph\n        text \"b\"\n"},
    {"outer_loose_inner_tight", "- a\n  - b\n\n  c\n",
     "document\n  list bullet loose\n    item\n      paragraph\n        text \"a\"\n      list bullet tight\n        item\n          paragraph\n            text \"b\"\n      paragraph\n        text \"c\"\n"},
    {"fence_four_not_closed_by_three", "````\na\n```\n", "document\n  code_block info=\"\" \"a\n```\n\"\n"},
    {"fence_three_closed_by_five", "```\na\n`````\nb\n", "document\n  code_block info=\"\" \"a\n\"\n  paragraph\n    text \"b\"\n"},
    {"fence_indent_stripped", "  ```\n   a\n  b\n  ```\n", "document\n  code_block info=\"\" \" a\nb\n\"\n"},
};

// The prefix can be the same as for the other table because the fixture name is part of the full
// test name: Blocks/BlockDump and Blocks/BlockShape stay apart.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockShape, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) { return std::string(info.param.name); });

// Covers both the kind of line end and its place in the input. The loop over the split point
// matters most at 2, where the first feed ends in CR and the second begins with LF: the parser has
// to remember the CR and swallow the LF, or a blank line would appear and split the paragraph in
// two.
TEST(BlockParser, LineEndsSplitAcrossFeedsGiveTheSameLines) {
  const std::string expected = dumpTree("a\nb\n");
  for (const char *text : {"a\r\nb\r\n", "a\rb\r", "a\nb"})
    EXPECT_EQ(dumpTree(text), expected) << text;
  // Feed a CR LF in two pieces, and a line in many pieces.
  for (size_t split = 0; split <= 4; ++split) {
    // Five bytes, so splits 0 to 4 leave at least one byte for the second feed, and split 0 makes
    // the first feed empty.
    std::string text = "a\r\nb\n";
    cmark_block_parser *parser = cmark_block_parser_new(0);
    cmark_block_parser_feed(parser, text.data(), split);
    cmark_block_parser_feed(parser, text.data() + split, text.size() - split);
    // The finished tree belongs to the caller, separately from the parser, which is why both are
    // freed below.
    cmark_node *doc = cmark_block_parser_finish(parser);
    char *html = cmark_render_html(doc, 0, nullptr);
    EXPECT_STREQ(html, "<p>a\nb</p>\n") << split;
    // The rendered string goes back through the engine's default allocator, not through delete.
    cmark_default_mem.free(html);
    cmark_node_free(doc);
    cmark_block_parser_free(parser);
  }
}

TEST(BlockParser, NulBecomesReplacementWithoutEndingTheLine) {
  // The explicit length of 5 keeps the bytes after the NUL; built from the bare literal, the
  // string would end at "a".
  std::string text("a\0b\nc", 5);
  // EF BF BD is U+FFFD in UTF-8. The expected literal is broken before "b" because b is a hex
  // digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(renderMarkdown(text), "<p>a\xEF\xBF\xBD" "b\nc</p>\n");
}

// Finishing must leave the parser ready for a new document. The first tree is freed before the
// second feed, so the second parse cannot lean on nodes of the first.
TEST(BlockParser, ParserIsReusableAfterFinish) {
  cmark_block_parser *parser = cmark_block_parser_new(0);
  for (const char *text : {"# one\n", "two\n"}) {
    cmark_block_parser_feed(parser, text, std::strlen(text));
    cmark_node *doc = cmark_block_parser_finish(parser);
    // An assertion that stops the test, since a document without children would mean that the feed
    // was lost.
    ASSERT_NE(doc->first_child, nullptr);
    cmark_node_free(doc);
  }
  cmark_block_parser_free(parser);
}

// Long documents span many node slabs, which are given back while the tree is still being built
// and walked: empty containers (whose walk leaves the very node it entered), nesting and every
// kind of leaf must come through intact (the sanitised build checks the memory use).
TEST(BlockParser, LongDocumentsOfEveryBlockKindKeepTheirStructure) {
  // Eight top-level blocks, chosen so that repeated units do not merge: the final "1." list is
  // closed by the next unit's unindented ">". The blank line after the nested quote closes it, so
  // the indented line becomes a top-level code block and not part of the list.
  const std::string unit = ">\n\n-\n\n> - > para *em* [l](u)\n\n    code\n\n***\n\n<div>\n\n# h\n\n1.\n";
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += unit;
  std::string html = renderMarkdown(text);
  // Rendered without CMARK_OPT_UNSAFE, so the <div> shows up as the omission comment. Code without
  // an info string gets the class language-plain_text. The pattern stops at the opening <h1>; the
  // second count picks up from the closing tag and covers the ordered list.
  std::string expectedUnit = "<blockquote>\n</blockquote>\n<ul>\n<li></li>\n</ul>\n<blockquote>\n<ul>\n<li>\n"
                             "<blockquote>\n<p>para <em>em</em> <a href=\"u\">l</a></p>\n</blockquote>\n</li>\n</ul>\n"
                             "</blockquote>\n<pre><code class=\"language-plain_text\">code\n</code></pre>\n<hr />\n"
                             "<!-- raw HTML omitted -->\n<h1>";
  // Counts occurrences by searching again from one byte after the last hit, so overlapping matches
  // would count as well.
  auto count = [&html](const std::string &part) {
    size_t n = 0;
    for (size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
      ++n;
    return n;
  };
  // An exact count of 400 catches a single damaged unit anywhere in the output. The message is cut
  // to 600 characters because the full HTML is very long.
  EXPECT_EQ(count(expectedUnit), 400u) << html.substr(0, 600);
  EXPECT_EQ(count("</h1>\n<ol>\n<li></li>\n</ol>\n"), 400u);
}

// Links made from reference definitions keep their destinations and titles after the parser that
// read the definitions is gone (the document holds the definitions).
TEST(BlockParser, ReferenceLinksOutliveTheirParser) {
  // The definition comes after its three uses, a shortcut link, a full reference and an image, so
  // they can be resolved only once the block structure has been read. The entity in the title is
  // decoded while parsing and escaped again while rendering, and the %20 must not be encoded
  // twice.
  const std::string text = "[a] and [b][a] and ![c][a]\n\n[a]: /u%20rl \"T &amp; t\"\n";
  cmark_block_parser *parser = cmark_block_parser_new(0);
  cmark_block_parser_feed(parser, text.data(), text.size());
  cmark_node *doc = cmark_block_parser_finish(parser);
  cmark_block_parser_free(parser);
  char *html = cmark_render_html(doc, CMARK_OPT_UNSAFE, nullptr);
  EXPECT_STREQ(html, "<p><a href=\"/u%20rl\" title=\"T &amp; t\">a</a> and <a href=\"/u%20rl\" title=\"T &amp; t\">b</a> "
                     "and <img src=\"/u%20rl\" alt=\"c\" title=\"T &amp; t\" /></p>\n");
  cmark_default_mem.free(html);
  cmark_node_free(doc);
}

// A document's text (block contents, code, unescaped and merged text) is kept in slabs shared by
// many nodes: it stays valid after the parser is gone and after other parts of the tree are
// freed, and the tree may be freed on another thread.
TEST(BlockParser, TextOutlivesItsParserAndIsFreedOnAnyThread) {
  // 300 rounds of five top-level blocks each: heading, paragraph, fenced code, indented code and
  // raw HTML. Five is odd, so removing every other block keeps different kinds in even and odd
  // rounds.
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "# Heading " + std::to_string(i) + " ##\n\n";
    text += "a&amp;b [l](/u\\rl \"t&quot;\") `x\ny` \\* tail\n\n";
    text += "```c\ncode " + std::to_string(i) + "\n```\n\n    indented\n\n<div>raw</div>\n\n";
  }
  // Parses the text, frees every other block, renders; the parser goes first or last.
  auto parseThinAndRender = [&text](bool parserFirst, cmark_node **kept) {
    cmark_block_parser *parser = cmark_block_parser_new(0);
    cmark_block_parser_feed(parser, text.data(), text.size());
    cmark_node *doc = cmark_block_parser_finish(parser);
    if (parserFirst)
      cmark_block_parser_free(parser);
    // Keeps the blocks with even index and frees those between. The block after the next is read
    // before the free, because the freed node's links are gone afterwards. With an even number of
    // blocks the walk ends on null, with an odd number on a node without a successor.
    for (cmark_node *node = doc->first_child; node && node->next;) {
      cmark_node *next = node->next->next;
      cmark_node_free(node->next);
      node = next;
    }
    char *html = cmark_render_html(doc, CMARK_OPT_UNSAFE, nullptr);
    // Copied before the buffer is released, so the result depends on neither the tree nor the
    // parser.
    std::string result(html);
    cmark_default_mem.free(html);
    if (!parserFirst)
      cmark_block_parser_free(parser);
    *kept = doc;
    return result;
  };
  cmark_node *reference = nullptr;
  cmark_node *orphan = nullptr;
  // The same text with the parser freed last serves as the yardstick for the run in which it is
  // freed first.
  std::string expected = parseThinAndRender(false, &reference);
  std::string html = parseThinAndRender(true, &orphan);
  EXPECT_EQ(html, expected);
  // Round 298 starts at block 1490, an even index, so its heading, fenced code and HTML survive;
  // round 299 starts at 1495, so its paragraph comes next. The backslash in /u\rl stands before a
  // letter, hence it is no escape and is written as %5C, while \* loses its backslash.
  EXPECT_NE(html.find("Heading 298</h1>\n<pre><code class=\"language-c\">code 298\n</code></pre>\n<div>raw</div>\n"
                      "<p>a&amp;b <a href=\"/u%5Crl\" title=\"t&quot;\">l</a> <code>x y</code> * tail</p>"),
            std::string::npos);
  ASSERT_EQ(orphan->first_child->type, CMARK_NODE_HEADING);
  // Reads block content directly from the tree whose parser is gone; the closing ## is not part of
  // it.
  EXPECT_STREQ(cmark_node_get_string_content(orphan->first_child), "Heading 0");
  // Joining at once keeps this free from overlapping with the one below.
  std::thread([orphan] { cmark_node_free(orphan); }).join();
  cmark_node_free(reference);
}

// Footnotes.
TEST(Footnotes, DefinitionsMoveToTheEndInReferenceOrder) {
  // Numbers follow the first use in the text, not the order of definition: b is used first and
  // becomes 1 although a is defined before it. A definition keeps its label in the tree while a
  // reference carries its number, and the unused c is dropped.
  EXPECT_EQ(dumpTree("Text[^b] and[^a].\n\n[^a]: A\n[^b]: B\n[^c]: never used\n", CMARK_OPT_FOOTNOTES),
            "document\n  paragraph\n    text \"Text\"\n    footnote_reference \"1\"\n    text \" and\"\n"
            "    footnote_reference \"2\"\n    text \".\"\n  footnote_definition \"b\"\n    paragraph\n      text \"B\"\n"
            "  footnote_definition \"a\"\n    paragraph\n      text \"A\"\n");
}

TEST(Footnotes, CountsReferencesAndKeepsTheFirstDefinition) {
  cmark_block_parser *parser = cmark_block_parser_new(CMARK_OPT_FOOTNOTES);
  const std::string text = "x[^1] y[^1]\n\n[^1]: first\n\n[^1]: second\n";
  cmark_block_parser_feed(parser, text.data(), text.size());
  cmark_node *doc = cmark_block_parser_finish(parser);
  cmark_node *para = doc->first_child;
  // The paragraph's children are "x", reference, " y", reference, so the second reference is two
  // siblings after the first.
  cmark_node *ref1 = para->first_child->next;
  cmark_node *ref2 = ref1->next->next;
  ASSERT_EQ(ref1->type, CMARK_NODE_FOOTNOTE_REFERENCE);
  ASSERT_EQ(ref2->type, CMARK_NODE_FOOTNOTE_REFERENCE);
  // The same field has two meanings: on a reference it is that reference's place among the uses of
  // its definition, here 1 and then 2; on the definition it is the total number of uses, here 2.
  EXPECT_EQ(ref1->as.footnote, 1);
  EXPECT_EQ(ref2->as.footnote, 2);
  cmark_node *def = para->next;
  ASSERT_EQ(def->type, CMARK_NODE_FOOTNOTE_DEFINITION);
  EXPECT_EQ(def->as.footnote, 2);
  EXPECT_EQ(ref1->as.parent_footnote_def, def);
  // The literal is a pointer with a length, so the string is built from both and does not rely on
  // a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(def->first_child->first_child->as.literal.data),
                        size_t(def->first_child->first_child->as.literal.len)),
            "first");
  EXPECT_EQ(def->next, nullptr);  // the second definition is gone
  cmark_node_free(doc);
  cmark_block_parser_free(parser);
}

// A label without a definition falls back to its source characters, caret and brackets included.
TEST(Footnotes, UndefinedReferenceReadsAsText) {
  EXPECT_EQ(renderMarkdown("a[^nope]\n", CMARK_OPT_FOOTNOTES), "<p>a[^nope]</p>\n");
}

// Four spaces of indentation after an empty line keep a paragraph inside the definition.
TEST(Footnotes, DefinitionContinuation) {
  EXPECT_EQ(dumpTree("[^1]: text\n\n    more\n\nx[^1]\n", CMARK_OPT_FOOTNOTES),
            "document\n  paragraph\n    text \"x\"\n    footnote_reference \"1\"\n  footnote_definition \"1\"\n"
            "    paragraph\n      text \"text\"\n    paragraph\n      text \"more\"\n");
  // A separating line that holds two spaces ends the definition instead, so "more" becomes a
  // top-level indented code block. It stands first in the tree because the definition moves to the
  // end.
  EXPECT_EQ(dumpTree("[^1]: text\n  \n    more\n\nx[^1]\n", CMARK_OPT_FOOTNOTES),
            "document\n  code_block info=\"\" \"more\n\"\n  paragraph\n    text \"x\"\n    footnote_reference \"1\"\n"
            "  footnote_definition \"1\"\n    paragraph\n      text \"text\"\n");
}

TEST(Footnotes, InlineForms) {
  // rfind with position 0 can match nowhere but at the start, which makes this a starts-with
  // check; the rest of the dump is left open.
  EXPECT_EQ(dumpTree("[^note]\n\n[^note]: n\n", CMARK_OPT_FOOTNOTES).rfind(
                "document\n  paragraph\n    footnote_reference \"1\"\n  footnote_definition \"note\"", 0),
            0u);
  // An empty label makes no footnote reference.
  EXPECT_EQ(renderMarkdown("[^]\n", CMARK_OPT_FOOTNOTES), "<p>[^]</p>\n");
  // With footnotes on, the "!" stays text in front of the reference and no image is made.
  EXPECT_EQ(dumpTree("![^x]\n\n[^x]: n\n", CMARK_OPT_FOOTNOTES).rfind(
                "document\n  paragraph\n    text \"!\"\n    footnote_reference \"1\"\n  footnote_definition", 0),
            0u);
}

TEST(Footnotes, OptionsZeroIsPlainCommonMark) {
  // Without the footnote bit a definition line is a link reference definition with label "^1",
  // "[^x]" is plain text and "![^x](y)" is an image.
  EXPECT_EQ(renderMarkdown("[^1]: /u\n\n[^1]\n"), "<p><a href=\"/u\">^1</a></p>\n");
  EXPECT_EQ(renderMarkdown("a[^x]\n"), "<p>a[^x]</p>\n");
  EXPECT_EQ(renderMarkdown("![^x](y)\n"), "<p><img src=\"y\" alt=\"^x\" /></p>\n");
}

// Every parse keeps its own inline character tables, so parses on different threads cannot strip
// each other's extension characters.
TEST(BlockParser, ConcurrentParsesDoNotInterfere) {
  // Done before the threads start, so the extensions are already registered when parsing begins in
  // parallel.
  cmark_gfm_core_extensions_ensure_registered();
  // Mixes characters that the extensions react to with x:y, whose colon must not produce a link.
  const std::string withExtensions = "a ~~b~~ www.example.com x:y\n";
  const std::string expectedExt = renderMarkdown(withExtensions, CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE,
                                                 {"autolink", "strikethrough", "table", "tasklist"});
  const std::string plain = "a ~~b~~ www.example.com *c*\n";
  const std::string expectedPlain = renderMarkdown(plain);
  std::atomic<int> mismatches{0};
  // Captures by reference, so the threads have to be joined before the test returns. Workers count
  // mismatches in the atomic, and the check runs once on the main thread.
  auto worker = [&](bool ext) {
    for (int i = 0; i < 300; ++i) {
      std::string out = ext ? renderMarkdown(withExtensions, CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE,
                                             {"autolink", "strikethrough", "table", "tasklist"})
                            : renderMarkdown(plain);
      if (out != (ext ? expectedExt : expectedPlain))
        mismatches++;
    }
  };
  std::vector<std::thread> threads;
  // Two threads parse with extensions and two without, 1200 parses in all.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(worker, t % 2 == 0);
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The threads are compared with a render from this same engine, so this literal is what proves
  // that render right.
  EXPECT_EQ(expectedExt, "<p>a <del>b</del> <a href=\"http://www.example.com\">www.example.com</a> x:y</p>\n");
}

}  // namespace

namespace {

// A parser with the table extension, fed `markdown`.
cmark_block_parser *fedParser(const std::string &markdown, int lines_before = 0) {
  // Has to come first: the lookup by name below finds an extension only once it is registered.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_block_parser *parser = cmark_block_parser_new(CMARK_OPT_FOOTNOTES);
  // Attached before any text is fed, because tables are recognised while lines are being read.
  cmark_block_parser_attach(parser, cmark_find_syntax_extension("table"));
  cmark_block_parser_set_lines_before(parser, lines_before);
  cmark_block_parser_feed(parser, markdown.data(), markdown.size());
  return parser;
}

// Takes over the parser: it renders without a separate finish call and then frees it, so the
// caller must not use the pointer again. The callers pass as size the number of bytes they fed.
std::string renderFed(cmark_block_parser *parser, size_t size) {
  char *html = cmark_block_parser_render_html(parser, CMARK_OPT_SOURCEPOS, nullptr, size);
  std::string result(html);
  free(html);
  cmark_block_parser_free(parser);
  return result;
}

}  // namespace

TEST(BlockParserParts, HeadingClosesAllTellsWhetherALineAtColumnZeroEndsWhatIsOpen) {
  // True needs a last line that is complete and blank, and nothing open that a blank line leaves
  // open. A <div> block ends at a blank line, while a comment or <pre> waits for its own end
  // marker. False is also the answer for "para", which a heading would end, so it does not mean
  // that the heading would be swallowed.
  const struct {
    const char *markdown;
    bool closes;
  } cases[] = {
      {"para\n\n", true},
      {"- a\n  - b\n\n", true},
      {"> quote\n>\n\n", true},
      {"    code\n\n", true},
      {"| a |\n|---|\n| 1 |\n\n", true},
      {"para\n", false},         // the heading would still end it, but the last line is not blank
      {"```\ncode\n\n", false},  // an open fence takes the heading in
      {"- ```\n\n", false},
      {"<!--\n\n", false},
      {"<pre>\n\n", false},
      {"<div>\n\n", true},  // ended by the blank line
      {"para\n\n  ", false},  // a last line without its line end
  };
  for (const auto &c : cases) {
    cmark_block_parser *parser = fedParser(c.markdown);
    // Asked of a parser that has been fed but not finished, while its blocks are still open.
    EXPECT_EQ(cmark_block_parser_heading_closes_all(parser), c.closes) << c.markdown;
    cmark_block_parser_free(parser);
  }
}

TEST(BlockParserParts, LinesBeforeAndCloseGiveTheWholeTextsRender) {
  // Ends in a blank line with nothing but a list open, and the tail starts with a heading at
  // column zero, so the text can be cut here without a block reaching across.
  const std::string head = "para\n\n- list\n\n";
  // The definition and its use are both in the tail, so neither part needs the other's references.
  const std::string tail = "# Title\n\n[x]: /u\n\ntext [x]\n";
  // The tail alone, counted on from the head's lines, writes what the whole text writes after it.
  const std::string whole = renderFed(fedParser(head + tail), head.size() + tail.size());
  const std::string head_html = renderFed(fedParser(head), head.size());
  cmark_block_parser *parser = fedParser(tail, 4);
  // Closing returns the number of reference definitions read. It may be repeated, and the parser
  // can still be rendered afterwards.
  EXPECT_EQ(cmark_block_parser_close(parser), 1u) << "one reference definition";
  EXPECT_EQ(cmark_block_parser_close(parser), 1u) << "closing again changes nothing";
  EXPECT_EQ(head_html + renderFed(parser, tail.size()), whole);
}
