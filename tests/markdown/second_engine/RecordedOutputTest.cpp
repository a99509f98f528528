// The second engine's HTML of a varied corpus (the CommonMark examples one by one, the front
// end's generated families, the pathological families at small sizes) with several extension
// and renderer-flag sets, compared with digests recorded in
// tests/fixtures/markdown/second_engine/recorded-digests.txt, so that speed work keeps the
// output byte for byte. VELTO_UPDATE_GOLDEN=1 records the current output instead.
#include "SecondEngineTestSupport.h"
#include "SecondPathological.h"
#include "markdown/front/FrontCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace corpus = velto::front_corpus;

namespace {

const char kSuitePath[] = VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt";
const std::string kDigestPath = VELTO_FIXTURES_DIR "/markdown/second_engine/recorded-digests.txt";

struct Setting {
  const char *name;
  unsigned extensions;
  unsigned htmlFlags;
  bool toc;
};

const Setting kSettings[] = {
    {"plain", 0, 0, false},
    {"notes", velto::test::kAllExtensions, 0, false},
    {"notes-math", velto::test::kAllExtensions | velto::test::kMathExtensions,
     HOEDOWN_HTML_HARD_WRAP | HOEDOWN_HTML_USE_XHTML | HOEDOWN_HTML_USE_TASK_LIST | HOEDOWN_HTML_LINE_NUMBERS, false},
    {"toc", velto::test::kAllExtensions, 0, true},
};

std::string render(const Setting &setting, const std::string &markdown)
{
  if (!setting.toc)
    return velto::test::renderSecond(markdown, setting.extensions, setting.htmlFlags);
  hoedown_renderer *renderer = hoedown_html_toc_renderer_new(6);
  std::string html = velto::test::renderWith(*renderer, markdown, setting.extensions);
  hoedown_html_renderer_free(renderer);
  return html;
}

std::vector<std::pair<std::string, std::vector<std::string>>> corpusPieces()
{
  std::vector<std::pair<std::string, std::vector<std::string>>> pieces;
  pieces.push_back({"commonmark", corpus::commonMarkExamples(kSuitePath)});
  for (const corpus::Family &family : corpus::families())
    pieces.push_back({std::string("family-") + family.name, {corpus::document(family, 16 * 1024, true)}});
  pieces.push_back({"raw-html-edges", {corpus::rawHtmlEdges()}});
  for (const auto &family : velto::second_pathological::families()) {
    std::vector<std::string> texts;
    for (int n : {1, 2, 3, 7, 50, 400})
      texts.push_back(family.make(n));
    pieces.push_back({std::string("pathological-") + family.name, texts});
  }
  return pieces;
}

} // namespace

TEST(RecordedOutput, SecondEngineOutputMatchesRecordedDigests)
{
  corpus::Digests current;
  for (const auto &[piece, texts] : corpusPieces()) {
    for (const Setting &setting : kSettings) {
      uint64_t hash = corpus::digest("");
      for (const std::string &text : texts)
        hash = corpus::digest(render(setting, text) + '\0', hash);
      current[piece + "/" + setting.name] = corpus::hex(hash);
    }
  }
  if (std::getenv("VELTO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(corpus::writeDigests(kDigestPath, current));
  }
  // The CommonMark suite comes from npm at bootstrap; without it its digests are not compared.
  const bool haveSuite = !corpus::commonMarkExamples(kSuitePath).empty();
  const std::vector<std::string> differences =
      corpus::digestDifferences(current, corpus::readDigests(kDigestPath), haveSuite ? "" : "commonmark/");
  EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}
