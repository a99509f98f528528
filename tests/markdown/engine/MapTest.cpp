// Reference and footnote maps: label normalisation, first definition wins, the label length limit.
#include "markdown/engine/map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the label maps directly, without a parser. Entries are added first and looked up
// afterwards, and the first lookup closes the map to further additions, so every test keeps that
// order. The lit helper wraps a string's bytes in a chunk without copying them, so the string must
// outlive the chunk.
cmark_chunk lit(const std::string &s) { return cmark_chunk{reinterpret_cast<unsigned char *>(const_cast<char *>(s.data())), bufsize_t(s.size()), 0}; }

class ReferenceMap : public ::testing::Test {
protected:
  void add(const std::string &label, const std::string &url) {
    std::string title;
    cmark_chunk l = lit(label), u = lit(url), t = lit(title);
    cmark_reference_create(map, &l, &u, &t);
  }
  std::string find(const std::string &label) {
    cmark_chunk l = lit(label);
    auto *ref = reinterpret_cast<cmark_reference *>(cmark_map_lookup(map, &l));
    return ref ? std::string(reinterpret_cast<char *>(ref->url.data), size_t(ref->url.len)) : "<none>";
  }
  void TearDown() override { cmark_map_free(map); }
  // GoogleTest builds a new fixture for each test, so every test starts with an empty map that
  // still accepts additions.
  cmark_map *map = cmark_reference_map_new(&cmark_default_mem);
};

TEST_F(ReferenceMap, NormalisesLabels) {
  add("Foo  Bar", "/1");
  add("\xE1\xBA\x9E", "/sharp");  // U+1E9E folds to "ss"
  add("a\xC2\xA0" "b", "/nbsp");
  EXPECT_EQ(find("foo bar"), "/1");
  // Case is folded, outer whitespace trimmed and each inner run reduced to one space, which gives
  // "foo bar".
  EXPECT_EQ(find(" FOO\t\nbar "), "/1");
  EXPECT_EQ(find("ss"), "/sharp");
  EXPECT_EQ(find("a b"), "<none>");  // a no-break space is not a space here
  EXPECT_EQ(find("a\xC2\xA0" "b"), "/nbsp");
}

TEST_F(ReferenceMap, FirstDefinitionWins) {
  add("x", "/first");
  // "X" folds to the same key as "x", so this is a duplicate.
  add("X", "/second");
  EXPECT_EQ(find("x"), "/first");
}

TEST_F(ReferenceMap, WhitespaceLabelsAndTheLengthLimit) {
  add("  \t", "/blank");
  // A label of whitespace normalises to nothing and adds no entry.
  EXPECT_EQ(map->size, 0u);
  std::string thousand(1000, 'a');
  std::string longer(1001, 'b');
  add(thousand, "/1000");
  add(longer, "/1001");
  EXPECT_EQ(find(thousand), "/1000");
  EXPECT_EQ(find(longer), "<none>");
  EXPECT_EQ(find(""), "<none>");
}

void addAfterLookup() {
  cmark_map *map = cmark_reference_map_new(&cmark_default_mem);
  std::string a = "a", u = "/u", t;
  cmark_chunk l = lit(a), uu = lit(u), tt = lit(t);
  cmark_reference_create(map, &l, &uu, &tt);
  cmark_map_lookup(map, &l);
  // The lookup has already sorted the map, so this addition trips the assertion; the test needs a
  // build with assertions enabled.
  cmark_reference_create(map, &l, &uu, &tt);
}

TEST(ReferenceMapDeathTest, AddingAfterTheFirstLookupIsAProgrammingError) {
  EXPECT_DEATH(addAfterLookup(), "map->sorted == NULL");
}

TEST(FootnoteMap, KeepsDefinitionsUntilFreed) {
  cmark_map *map = cmark_footnote_map_new(&cmark_default_mem);
  cmark_node *def = cmark_node_new(CMARK_NODE_FOOTNOTE_DEFINITION);
  def->as.literal = cmark_chunk_empty();
  cmark_chunk_set_cstr(&cmark_default_mem, &def->as.literal, "Note");
  cmark_footnote_create(map, def);
  // The lower-case label must find "Note", so footnote labels are folded like reference labels.
  std::string label = "note";
  cmark_chunk probe = lit(label);
  auto *fn = reinterpret_cast<cmark_footnote *>(cmark_map_lookup(map, &probe));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->node, def);
  EXPECT_EQ(fn->ix, 0u);
  cmark_map_free(map);  // frees the definition it still holds
}

}  // namespace
