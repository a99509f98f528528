// Hostile inputs that make naive Markdown parsers quadratic or worse. Shared by the tests (which
// check the output) and bench/markdown_scaling (which times n against 2n).
#pragma once

#include <string>
#include <vector>

namespace velto::pathological {

// Generates inputs whose size grows with n, each aimed at a place where a parser may rescan,
// backtrack or nest without bound. Each family pairs a generator with a function giving a fragment
// of the HTML to expect, so a fast but wrong result is also caught. The table is built on first
// use and then shared by its callers. Several fragments show two repetitions, so n has to be at
// least 2 for them to appear.
struct Family {
  const char *name;
  std::string (*make)(int n);
  // A piece of the expected HTML for the generated input (checked by the tests).
  std::string (*expectPart)(int n);
};

// Reserving the full size first avoids repeated reallocation for large n. A negative n must not be
// passed, because the conversion to size_t would turn it into a huge reservation.
inline std::string repeat(const std::string &s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

inline const std::vector<Family> &families() {
  // The lambdas capture nothing, which is what lets them convert to the plain function pointers in
  // Family; a generator can therefore depend only on n. For nested_brackets with n = 2 the input
  // is "[[a]]" and the expected fragment "<p>[[a".
  static const std::vector<Family> all = {
      {"nested_brackets", [](int n) { return repeat("[", n) + "a" + repeat("]", n) + "\n"; },
       [](int n) { return "<p>" + repeat("[", n) + "a"; }},
      {"nested_links_unclosed", [](int n) { return repeat("[a](", n) + "\n"; }, [](int) { return std::string("<p>[a]("); }},
      {"emphasis_openers", [](int n) { return repeat("*a ", n) + "\n"; }, [](int) { return std::string("<p>*a *a "); }},
      {"emphasis_mixed_closers", [](int n) { return repeat("a**b", n) + repeat("c*", n) + "\n"; },
       [](int) { return std::string("<p>a"); }},
      {"underscore_runs", [](int n) { return repeat("_a", n) + repeat("a_", n) + "\n"; },
       [](int) { return std::string("<p>"); }},
      {"backtick_runs", [](int n) {
         std::string s;
         // Run lengths cycle through 1 to 79: i = 1 gives 2, i = 78 gives 79 and i = 79 gives 1.
         // Neighbouring runs differ in length, so many openers have to search far for their match.
         for (int i = 1; i <= n; ++i)
           s += std::string(size_t(i % 79 + 1), '`') + "x";
         return s + "\n";
       },
       [](int) { return std::string("<p>"); }},
      {"unclosed_code_spans", [](int n) { return repeat("`a ``b ", n) + "\n"; },
       [](int) { return std::string("<p><code>a ``b </code>"); }},
      {"nested_block_quotes", [](int n) { return repeat(">", n) + " a\n"; },
       [](int) { return std::string("<blockquote>\n<blockquote>"); }},
      {"nested_lists", [](int n) {
         std::string s;
         // Each item is indented two spaces more than the one before, up to 99 levels. At i = 100
         // the indentation returns to zero, which bounds the depth and the length of a line while
         // n grows.
         for (int i = 0; i < n; ++i)
           s += std::string(size_t(i % 100) * 2, ' ') + "- x\n";
         return s;
       },
       [](int) { return std::string("<ul>\n<li>x\n<ul>"); }},
      {"nested_list_markers", [](int n) { return repeat("- ", n) + "x\n"; }, [](int) { return std::string("<ul>\n<li>\n<ul>"); }},
      {"many_reference_definitions", [](int n) {
         std::string s;
         // All definitions come before the uses, so every one of the n lookups meets a map with n
         // entries.
         for (int i = 0; i < n; ++i)
           s += "[l" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
         for (int i = 0; i < n; ++i)
           s += "[l" + std::to_string(i) + "] ";
         return s + "\n";
       },
       [](int) { return std::string("<p><a href=\"/u0\">l0</a> <a href=\"/u1\">l1</a>"); }},
      {"unmatched_link_labels", [](int n) { return repeat("[x]", n) + "\n"; }, [](int) { return std::string("<p>[x][x]"); }},
      {"entity_like_runs", [](int n) { return repeat("&#x", n) + repeat("&a", n) + "\n"; },
       [](int) { return std::string("<p>&amp;#x&amp;#x"); }},
      {"angle_brackets", [](int n) { return repeat("<a ", n) + repeat("<!--", n) + "\n"; },
       [](int) { return std::string("<p>&lt;a &lt;a"); }},
      {"table_rows", [](int n) {
         std::string s = "| a | b | c |\n|---|:-:|--:|\n";
         // The emphasised cell makes the inline parser run in every row.
         for (int i = 0; i < n; ++i)
           s += "| 1 | *2* | 3 |\n";
         return s;
       },
       [](int) { return std::string("<table>\n<thead>"); }},
      {"wide_table_short_rows", [](int n) {
         // The column count is fixed and only the rows grow with n. A row of two bytes supplies
         // one cell out of 2000, so filling up short rows could make the output far larger than
         // the input.
         int cols = 2000;
         std::string s = repeat("|a", cols) + "\n" + repeat("|-", cols) + "\n";
         return s + repeat("x\n", n);
       },
       [](int) { return std::string("<table>\n<thead>"); }},
      {"strikethrough_runs", [](int n) { return repeat("~~a ", n) + "\n"; }, [](int) { return std::string("<p>~~a ~~a"); }},
      {"autolink_candidates", [](int n) { return repeat("www.a_b.c http:// a@b@c.d x@y.z ", n) + "\n"; },
       [](int) { return std::string("<p>www.a_b.c"); }},
      {"autolink_trailing_parens", [](int n) { return "www.a.b" + repeat(")", n) + "\n"; },
       [](int) { return std::string("<p><a href=\"http://www.a.b\">www.a.b</a>))"); }},
  };
  return all;
}

}  // namespace velto::pathological
