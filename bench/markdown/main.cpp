// markdown_bench: renders the same corpus (the CommonMark suite inputs repeated, plus generated
// long documents with headings, lists, links, emphasis, code and tables; several MB) with our
// engine and with md4c, and prints MB/s for both and the ratio of our time to md4c's. A second
// run attaches the table, strikethrough, autolink and task-list extensions (md4c with its
// tables, strikethrough and permissive autolink flags). Usage: markdown_bench [rounds]
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include <md4c-html.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>

namespace {

const char kSuitePath[] = VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt";

// The markdown parts of the suite's examples (tabs written as U+2192 restored).
std::string suiteInputs() {
  std::ifstream in(kSuitePath);
  std::string line, out;
  int state = 0;
  while (std::getline(in, line)) {
    if (state == 0 && line == "```````````````````````````````` example") {
      state = 1;
    } else if (state == 1) {
      if (line == ".") {
        state = 2;
        out += "\n";
      } else {
        for (size_t i = 0; i < line.size();) {
          if (line.compare(i, 3, "\xE2\x86\x92") == 0) {
            out.push_back('\t');
            i += 3;
          } else {
            out.push_back(line[i++]);
          }
        }
        out.push_back('\n');
      }
    } else if (state == 2 && line == "````````````````````````````````") {
      state = 0;
    }
  }
  return out;
}

struct Rng {
  unsigned long long s = 88172645463325252ull;
  unsigned next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return unsigned(s >> 11);
  }
  unsigned below(unsigned n) { return next() % n; }
};

std::string words(Rng &rng, int count) {
  static const char *const kWords[] = {"markdown", "engine", "render", "the", "of", "a", "quick", "brown", "fox",
                                       "document", "preview", "table", "list", "link", "value", "and", "text",
                                       "über", "naïve", "code", "writer", "line", "page", "with"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i)
      out += ' ';
    const char *w = kWords[rng.below(sizeof kWords / sizeof *kWords)];
    switch (rng.below(24)) {
    case 0: out += std::string("*") + w + "*"; break;
    case 1: out += std::string("**") + w + "**"; break;
    case 2: out += std::string("`") + w + "`"; break;
    case 3: out += std::string("[") + w + "](https://example.com/" + w + ")"; break;
    case 4: out += std::string("~~") + w + "~~"; break;
    case 5: out += std::string("www.") + w + ".com"; break;
    case 6: out += std::string("[") + w + "][ref" + std::to_string(rng.below(20)) + "]"; break;
    case 7: out += std::string(w) + " &amp; <span>" + w + "</span>"; break;
    default: out += w;
    }
  }
  return out;
}

std::string generatedDocuments(size_t targetBytes) {
  Rng rng;
  std::string out;
  for (int i = 0; i < 20; ++i)
    out += "[ref" + std::to_string(i) + "]: https://example.com/r" + std::to_string(i) + " \"Title " + std::to_string(i) + "\"\n";
  out += "\n";
  while (out.size() < targetBytes) {
    switch (rng.below(9)) {
    case 0:
      out += std::string(rng.below(3) + 1, '#') + " " + words(rng, 5) + "\n\n";
      break;
    case 1: {
      int items = int(rng.below(6)) + 2;
      for (int k = 0; k < items; ++k)
        out += (rng.below(2) ? "- " : "1. ") + words(rng, 10) + "\n" + (rng.below(4) == 0 ? "  - " + words(rng, 6) + "\n" : "");
      out += "\n";
      break;
    }
    case 2:
      out += "```js\n";
      for (int k = 0; k < 6; ++k)
        out += "const x" + std::to_string(k) + " = f(a, b) < 3 && \"s\";\n";
      out += "```\n\n";
      break;
    case 3: {
      out += "| name | value | note |\n|:-----|:-----:|-----:|\n";
      int rows = int(rng.below(8)) + 3;
      for (int k = 0; k < rows; ++k)
        out += "| " + words(rng, 2) + " | " + std::to_string(rng.below(1000)) + " | " + words(rng, 3) + " |\n";
      out += "\n";
      break;
    }
    case 4:
      out += "> " + words(rng, 20) + "\n> " + words(rng, 12) + "\n\n";
      break;
    case 5:
      out += "- [ ] " + words(rng, 6) + "\n- [x] " + words(rng, 6) + "\n\n";
      break;
    default:
      out += words(rng, 40) + "\n" + words(rng, 30) + "\n\n";
      break;
    }
  }
  return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double timeOurs(const std::string &corpus, bool extensions, size_t *outSize) {
  static const char *const kExtensions[] = {"autolink", "strikethrough", "table", "tasklist"};
  auto start = std::chrono::steady_clock::now();
  int options = extensions ? CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE : 0;
  cmark_block_parser *parser = cmark_block_parser_new(options);
  if (extensions)
    for (const char *name : kExtensions)
      cmark_block_parser_attach(parser, cmark_find_syntax_extension(name));
  cmark_block_parser_feed(parser, corpus.data(), corpus.size());
  cmark_node *doc = cmark_block_parser_finish(parser);
  char *html = cmark_render_html(doc, CMARK_OPT_UNSAFE, nullptr);
  *outSize = std::char_traits<char>::length(html);
  cmark_default_mem.free(html);
  cmark_node_free(doc);
  cmark_block_parser_free(parser);
  return seconds(start);
}

void collect(const MD_CHAR *text, MD_SIZE size, void *userdata) { static_cast<std::string *>(userdata)->append(text, size); }

double timeMd4c(const std::string &corpus, bool extensions, size_t *outSize) {
  auto start = std::chrono::steady_clock::now();
  std::string out;
  unsigned flags = extensions ? (MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_TASKLISTS) : 0;
  md_html(corpus.data(), MD_SIZE(corpus.size()), collect, &out, flags, 0);
  *outSize = out.size();
  return seconds(start);
}

}  // namespace

int main(int argc, char **argv) {
  // Both engines run with freed memory kept in the process: on virtual machines fresh pages
  // cost more than the parsing itself and would drown the comparison in noise.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  cmark_gfm_core_extensions_ensure_registered();
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  std::string suite = suiteInputs();
  std::string corpus;
  if (suite.empty())
    std::fprintf(stderr, "note: CommonMark suite not found at %s; using generated documents only\n", kSuitePath);
  while (!suite.empty() && corpus.size() < 2u * 1024 * 1024)
    corpus += suite;
  corpus += generatedDocuments(4u * 1024 * 1024);
  double mb = double(corpus.size()) / (1024.0 * 1024.0);
  std::printf("corpus: %.2f MB (CommonMark suite inputs repeated + generated documents)\n", mb);
  if (const char *dump = std::getenv("VELTO_BENCH_DUMP_CORPUS")) {
    std::ofstream(dump, std::ios::binary) << corpus;
    return 0;
  }

  for (bool extensions : {false, true}) {
    double ours = 1e9, peer = 1e9;
    size_t oursSize = 0, peerSize = 0;
    for (int r = 0; r < rounds; ++r) {
      ours = std::min(ours, timeOurs(corpus, extensions, &oursSize));
      peer = std::min(peer, timeMd4c(corpus, extensions, &peerSize));
    }
    std::printf("%-26s velto %8.1f MB/s   md4c %8.1f MB/s   ratio (velto time / md4c time) %.2f   [html %zu / %zu bytes]\n",
                extensions ? "with GFM extensions:" : "CommonMark only:", mb / ours, mb / peer, ours / peer, oursSize,
                peerSize);
  }
  return 0;
}
