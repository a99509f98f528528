// The five core syntax extensions and their one registration operation.
#pragma once

#include "markdown/engine/extension.h"

cmark_syntax_extension *create_table_extension();
cmark_syntax_extension *create_strikethrough_extension();
cmark_syntax_extension *create_autolink_extension();
cmark_syntax_extension *create_tagfilter_extension();
cmark_syntax_extension *create_tasklist_extension();

// Registers table, strikethrough, autolink, tagfilter and tasklist in that order; returns 1.
int core_extensions_registration(cmark_plugin *plugin);

// Scanner helper shared by the table and task-list extensions: runs a matcher over bytes
// [offset, len) of a range whose following byte is made 0 for the call.
typedef int (*ext_scanner)(const unsigned char *p);
int ext_scan_at(ext_scanner scanner, unsigned char *data, int len, int offset);
