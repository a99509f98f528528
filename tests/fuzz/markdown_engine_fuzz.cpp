// libFuzzer target for the Markdown engine: the first four bytes choose the options word and the
// attached extensions, the rest is parsed (fed in two pieces, to cover line ends split across
// feeds) and rendered, from the finished tree and in one pass, which must agree.
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  cmark_gfm_core_extensions_ensure_registered();
  uint32_t selector;
  std::memcpy(&selector, data, 4);
  data += 4;
  size -= 4;
  // Parse bits: validate UTF-8, liberal tags, footnotes, double tilde; render bits: all of them.
  int parseOptions = int(selector & (CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_LIBERAL_HTML_TAG | CMARK_OPT_FOOTNOTES |
                                     CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE));
  int renderOptions = int(selector & 0x00FFFFFE);
  static const char *const kExtensions[] = {"table", "strikethrough", "autolink", "tagfilter", "tasklist"};
  cmark_block_parser *parser = cmark_block_parser_new(parseOptions);
  cmark_llist *renderExtensions = nullptr;
  for (int i = 0; i < 5; ++i) {
    if (selector & (1u << (24 + i))) {
      cmark_syntax_extension *ext = cmark_find_syntax_extension(kExtensions[i]);
      cmark_block_parser_attach(parser, ext);
      renderExtensions = cmark_llist_append(&cmark_default_mem, renderExtensions, ext);
    }
  }
  size_t split = size ? (selector >> 29) % (size + 1) : 0;
  cmark_block_parser_feed(parser, reinterpret_cast<const char *>(data), split);
  cmark_block_parser_feed(parser, reinterpret_cast<const char *>(data) + split, size - split);
  cmark_node *doc = cmark_block_parser_finish(parser);
  char *html = cmark_render_html(doc, renderOptions, renderExtensions);
  cmark_node_free(doc);
  // The same parser, reset by finishing, parses again for the one-pass render, which must write
  // the same bytes.
  cmark_block_parser_feed(parser, reinterpret_cast<const char *>(data), size);
  char *onePass = cmark_block_parser_render_html(parser, renderOptions, renderExtensions, size);
  if (std::strcmp(html, onePass) != 0)
    __builtin_trap();
  cmark_default_mem.free(onePass);
  cmark_default_mem.free(html);
  cmark_llist_free(&cmark_default_mem, renderExtensions);
  cmark_block_parser_free(parser);
  return 0;
}
