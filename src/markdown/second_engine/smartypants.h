#pragma once

// A typography pass over finished HTML: typewriter punctuation becomes typographic entities
// (curly quotes, dashes, ellipses, a few symbols and fractions), while tags, comments and the
// content of code-like elements (pre, code, var, samp, kbd, math, script, style) are copied
// unchanged.

#include "markdown/second_engine/buffer.h"

#include <cstddef>
#include <cstdint>

// Appends the converted `data` to `ob`; nothing happens for absent bytes. The quote state starts
// afresh on every call.
void hoedown_html_smartypants(hoedown_buffer *ob, const uint8_t *data, size_t size);
