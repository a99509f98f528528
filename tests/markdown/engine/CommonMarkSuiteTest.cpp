// The CommonMark 0.29 examples (installed from npm at bootstrap into tests/npm), parsed with
// options 0 and no extensions, rendered with raw HTML on, compared after the CommonMark project's
// normalisation and after removing the two things this renderer always adds: the heading anchor
// and the language class of an unlabelled code block.
#include "EngineTestSupport.h"

#include "markdown/engine/node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One example of the suite. Real numbers start at 1, which leaves 0 free to mean that no suite was
// found.
struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
};

const char kSuitePath[] = VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt";

std::string untab(std::string s) {
  // The suite writes tabs as U+2192.
  const std::string arrow = "\xE2\x86\x92";
  // Copies byte by byte and swaps each three-byte arrow for one tab, so the result is never longer
  // than the input and the reserved size is enough.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, arrow.size(), arrow) == 0) {
      out.push_back('\t');
      i += arrow.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// Reads the suite line by line with three states. An opening fence starts the markdown, a line
// holding just "." switches to the HTML, and the closing fence stores the example. Fences are
// compared as whole lines, so shorter fences inside an example remain part of its text. A file
// that can't be opened gives an empty list.
std::vector<Example> loadExamples() {
  std::vector<Example> examples;
  std::ifstream in(kSuitePath);
  if (!in)
    return examples;
  const std::string fence = "```````````````````````````````` example";
  const std::string close = "````````````````````````````````";
  std::string line, section;
  int state = 0;  // 0 prose, 1 markdown, 2 html
  Example current;
  while (std::getline(in, line)) {
    if (state == 0) {
      if (line == fence) {
        state = 1;
        current = Example{};
        current.section = section;
      } else if (line.rfind("#", 0) == 0) {
        size_t k = line.find_first_not_of('#');
        // The space is required after the # signs: "## Tabs" gives k = 2 and the section "Tabs".
        if (k != std::string::npos && line[k] == ' ')
          section = line.substr(k + 1);
      }
    } else if (state == 1) {
      if (line == ".")
        state = 2;
      else
        current.markdown += line + "\n";
    } else {
      if (line == close) {
        // Numbered before the push, so example n sits at index n - 1, which the test below relies
        // on.
        current.number = int(examples.size()) + 1;
        current.markdown = untab(current.markdown);
        current.html = untab(current.html);
        examples.push_back(current);
        state = 0;
      } else {
        current.html += line + "\n";
      }
    }
  }
  return examples;
}

// Loaded on the first call and kept until exit, so references into the list stay valid while tests
// run.
const std::vector<Example> &examples() {
  static const std::vector<Example> all = loadExamples();
  return all;
}

std::vector<int> exampleNumbers() {
  std::vector<int> numbers;
  for (const Example &e : examples())
    numbers.push_back(e.number);
  if (numbers.empty())
    numbers.push_back(0);  // reported as a failure: the suite is missing
  return numbers;
}

// Cuts out each heading anchor and each plain_text class. Neither loop moves its position after an
// erase, because the following text has slid into that place.
std::string withoutOwnAdditions(std::string html) {
  const std::string anchorStart = "<a id=\"";
  const std::string anchorEnd = "\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon octicon-link\"></span></a>";
  size_t at = 0;
  while ((at = html.find(anchorStart, at)) != std::string::npos) {
    size_t end = html.find(anchorEnd, at);
    size_t quote = html.find('"', at + anchorStart.size());
    // The quote closing the id must be the one that begins anchorEnd. Otherwise this is some other
    // link with an id, perhaps raw HTML in the example, and erasing up to a later anchor would
    // take real content with it.
    if (end == std::string::npos || quote != end) {
      at += anchorStart.size();
      continue;
    }
    html.erase(at, end + anchorEnd.size() - at);
  }
  const std::string plain = " class=\"language-plain_text\"";
  size_t pos = 0;
  while ((pos = html.find(plain, pos)) != std::string::npos)
    html.erase(pos, plain.size());
  return html;
}

class CommonMarkExample : public ::testing::TestWithParam<int> {};

TEST_P(CommonMarkExample, RendersAsSpecified) {
  int number = GetParam();
  // Must stop the test here: with 0, number - 1 would become a huge index.
  ASSERT_NE(number, 0) << "CommonMark suite not found at " << kSuitePath << " (run scripts/bootstrap)";
  const Example &example = examples()[size_t(number - 1)];
  std::string actual = withoutOwnAdditions(velto::test::renderMarkdown(example.markdown, 0, {}, CMARK_OPT_UNSAFE));
  EXPECT_EQ(velto::test::normalizeHtml(actual), velto::test::normalizeHtml(example.html))
      << "section: " << example.section << "\nmarkdown:\n" << example.markdown << "raw output:\n" << actual;
}

// Guards the loader as well: examples it skipped would otherwise just not be run.
TEST(CommonMarkSuite, HasAllExamplesOf029) { EXPECT_EQ(examples().size(), 649u); }

// Test names carry the suite's own number, such as Example007, instead of a zero-based index.
INSTANTIATE_TEST_SUITE_P(Spec029, CommonMarkExample, ::testing::ValuesIn(exampleNumbers()),
                         [](const ::testing::TestParamInfo<int> &info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Example%03d", info.param);
                           return std::string(name);
                         });

}  // namespace
