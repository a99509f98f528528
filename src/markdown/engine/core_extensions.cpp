/*
 * Gathers the five extension constructors into one registration step and gives their matchers a
 * way to scan a range that has no terminator of its own.
 */
#include "markdown/engine/core_extensions.h"

int ext_scan_at(ext_scanner scanner, unsigned char *data, int len, int offset) {
  if (offset >= len)
    return 0;
  // The byte at data[len] is changed and then put back, so it must be writable and unused by other
  // threads meanwhile.
  unsigned char saved = data[len];
  data[len] = 0;
  int res = scanner(data + offset);
  data[len] = saved;
  return res;
}

cmark_syntax_extension *create_tagfilter_extension() {
  // Registered so that it can be looked up; nothing in the program attaches it.
  return cmark_syntax_extension_new("tagfilter");
}

int core_extensions_registration(cmark_plugin *plugin) {
  cmark_plugin_register_syntax_extension(plugin, create_table_extension());
  cmark_plugin_register_syntax_extension(plugin, create_strikethrough_extension());
  cmark_plugin_register_syntax_extension(plugin, create_autolink_extension());
  cmark_plugin_register_syntax_extension(plugin, create_tagfilter_extension());
  cmark_plugin_register_syntax_extension(plugin, create_tasklist_extension());
  return 1;
}
