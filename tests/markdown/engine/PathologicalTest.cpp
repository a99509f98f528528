// Hostile inputs must stay near-linear: a blow-up shows as a test stuck past CTest's timeout;
// the figures are in bench/markdown_scaling. Each case also checks the start of the output.
#include "EngineTestSupport.h"
#include "PathologicalInputs.h"

#include "markdown/engine/node.h"

#include <gtest/gtest.h>

namespace {

class Pathological : public ::testing::TestWithParam<velto::pathological::Family> {};

TEST_P(Pathological, StaysLinearAndRendersAsText) {
  const auto &family = GetParam();
  const int n = 20000;
  std::string html = velto::test::renderMarkdown(family.make(n), CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE,
                                                 {"autolink", "strikethrough", "table", "tasklist"},
                                                 CMARK_OPT_UNSAFE);
  std::string expected = family.expectPart(n);
  EXPECT_EQ(html.substr(0, expected.size()), expected) << family.name;
}

INSTANTIATE_TEST_SUITE_P(Families, Pathological, ::testing::ValuesIn(velto::pathological::families()),
                         [](const ::testing::TestParamInfo<velto::pathological::Family> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
