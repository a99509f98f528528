// The HTML writer of the Markdown engine, with the program's own rendering options (math,
// heading anchors, figures, image suffixes, preview addresses, PDF position links).
#pragma once

#include "markdown/engine/extension.h"
#include "markdown/engine/node.h"

struct cmark_block_parser;

// Put before the relative link and image destinations of preview renders.
inline constexpr char kPreviewPrefix[] = "localfile://path?";
// The target of a PDF position link, before its render number and source position.
inline constexpr char kPdfLinkPrefix[] = "#rirozovu_pdf_hidden_link//";

struct cmark_html_renderer {
  cmark_strbuf *html;
  cmark_node *plain;  // the image whose alt text is being written
  cmark_llist *filter_extensions;
  unsigned int footnote_ix;
  unsigned int written_footnote_ix;
  void *opaque;  // extension renderers keep per-render state here
};

// Returns a NUL-terminated string allocated from the root's allocator; the caller frees it.
char *cmark_render_html(cmark_node *root, int options, cmark_llist *extensions);
char *cmark_render_html_with_mem(cmark_node *root, int options, cmark_llist *extensions, cmark_mem *mem);
// Finishes the parser's document and renders it: the same bytes as cmark_block_parser_finish,
// cmark_render_html and freeing the tree, but without the whole tree in memory at once where the
// parse allows it (see cmark_block_parser_finish_each). markdown_size, the length of the text
// fed, sizes the output buffer up front. observe, when given, sees each block just before it is
// written (or the whole document, when it cannot be finished block by block), for callers that
// read facts out of the tree as well. The result comes from the parser's allocator; the caller
// frees it. The parser is reset for the next document.
char *cmark_block_parser_render_html(cmark_block_parser *parser, int options, cmark_llist *extensions,
                                     size_t markdown_size,
                                     void (*observe)(void *context, cmark_node *part) = nullptr,
                                     void *observe_context = nullptr);

// Appends a line feed unless the output is empty or already ends with one.
inline void cmark_html_render_cr(cmark_strbuf *html) {
  if (html->size && html->ptr[html->size - 1] != '\n')
    cmark_strbuf_putc(html, '\n');
}
void cmark_html_render_sourcepos(cmark_node *node, cmark_strbuf *html, int options);

// The PDF render number: advanced once before each PDF render, written into PDF link targets.
unsigned int cmark_html_part_counter_value();
void cmark_html_part_counter_increment();
