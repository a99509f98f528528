// Helpers shared by the engine tests: parse and render in one call, and the HTML normaliser the
// CommonMark project uses to compare renderings (whitespace around block tags, attribute order,
// character references).
#pragma once

#include <string>
#include <vector>

namespace velto::test {

// Parses markdown with the given options and extensions (by name), renders the finished tree with
// renderOptions; throws std::logic_error if renderMarkdownOnePass writes anything else.
std::string renderMarkdown(const std::string &markdown, int parseOptions = 0,
                           const std::vector<std::string> &extensions = {}, int renderOptions = -1);

// The same through cmark_block_parser_render_html, which writes each block as soon as its inlines
// are parsed and frees it.
std::string renderMarkdownOnePass(const std::string &markdown, int parseOptions = 0,
                                  const std::vector<std::string> &extensions = {}, int renderOptions = -1);

// A compact dump of the tree: one line per node, "kind [line:col-line:col] detail", indented by depth.
std::string dumpTree(const std::string &markdown, int options = 0, const std::vector<std::string> &extensions = {},
                     bool positions = false);

std::string normalizeHtml(const std::string &html);

}  // namespace velto::test
