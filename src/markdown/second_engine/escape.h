#pragma once

// The two escaping routines the HTML callbacks share.

#include "markdown/second_engine/buffer.h"

#include <cstddef>
#include <cstdint>

// Text for element content and attribute values: " & ' < > become entities, everything else
// (including "/") is copied.
void hoedown_escape_html(hoedown_buffer *ob, const uint8_t *data, size_t size);

// A URL for an href or src attribute: the characters that may stand in a URL are copied, "&" and
// "'" become entities and every other byte is percent-encoded (so each byte of a multi-byte UTF-8
// character is encoded on its own).
void hoedown_escape_href(hoedown_buffer *ob, const uint8_t *data, size_t size);
