// Feeds arbitrary bytes through the second Markdown engine with the HTML renderer and with the
// table-of-contents renderer. The first four bytes choose the extension bits, the renderer flags
// and the nesting limit, so one corpus covers every combination.

#include "markdown/second_engine/document.h"
#include "markdown/second_engine/html.h"

#include <cstddef>
#include <cstdint>

namespace {

void renderOnce(const hoedown_renderer *renderer, unsigned extensions, size_t maxNesting, const uint8_t *data, size_t size)
{
  hoedown_document *doc = hoedown_document_new(renderer, extensions, maxNesting);
  hoedown_buffer *ob = hoedown_buffer_new(64);
  hoedown_document_render(doc, ob, data, size);
  hoedown_buffer_free(ob);
  hoedown_document_free(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 4)
    return 0;
  const unsigned extensions = (data[0] | (data[1] << 8)) & 0x237Fu;
  const unsigned htmlFlags = data[2] & 0x3Cu;
  // Mostly no limit of the caller's own (as the note renderer passes); sometimes a small one.
  const size_t maxNesting = data[3] < 200 ? SIZE_MAX : static_cast<size_t>(data[3] - 199);
  data += 4;
  size -= 4;

  hoedown_renderer *html = hoedown_html_renderer_new(htmlFlags, 6);
  renderOnce(html, extensions, maxNesting, data, size);
  hoedown_html_renderer_free(html);

  hoedown_renderer *toc = hoedown_html_toc_renderer_new(6);
  renderOnce(toc, extensions, maxNesting, data, size);
  hoedown_html_renderer_free(toc);
  return 0;
}
