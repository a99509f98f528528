#pragma once

// Recognising bare URLs, e-mail addresses and "www." addresses in running text. Each function
// gets the text from its trigger byte on, the number of bytes before it that it may look back
// over (`offset`) and the rest's size; on success it fills `link` and answers how many bytes from
// the trigger on belong to the link (0 when there is none).

#include "markdown/second_engine/buffer.h"

#include <cstddef>
#include <cstdint>

// Whether a link starts with "http://", "https://", "ftp://", "mailto:", "/" or "#" (any letter
// case) followed by a letter or digit.
bool hoedown_autolink_is_safe(const uint8_t *data, size_t size);

// At ":" of "scheme://": `rewind` receives the number of scheme letters before the trigger.
size_t hoedown_autolink_url(size_t *rewind, hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size);
// At "@": `rewind` receives the length of the local part before the trigger.
size_t hoedown_autolink_email(size_t *rewind, hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size);
// At "w" of "www.".
size_t hoedown_autolink_www(hoedown_buffer *link, const uint8_t *data, size_t offset, size_t size);
