#pragma once

#include "markdown/second_engine/document.h"
#include "markdown/second_engine/html.h"

#include <cstdint>
#include <string>

namespace velto::test {

// The extension bits the note renderer uses (tables, fences, footnotes, autolinks,
// strikethrough, underline, highlight, superscript) and the two math bits.
inline constexpr unsigned kAllExtensions = 0x17F;
inline constexpr unsigned kMathExtensions = 0x200 | 0x2000;

// Renders Markdown through the HTML renderer of the second engine.
std::string renderSecond(const std::string &markdown, unsigned extensions = kAllExtensions, unsigned htmlFlags = 0,
                         size_t maxNesting = SIZE_MAX);

// Renders with a caller-made renderer (for tests that replace or record callbacks).
std::string renderWith(const hoedown_renderer &renderer, const std::string &markdown, unsigned extensions,
                       size_t maxNesting = SIZE_MAX);

std::string toString(const hoedown_buffer *buffer);

} // namespace velto::test
