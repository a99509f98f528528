// The extension registry: one registration per process (also from several threads at once),
// lookup by exact name, registration order and the extension node types.
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/extension.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Eight threads race to register, and one more call follows after they have joined. The list is
// compared whole and in order, so a second registration would show as repeated names and a lost
// one as a gap.
TEST(Registry, RegistersOnceEvenFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] { cmark_gfm_core_extensions_ensure_registered(); });
  for (auto &t : threads)
    t.join();
  cmark_gfm_core_extensions_ensure_registered();
  std::vector<std::string> names;
  for (cmark_llist *it = cmark_list_syntax_extensions(); it; it = it->next)
    names.push_back(static_cast<cmark_syntax_extension *>(it->data)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"table", "strikethrough", "autolink", "tagfilter", "tasklist"}));
}

TEST(Registry, LookupIsByExactName) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_syntax_extension *table = cmark_find_syntax_extension("table");
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->name, "table");
  EXPECT_EQ(cmark_find_syntax_extension("TABLE"), nullptr);
  EXPECT_EQ(cmark_find_syntax_extension("footnotes"), nullptr);
}

// Block and inline types count separately. The table takes three block numbers, 0x800C to 0x800E,
// yet strikethrough, registered after it, still gets 0x0C in the inline range.
TEST(Registry, ExtensionNodeTypesFollowRegistrationOrder) {
  cmark_gfm_core_extensions_ensure_registered();
  EXPECT_EQ(CMARK_NODE_TABLE, 0x800C);
  EXPECT_EQ(CMARK_NODE_TABLE_ROW, 0x800D);
  EXPECT_EQ(CMARK_NODE_TABLE_CELL, 0x800E);
  EXPECT_EQ(CMARK_NODE_STRIKETHROUGH, 0xC00C);
}

// Appending to null makes a new head; appending to a list returns the head it was given. The data
// pointers refer to locals, so freeing the list must release the nodes alone.
TEST(LinkedList, AppendKeepsTheHead) {
  cmark_mem *mem = &cmark_default_mem;
  int a = 1, b = 2, c = 3, d = 4;
  cmark_llist *list = cmark_llist_append(mem, nullptr, &a);
  EXPECT_EQ(list->data, &a);
  EXPECT_EQ(cmark_llist_append(mem, list, &b), list);
  cmark_llist_append(mem, list, &c);
  EXPECT_EQ(cmark_llist_append(mem, list, &d), list);
  EXPECT_EQ(list->next->next->next->data, &d);
  cmark_llist_free(mem, list);
}

// The argument is not read as "nonzero is true": 2 leaves the flag off, and 1 then turns it on.
TEST(SyntaxExtension, EmphasisFlagStoresOnlyOne) {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("probe");
  cmark_syntax_extension_set_emphasis(ext, 2);
  EXPECT_FALSE(ext->emphasis);
  cmark_syntax_extension_set_emphasis(ext, 1);
  EXPECT_TRUE(ext->emphasis);
  cmark_syntax_extension_free(&cmark_default_mem, ext);
}

// Hands over an extension before returning 0, the refusal, so there is something that could
// wrongly reach the registry.
int refusingRegistration(cmark_plugin *plugin) {
  cmark_plugin_register_syntax_extension(plugin, cmark_syntax_extension_new("refused"));
  return 0;
}

TEST(Registry, ARefusedPluginLeavesTheRegistryUnchanged) {
  cmark_gfm_core_extensions_ensure_registered();
  EXPECT_EQ(cmark_register_plugin(refusingRegistration), 0);
  EXPECT_EQ(cmark_find_syntax_extension("refused"), nullptr);
}

}  // namespace
