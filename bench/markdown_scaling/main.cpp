// markdown_scaling: for every pathological input family, finds an n at which one parse and render
// takes a measurable time, then prints time(n), time(2n) and their ratio (near 2 for linear work,
// near 4 for quadratic). Usage: markdown_scaling [family-name-substring]
#include "PathologicalInputs.h"

#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>

namespace {

double renderSeconds(const std::string &text) {
  static const char *const kExtensions[] = {"autolink", "strikethrough", "table", "tasklist"};
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    cmark_block_parser *parser = cmark_block_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
    for (const char *name : kExtensions)
      cmark_block_parser_attach(parser, cmark_find_syntax_extension(name));
    cmark_block_parser_feed(parser, text.data(), text.size());
    cmark_node *doc = cmark_block_parser_finish(parser);
    char *html = cmark_render_html(doc, CMARK_OPT_UNSAFE, nullptr);
    cmark_default_mem.free(html);
    cmark_node_free(doc);
    cmark_block_parser_free(parser);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  // Keep freed memory in the process between rounds: on virtual machines a fresh page fault costs
  // more than the parse of the bytes on it, which would drown the figures in noise.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  cmark_gfm_core_extensions_ensure_registered();
  const char *filter = argc > 1 ? argv[1] : nullptr;
  std::printf("%-28s %10s %12s %12s %8s\n", "family", "n", "t(n) ms", "t(2n) ms", "ratio");
  double worst = 0;
  for (const auto &family : velto::pathological::families()) {
    if (filter && !std::strstr(family.name, filter))
      continue;
    int n = 1000;
    double t = renderSeconds(family.make(n));
    while (t < 0.1 && n < (1 << 22)) {
      n *= 2;
      t = renderSeconds(family.make(n));
    }
    double t2 = renderSeconds(family.make(2 * n));
    double ratio = t2 / t;
    worst = std::max(worst, ratio);
    std::printf("%-28s %10d %12.2f %12.2f %8.2f\n", family.name, n, t * 1000, t2 * 1000, ratio);
  }
  std::printf("worst ratio %.2f (linear is 2.0; the target is at most 2.5)\n", worst);
  return 0;
}
