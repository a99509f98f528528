// Tables, strikethrough, extended autolinks and task lists, as the front end attaches them.
#include "EngineTestSupport.h"

#include "markdown/engine/node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each name must be known to the engine's registry, or fedParser throws.
const std::vector<std::string> kAll = {"autolink", "strikethrough", "table", "tasklist"};

// Renders with all four extensions attached. The parse options come last because few tests change
// them, and they are separate from the render options, so a test can vary one side alone. Going
// through renderMarkdown, each call also checks the one-pass render against the tree render.
std::string gfm(const std::string &markdown, int renderOptions = CMARK_OPT_UNSAFE,
                int parseOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE) {
  return velto::test::renderMarkdown(markdown, parseOptions, kAll, renderOptions);
}

struct GfmCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char *name;
  const char *markdown;
  const char *html;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it, the struct would be shown as raw bytes, which here are just pointers.
void PrintTo(const GfmCase &c, std::ostream *os) { *os << c.name; }

class Gfm : public ::testing::TestWithParam<GfmCase> {};

// Compares the exact bytes without normalizeHtml, so newlines, attribute order and the form of the
// slash in empty tags all count.
TEST_P(Gfm, RendersAsSpecified) {
  const GfmCase &c = GetParam();
  EXPECT_EQ(gfm(c.markdown), c.html) << c.markdown;
}

// The delimiter row needs as many cells as the header, or the lines stay a paragraph. Body rows
// then follow the header's count: with two columns, "| 1 | 2 | 3 |" loses its third cell and "| 4
// |" gains an empty one. Links drop trailing punctuation, and a closing parenthesis only when it
// has no partner inside the link: "/a)." ends at "/a", while "/a_(b)" is kept whole. An underscore
// in the last two labels of a host prevents the link; in an earlier label it does not.
const GfmCase kCases[] = {
    // Tables
    {"table_align_attribute", "| a | b |\n|---|:-:|\n| 1 | 2 |\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
     "<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n"},
    {"table_header_only", "| a |\n| - |\n", "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
    {"table_count_mismatch", "| a | b |\n|---|\n", "<p>| a | b |\n|---|</p>\n"},
    {"table_without_outer_pipes", "a | b\n--- | ---\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n</table>\n"},
    {"list_item_wins_over_table", "a | b\n- | -\n", "<p>a | b</p>\n<ul>\n<li>| -</li>\n</ul>\n"},
    {"table_row_cell_counts", "| a | b |\n|---|---|\n| 1 | 2 | 3 |\n| 4 |\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n"
     "<tr>\n<td>4</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"},
    {"table_escaped_pipes", "| a | b |\n|---|---|\n| `x\\|y` | c\\|d |\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td><code>x|y</code></td>\n"
     "<td>c|d</td>\n</tr>\n</tbody>\n</table>\n"},
    {"table_interrupts_paragraph", "intro\n| a |\n| - |\n| 1 |\n",
     "<p>intro</p>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n</tr>\n</tbody>\n</table>\n"},
    {"table_ends_at_blank_line", "| a |\n| - |\n| 1 |\n\nafter\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n</tr>\n</tbody>\n</table>\n<p>after</p>\n"},
    {"table_ended_by_block_quote", "| a |\n| - |\n> q\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
    // Strikethrough
    {"strike_double", "~~a~~\n", "<p><del>a</del></p>\n"},
    {"strike_single_is_text", "~a~\n", "<p>~a~</p>\n"},
    {"strike_triple_is_text", "x ~~~a~~~\n", "<p>x ~~~a~~~</p>\n"},
    {"strike_unbalanced", "~~a~\n", "<p>~~a~</p>\n"},
    {"strike_intraword", "a~~b~~c\n", "<p>a<del>b</del>c</p>\n"},
    {"strike_around_emphasis", "~~*a*~~\n", "<p><del><em>a</em></del></p>\n"},
    // Task lists
    {"task_unchecked", "- [ ] a\n", "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" /> a</li>\n</ul>\n"},
    {"task_checked_capital", "- [X] a\n",
     "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" checked=\"\" disabled=\"\" /> a</li>\n</ul>\n"},
    {"task_box_alone_is_text", "- [ ]\n", "<ul>\n<li>[ ]</li>\n</ul>\n"},
    {"task_checked_by_own_box", "- [x] see [x]\n- [ ] see [x]\n",
     "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" checked=\"\" disabled=\"\" /> see [x]</li>\n"
     "<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" /> see [x]</li>\n</ul>\n"},
    {"task_ordered", "1. [x] a\n",
     "<ol>\n<li class=\"task-list-item\"><input type=\"checkbox\" checked=\"\" disabled=\"\" /> a</li>\n</ol>\n"},
    {"task_paren_ordered", "3) [ ] a\n",
     "<ol start=\"3\">\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" /> a</li>\n</ol>\n"},
    {"task_in_block_quote_is_plain", "> - [ ] a\n", "<blockquote>\n<ul>\n<li>[ ] a</li>\n</ul>\n</blockquote>\n"},
    // Autolinks
    {"www_link", "see www.example.com\n", "<p>see <a href=\"http://www.example.com\">www.example.com</a></p>\n"},
    {"www_after_letter", "xwww.example.com\n", "<p>xwww.example.com</p>\n"},
    {"www_underscore_last_labels", "www.ex_ample.com\n", "<p>www.ex_ample.com</p>\n"},
    {"www_underscore_earlier_label", "www.a_b.example.com\n",
     "<p><a href=\"http://www.a_b.example.com\">www.a_b.example.com</a></p>\n"},
    {"www_trailing_punctuation", "www.example.com/a?.\n",
     "<p><a href=\"http://www.example.com/a\">www.example.com/a</a>?.</p>\n"},
    {"scheme_paren_trim", "(https://e.com/a).\n", "<p>(<a href=\"https://e.com/a\">https://e.com/a</a>).</p>\n"},
    {"scheme_balanced_paren", "https://e.com/a_(b)\n", "<p><a href=\"https://e.com/a_(b)\">https://e.com/a_(b)</a></p>\n"},
    {"scheme_entity_tail", "https://e.com/&amp;\n", "<p><a href=\"https://e.com/\">https://e.com/</a>&amp;</p>\n"},
    {"scheme_after_letter", "xhttp://e.com\n", "<p>xhttp://e.com</p>\n"},
    {"scheme_capitals", "HTTPS://E.com\n", "<p><a href=\"HTTPS://E.com\">HTTPS://E.com</a></p>\n"},
    {"www_inside_link_text", "[www.e.com](/u)\n", "<p><a href=\"/u\">www.e.com</a></p>\n"},
    {"triggers_cut_short_at_the_end", "aw ww www ww. a: a:/ x:/", "<p>aw ww www ww. a: a:/ x:/</p>\n"},
    {"triggers_inside_words", "wow.www.e.com (www.e.com a:b:https://e.com",
     "<p>wow.www.e.com (<a href=\"http://www.e.com\">www.e.com</a> a:b:<a href=\"https://e.com\">https://e.com</a></p>\n"},
    {"email", "mail a.b+c@example.com now\n", "<p>mail <a href=\"mailto:a.b+c@example.com\">a.b+c@example.com</a> now</p>\n"},
    {"email_digit_end", "a@b.c1\n", "<p>a@b.c1</p>\n"},
    {"email_after_slash", "/a@b.com\n", "<p>/a@b.com</p>\n"},
    {"email_inside_link", "[a@b.com](/u)\n", "<p><a href=\"/u\">a@b.com</a></p>\n"},
};

// Names each test after its case, so one can be picked by name in a filter and adding a case does
// not rename the others.
INSTANTIATE_TEST_SUITE_P(Extensions, Gfm, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GfmCase> &info) { return std::string(info.param.name); });

// E-mail addresses are linked block by block right after each block's inlines; blocks that may
// hold a footnote reference wait for the footnote pass, which writes undefined references back
// as text that can itself hold an address.
TEST(Gfm, EmailAddressesInEveryKindOfBlockAndAroundFootnotes) {
  // The two option sets differ only in the footnote bit, and withNotes is run under both, so the
  // difference between its two results comes from footnotes alone.
  const int plain = CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
  const int notes = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
  const std::string withNotes = "a@b.com[^1] [^g@h.com] m@n.org[^nope]w@x.com\n\n[^1]: in note i@j.org\n";
  struct Case {
    std::string markdown;
    int options;
    std::string html;
  };
  // In the first case the source holds no '@' at all: it comes from &#64; and &commat;, so the
  // search has to run on decoded text. The second puts addresses in a header cell, inside
  // strikethrough in a body cell, and in a heading, whose anchor id e-f-org has '@' and '.' each
  // turned into '-'.
  const Case cases[] = {
      {"x&#64;y.com and foo&commat;bar.org\n", plain,
       "<p><a href=\"mailto:x@y.com\">x@y.com</a> and <a href=\"mailto:foo@bar.org\">foo@bar.org</a></p>\n"},
      {"| a@b.com |\n| - |\n| ~~c@d.org~~ |\n\n## e@f.org\n", plain,
       "<table>\n<thead>\n<tr>\n<th><a href=\"mailto:a@b.com\">a@b.com</a></th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td><del><a href=\"mailto:c@d.org\">c@d.org</a></del></td>\n</tr>\n</tbody>\n</table>\n"
       "<h2><a id=\"e-f-org\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>"
       "<a href=\"mailto:e@f.org\">e@f.org</a></h2>\n"},
      {"[outer <g@h.org> text i@j.org](u)\n", plain,
       "<p><a href=\"u\">outer <a href=\"mailto:g@h.org\">g@h.org</a> text <a "
       "href=\"mailto:i@j.org\">i@j.org</a></a></p>\n"},
      {withNotes, plain,
       "<p><a href=\"mailto:a@b.com\">a@b.com</a>[^1] [^<a href=\"mailto:g@h.com\">g@h.com</a>] <a "
       "href=\"mailto:m@n.org\">m@n.org</a>[^nope]<a href=\"mailto:w@x.com\">w@x.com</a></p>\n"
       "<p>[^1]: in note <a href=\"mailto:i@j.org\">i@j.org</a></p>\n"},
      {withNotes, notes,
       "<p><a href=\"mailto:a@b.com\">a@b.com</a><sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1_ref\" "
       "data-footnote-ref>1</a></sup> [^<a href=\"mailto:g@h.com\">g@h.com</a>] <a href=\"mailto:m@n.org\">m@n.org</a>"
       "[^nope]<a href=\"mailto:w@x.com\">w@x.com</a></p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n"
       "<li id=\"fn-1\">\n<p>in note <a href=\"mailto:i@j.org\">i@j.org</a> <a href=\"#fnref-1_ref\" "
       "class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">&#8617;</a></p>\n</li>\n</ol>\n</section>\n"},
  };
  // The options are part of the message because the same markdown appears twice in the list.
  for (const Case &c : cases)
    EXPECT_EQ(gfm(c.markdown, CMARK_OPT_UNSAFE, c.options), c.html) << c.markdown << " options " << c.options;
}

TEST(Gfm, TableAlignmentAsStyleWithThePreferenceBit) {
  // Only the render options change here. The parsed table is that of table_align_attribute above,
  // where the same column gets align="center" instead of a style.
  EXPECT_EQ(gfm("| a | b |\n|---|:-:|\n| 1 | 2 |\n", CMARK_OPT_UNSAFE | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES),
            "<table>\n<thead>\n<tr>\n<th>a</th>\n<th style=\"text-align: center\">b</th>\n</tr>\n</thead>\n<tbody>\n"
            "<tr>\n<td>1</td>\n<td style=\"text-align: center\">2</td>\n</tr>\n</tbody>\n</table>\n");
  // Covers the other two alignments. A ":-" column is written out as left although cells usually
  // start there anyway, while the plain "---" column in the first table gets no style at all.
  EXPECT_EQ(gfm("|l|r|\n|:-|-:|\n", CMARK_OPT_UNSAFE | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES),
            "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">l</th>\n<th style=\"text-align: right\">r</th>\n"
            "</tr>\n</thead>\n</table>\n");
}

TEST(Gfm, SingleTildeStrikesWithoutTheDoubleTildeOption) {
  // Passing CMARK_OPT_FOOTNOTES alone drops the double-tilde bit that gfm sets by default. Single
  // tildes then strike, unlike in strike_single_is_text, and double ones go on working.
  EXPECT_EQ(gfm("~a~ ~~b~~\n", CMARK_OPT_UNSAFE, CMARK_OPT_FOOTNOTES), "<p><del>a</del> <del>b</del></p>\n");
}

TEST(Gfm, TableAndStrikethroughTypesAndPositions) {
  // The header line is 13 columns wide. Its cells cover what lies between the pipes, spaces
  // included: the first is columns 2 to 4, with its text at 3. The strikethrough spans 7 to 11
  // with its tildes, and the text inside is column 9 only. The delimiter row has no node of its
  // own, yet it extends the table and the document to 2:9.
  std::string dump = velto::test::dumpTree("| a | ~~b~~ |\n|---|---|\n", CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE, kAll, true);
  EXPECT_EQ(dump,
            "document [1:1-2:9]\n  table [1:1-2:9]\n    table_row [1:1-1:13]\n      table_cell [1:2-1:4]\n"
            "        text [1:3-1:3] \"a\"\n      table_cell [1:6-1:12]\n        strikethrough [1:7-1:11]\n"
            "          text [1:9-1:9] \"b\"\n");
}

TEST(Gfm, TaskItemsWithSourcePositions) {
  // CMARK_OPT_SOURCEPOS replaces the default render options, so CMARK_OPT_UNSAFE is off and the
  // checkbox must appear all the same: it is the renderer's own output, not raw HTML from the
  // text. List and item both cover the seven columns of "- [ ] a", box included, and the class
  // comes before the position attribute.
  EXPECT_EQ(gfm("- [ ] a\n", CMARK_OPT_SOURCEPOS),
            "<ul data-sourcepos=\"1:1-1:7\">\n<li class=\"task-list-item\" data-sourcepos=\"1:1-1:7\"><input "
            "type=\"checkbox\" disabled=\"\" /> a</li>\n</ul>\n");
}

}  // namespace
