/*
 * Renders Markdown into a std::string: renderSecond makes a stock HTML renderer and passes it to
 * renderWith, which owns the document and output buffer for one run. The renderer stays with
 * whoever made it.
 */
#include "SecondEngineTestSupport.h"

namespace velto::test {

std::string toString(const hoedown_buffer *buffer)
{
  return buffer && buffer->size ? std::string(reinterpret_cast<const char *>(buffer->data), buffer->size) : std::string();
}

std::string renderWith(const hoedown_renderer &renderer, const std::string &markdown, unsigned extensions, size_t maxNesting)
{
  hoedown_document *doc = hoedown_document_new(&renderer, extensions, maxNesting);
  hoedown_buffer *ob = hoedown_buffer_new(64);
  hoedown_document_render(doc, ob, reinterpret_cast<const uint8_t *>(markdown.data()), markdown.size());
  // Copies the text while the buffer still exists; the next line frees it.
  std::string html = toString(ob);
  hoedown_buffer_free(ob);
  hoedown_document_free(doc);
  return html;
}

std::string renderSecond(const std::string &markdown, unsigned extensions, unsigned htmlFlags, size_t maxNesting)
{
  hoedown_renderer *renderer = hoedown_html_renderer_new(htmlFlags, 6);
  std::string html = renderWith(*renderer, markdown, extensions, maxNesting);
  hoedown_html_renderer_free(renderer);
  return html;
}

} // namespace velto::test
