// markdown_scaling: time(n), time(2n) and their ratio (near 2 for linear work, near 4 for
// quadratic), as "name: value unit" lines, for
//   - the main engine: every pathological input family, at an n where one render is measurable;
//   - the front end (the application's Markdown-to-HTML with source positions, preview
//     addresses, math and the table of contents): every content family, raw HTML first, from
//     256 KB to 2 MB, each doubling;
//   - the second engine: every pathological family from 512 KB to 1 MB.
// Usage: markdown_scaling [substring of "section_family", e.g. "second_" or "front_images"]
#include "PathologicalInputs.h"
#include "markdown/front/FrontCorpus.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/second_engine/SecondPathological.h"
#include "markdown/second_engine/document.h"
#include "markdown/second_engine/html.h"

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

template <typename Render>
double bestSeconds(int rounds, Render render) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    render();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double frontSeconds(const std::string &text) {
  const QString markdown = QString::fromStdString(text);
  return bestSeconds(5, [&] {
    QMRMarkdownToHTMLInfo info;
    const QString html =
        QMRMarkdownParser::htmlStringByMarkdownString(markdown, true, false, true, false, false, false, true, true, 0, &info);
    if (html.isEmpty())
      std::abort();
  });
}

double secondSeconds(const std::string &text) {
  const unsigned extensions = HOEDOWN_EXT_TABLES | HOEDOWN_EXT_FENCED_CODE | HOEDOWN_EXT_FOOTNOTES | HOEDOWN_EXT_AUTOLINK
      | HOEDOWN_EXT_STRIKETHROUGH | HOEDOWN_EXT_UNDERLINE | HOEDOWN_EXT_HIGHLIGHT | HOEDOWN_EXT_SUPERSCRIPT
      | HOEDOWN_EXT_MATH | HOEDOWN_EXT_MATH_EXPLICIT;
  return bestSeconds(7, [&] {
    hoedown_renderer *renderer = hoedown_html_renderer_new(0, 0);
    hoedown_document *document = hoedown_document_new(renderer, extensions, SIZE_MAX);
    hoedown_buffer *html = hoedown_buffer_new(text.size() + 64);
    hoedown_document_render(document, html, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    hoedown_buffer_free(html);
    hoedown_document_free(document);
    hoedown_html_renderer_free(renderer);
  });
}

// A second-engine family's input of about `bytes` bytes.
std::string secondInput(const velto::second_pathological::Family &family, size_t bytes) {
  int n = 1;
  while (family.make(n).size() < bytes)
    n *= 2;
  int low = n / 2, high = n;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    (family.make(middle).size() < bytes ? low : high) = middle;
  }
  return family.make(high);
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  // Keep freed memory in the process between rounds: on virtual machines a fresh page fault costs
  // more than the parse of the bytes on it, which would drown the figures in noise.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  cmark_gfm_core_extensions_ensure_registered();
  const char *filter = argc > 1 ? argv[1] : nullptr;
  // The filter matches "section_family" (sections: engine, front, second).
  const auto wanted = [&](const char *section, const char *name) {
    return !filter || std::strstr((std::string(section) + "_" + name).c_str(), filter);
  };

  double worst = 0;
  for (const auto &family : velto::pathological::families()) {
    if (!wanted("engine", family.name))
      continue;
    int n = 1000;
    double t = renderSeconds(family.make(n));
    while (t < 0.1 && n < (1 << 22)) {
      n *= 2;
      t = renderSeconds(family.make(n));
    }
    double t2 = renderSeconds(family.make(2 * n));
    worst = std::max(worst, t2 / t);
    std::printf("engine_%s_n: %d items\n", family.name, n);
    std::printf("engine_%s_time_n: %.2f ms\n", family.name, t * 1000);
    std::printf("engine_%s_time_2n: %.2f ms\n", family.name, t2 * 1000);
    std::printf("engine_%s_ratio: %.2f x\n", family.name, t2 / t);
  }
  std::printf("engine_worst_ratio: %.2f x\n", worst);

  worst = 0;
  for (const auto &family : velto::front_corpus::families()) {
    if (!wanted("front", family.name))
      continue;
    double previous = 0;
    for (size_t kb : {256, 512, 1024, 2048}) {
      const double t = frontSeconds(velto::front_corpus::document(family, kb * 1024, true));
      std::printf("front_%s_time_%zukb: %.2f ms\n", family.name, kb, t * 1000);
      if (previous > 0) {
        std::printf("front_%s_ratio_%zukb: %.2f x\n", family.name, kb, t / previous);
        worst = std::max(worst, t / previous);
      }
      previous = t;
    }
  }
  std::printf("front_worst_ratio: %.2f x\n", worst);

  worst = 0;
  for (const auto &family : velto::second_pathological::families()) {
    if (!wanted("second", family.name))
      continue;
    const double t = secondSeconds(secondInput(family, 512 * 1024));
    const double t2 = secondSeconds(secondInput(family, 1024 * 1024));
    worst = std::max(worst, t2 / t);
    std::printf("second_%s_time_512kb: %.2f ms\n", family.name, t * 1000);
    std::printf("second_%s_time_1024kb: %.2f ms\n", family.name, t2 * 1000);
    std::printf("second_%s_ratio: %.2f x\n", family.name, t2 / t);
  }
  std::printf("second_worst_ratio: %.2f x\n", worst);
  return 0;
}
