#pragma once

// Render callbacks for notes sent to Evernote, installed over the second engine's HTML renderer.
// A note keeps no style sheet and collapses white space, so headers and images carry their styles
// inline, and the indentation of code is written as markers that the note converter turns into
// non-breaking spaces.

#include "markdown/second_engine/document.h"
#include "markdown/second_engine/html.h"

#include <string>
#include <string_view>

// Stands for one space of code indentation in a note's code block.
inline constexpr std::string_view HOEDOWN_EVERNOTE_SPACE_INDENT = "velto_evernote_space_indent";

// The inline style of an element: "h1" to "h6" and "img"; empty for any other name.
std::string hoedown_evernote_style(std::string_view name);

// The dotted line under the two top header levels: a 40 x 1 RGBA PNG, as base64.
std::string_view hoedown_evernote_dotted_line_png_base64();

// Task list items: "[ ]" and "[x]" at the start of an item become disabled checkboxes when the
// renderer has the task-list flag.
void hoedown_evernote_listitem(hoedown_buffer *ob, const hoedown_buffer *content, unsigned flags, const hoedown_renderer_data *data);
// Headers with inline styles and no id.
void hoedown_evernote_header(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data);
// Code blocks: languages mapped to their highlighter names, charts recorded in the found bits,
// indentation written as markers and text escaped with named entities.
void hoedown_evernote_blockcode(hoedown_buffer *ob, const hoedown_buffer *text, const hoedown_buffer *lang, const hoedown_renderer_data *data);
// Images with inline styles; an alt text ending in "-c", "-m", "-l", "-r" or "-w" and an optional
// width in pixels ("logo-r120") aligns and sizes the image.
int hoedown_evernote_image(hoedown_buffer *ob, const hoedown_buffer *link, const hoedown_buffer *title, const hoedown_buffer *alt,
                           const hoedown_renderer_data *data);
// Highlighted text as strong text, which notes keep.
int hoedown_evernote_highlight(hoedown_buffer *ob, const hoedown_buffer *content, const hoedown_renderer_data *data);
// One entry of the table of contents: indented by level, linked to "#toc_<n>".
void hoedown_evernote_toc_header(hoedown_buffer *ob, const hoedown_buffer *content, int level, const hoedown_renderer_data *data);

// Puts the list item, header, code block, image and highlight callbacks into an HTML renderer.
void hoedown_evernote_install(hoedown_renderer *renderer);
// Puts the entry writer into a table-of-contents renderer's header slot.
void hoedown_evernote_install_toc(hoedown_renderer *renderer);
