// velto-md: reads Markdown on standard input and writes the engine's HTML on standard output.
//   --options N      the options word (decimal or 0x hex) for parsing and rendering
//   --ext a,b,...    attach extensions: autolink, strikethrough, table, tasklist, tagfilter
//   --sourcepos      add source positions
//   --unsafe         write raw HTML and every link destination as they are
//   --engine second  render with the second engine's HTML renderer (its default flags, the note
//                    renderer's extensions) instead
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"
#include "markdown/second_engine/document.h"
#include "markdown/second_engine/html.h"
#ifdef VELTO_MD_FRONT
#include "FrontMode.h"
#endif
#include "ReadInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage() {
  std::fprintf(stderr, "usage: velto-md [--options N] [--ext a,b,...] [--sourcepos] [--unsafe] < in.md > out.html\n"
                       "       velto-md --engine second < in.md > out.html\n");
}

bool parseOptionsWord(const char *text, int *value) {
  char *end = nullptr;
  long parsed = std::strtol(text, &end, 0);
  if (!end || *end != '\0' || parsed < 0 || parsed > 0x7fffffffL)
    return false;
  *value = int(parsed);
  return true;
}

// The second engine's HTML renderer with its default flags, over the span and block extensions the
// note renderer turns on (tables, fences, footnotes, autolinks, strikethrough, underline,
// highlight, superscript, math), so that every span parser is measured.
int runSecondEngine(const std::string &input) {
  const unsigned extensions = HOEDOWN_EXT_TABLES | HOEDOWN_EXT_FENCED_CODE | HOEDOWN_EXT_FOOTNOTES
      | HOEDOWN_EXT_AUTOLINK | HOEDOWN_EXT_STRIKETHROUGH | HOEDOWN_EXT_UNDERLINE | HOEDOWN_EXT_HIGHLIGHT
      | HOEDOWN_EXT_SUPERSCRIPT | HOEDOWN_EXT_MATH | HOEDOWN_EXT_MATH_EXPLICIT;
  hoedown_renderer *renderer = hoedown_html_renderer_new(0, 0);
  hoedown_document *document = hoedown_document_new(renderer, extensions, SIZE_MAX);
  hoedown_buffer *html = hoedown_buffer_new(input.size() + input.size() / 4 + 64);
  hoedown_document_render(document, html, reinterpret_cast<const uint8_t *>(input.data()), input.size());
  const bool written = velto::tools::writeOutput(reinterpret_cast<const char *>(html->data), html->size);
  hoedown_buffer_free(html);
  hoedown_document_free(document);
  hoedown_html_renderer_free(renderer);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef VELTO_MD_FRONT
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--front") == 0)
      return runFrontMode(argc, argv);
#endif
  int options = 0;
  bool secondEngine = false;
  std::vector<std::string> extensionNames;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--options" && i + 1 < argc) {
      if (!parseOptionsWord(argv[++i], &options)) {
        std::fprintf(stderr, "velto-md: not an options word: %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--ext" && i + 1 < argc) {
      std::string list = argv[++i];
      size_t start = 0;
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty())
          extensionNames.push_back(name);
        if (comma == std::string::npos)
          break;
        start = comma + 1;
      }
    } else if (arg == "--sourcepos") {
      options |= CMARK_OPT_SOURCEPOS;
    } else if (arg == "--unsafe") {
      options |= CMARK_OPT_UNSAFE;
    } else if (arg == "--engine" && i + 1 < argc) {
      const std::string engine = argv[++i];
      if (engine == "second") {
        secondEngine = true;
      } else if (engine != "main") {
        std::fprintf(stderr, "velto-md: no such engine: %s (main or second)\n", engine.c_str());
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  std::string input;
  if (!velto::tools::readInput(&input)) {
    std::perror("velto-md: standard input");
    return 1;
  }
  if (secondEngine)
    return runSecondEngine(input);

  cmark_gfm_core_extensions_ensure_registered();
  cmark_block_parser *parser = cmark_block_parser_new(options);
  for (const std::string &name : extensionNames) {
    cmark_syntax_extension *ext = cmark_find_syntax_extension(name.c_str());
    if (!ext) {
      std::fprintf(stderr, "%s is not a valid syntax extension\n", name.c_str());
      cmark_block_parser_free(parser);
      return 2;
    }
    cmark_block_parser_attach(parser, ext);
  }

  cmark_block_parser_feed(parser, input.data(), input.size());
  // The parser keeps what it needs of the text: the input's memory can serve the output.
  const size_t inputSize = input.size();
  std::string().swap(input);
  char *html = cmark_block_parser_render_html(parser, options, nullptr, inputSize);
  const bool written = velto::tools::writeOutput(html, std::strlen(html));
  cmark_default_mem.free(html);
  cmark_block_parser_free(parser);
  return written ? 0 : 1;
}
