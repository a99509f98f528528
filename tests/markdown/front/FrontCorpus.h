// Generated documents for the front end: one family per kind of content that the passes over
// the source and the rendered HTML look at (raw-HTML addresses, headings and the contents,
// links, dollar math and code spans, tables, code blocks, footnotes), each opening with raw HTML
// so that the raw-HTML pass runs. Shared by the output tests (which compare the HTML with
// recorded digests) and bench/markdown_scaling (which times n against 2n).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velto::front_corpus {

struct Family {
  const char *name;
  // The i-th repeated unit of the family's document.
  std::string (*unit)(int i);
};

inline std::string num(int i) { return std::to_string(i); }

// A mixed unit: raw HTML in its many spellings beside Markdown links, images, math and code.
inline std::string mixedUnit(int i) {
  const std::string n = num(i);
  switch (i % 12) {
  case 0: return "## Section " + n + " *title*\n\nText with [a link](docs/" + n + ".md) and ![pic](img/" + n + ".png \"t\").\n\n";
  case 1: return "<img src=\"img/raw" + n + ".png\" alt=x> and <IMG SRC='Caps" + n + ".jpg'> and <a href=\"http://e.com/" + n + "\">web</a>\n\n";
  case 2: return "<a title=\"t\" href='page" + n + ".html'>x</a> <a name=\"n" + n + "\">no address</a> <a href=\"\">empty</a>\n\n";
  case 3: return "<video controls src=\"v" + n + ".mp4\"><source src='s" + n + ".webm'></video><audio src=\"data:image/x\"></audio>\n\n";
  case 4: return "Math $x_" + n + "^2$ and `code " + n + "` and $$y_" + n + "$$ and \\$5 and `$not math$`.\n\n";
  case 5: return "$$\n\\sum_{k=0}^{" + n + "} k\n$$\n\n";
  case 6: return "| a | b |\n|:--|--:|\n| <img src=\"cell" + n + ".png\"> | $z_" + n + "$ |\n| ~~s~~ | [l](x" + n + ") |\n\n";
  case 7: return "```js\nconst a" + n + " = '<img src=\"code.png\">' + `$x$`;\n```\n\n";
  case 8: return "Footnote[^f" + n + "] here.\n\n[^f" + n + "]: The note " + n + " with <a href=\"note" + n + "\">raw</a>.\n\n";
  case 9: return "- [ ] task " + n + " www.example.com/" + n + "\n- [x] done ~~old~~\n  1. nested <span data-href=\"d" + n + "\">s</span>\n\n";
  case 10: return "> quote " + n + " <a  href=\"two-spaces\">a</a> <A HREF=\"upper" + n + "\">b</A> <img\nsrc=\"newline.png\">\n\n";
  default: return "Plain paragraph " + n + " with **strong**, _em_, <br/> and &amp; entities &copy;.\n\n";
  }
}

inline const std::vector<Family> &families() {
  static const std::vector<Family> all = {
      {"images", [](int i) { return "![a](img/" + num(i) + ".png)\n\n"; }},
      {"headings", [](int i) { return "## Heading " + num(i) + "\n\nA paragraph under heading " + num(i) + ".\n\n"; }},
      {"links", [](int i) { return "A paragraph with [a link](page/" + num(i) + ".html) in it.\n\n"; }},
      {"math_code", [](int i) { return "Inline $x_" + num(i) + "$ and a `code " + num(i) + "` span.\n\n"; }},
      {"plain", [](int i) { return "A plain paragraph of text, number " + num(i) + ".\n\n"; }},
      {"tables", [](int i) {
         return "| name | value |\n|:-----|------:|\n| row " + num(i) + " | [v](t/" + num(i) + ") |\n| two | ![i](t" + num(i) + ".png) |\n\n";
       }},
      {"code_blocks", [](int i) { return "```c\nint f" + num(i) + "(void) { return <img src=\"x\">; }\n```\n\n"; }},
      {"footnotes", [](int i) { return "Text[^n" + num(i) + "] more.\n\n[^n" + num(i) + "]: Note " + num(i) + ".\n\n"; }},
      {"mix", mixedUnit},
  };
  return all;
}

// The family's document of at least `bytes` bytes: raw HTML first, then the units.
inline std::string document(const Family &family, size_t bytes, bool withToc = false) {
  std::string out = withToc ? "<br>\n\n[TOC]\n\n" : "<br>\n\n";
  for (int i = 0; out.size() < bytes; ++i)
    out += family.unit(i);
  return out;
}

// Raw HTML that stresses the address pass: tags without their attribute, attributes found only
// in later tags, unclosed quotes, kept prefixes, upper case and odd spacing.
inline std::string rawHtmlEdges() {
  return "<br>\n\n"
         "<div><a class=x>no href</a> then <img src=\"later.png\"></div>\n\n"
         "<p><a href='single' title=\"d\"> <a title='s' href=\"double\"></p>\n\n"
         "<img alt='x' src=\"https://kept.example/a.png\"> <img src='localfile://already'>"
         " <img src=\"data:image/png;base64,AAA\"> <img src=\"HTTP://upper.example/\">\n\n"
         "<source srcset=\"a\" src=\"\"> <audio src='unclosed>\n\n"
         "<div data-src=\"not-a-tag\"> <Img Src=\"Mixed.png\"> <VIDEO SRC='v.mp4'> <img \u017Frc=\"folded\">"
         " <A \u212A HREF=\"kelvin\"> <SOURCE\tsrc=x src='tab'>\n\n"
         "<a href=\"two\"><img src=\"nested.png\"></a> <a href=\"dup\"><a href=\"dup2\">\n\n"
         "text ſrc=\"long-s\" <img ſrc=\"folded.png\"> <a hreF=\"é/ü.png\">\n\n"
         "<pre><code><img src=\"in-code.png\"></code></pre>\n\n"
         "[TOC]\n\n# One\n\n## Two <a href=\"h\">x</a>\n\n### Three\n\n[toc]\n\n"
         "<a href=\"unterminated\n\n";
}

// The Markdown of every example in the CommonMark suite file at `path` (tabs, written there as
// U+2192, restored); empty when the file is missing.
inline std::vector<std::string> commonMarkExamples(const std::string &path) {
  std::vector<std::string> examples;
  std::ifstream in(path);
  std::string line, current;
  int state = 0;  // 0 prose, 1 markdown, 2 html
  while (std::getline(in, line)) {
    if (state == 0 && line == "```````````````````````````````` example") {
      state = 1;
      current.clear();
    } else if (state == 1 && line == ".") {
      state = 2;
      examples.push_back(current);
    } else if (state == 1) {
      for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 3, "\xE2\x86\x92") == 0) {
          current.push_back('\t');
          i += 3;
        } else {
          current.push_back(line[i++]);
        }
      }
      current.push_back('\n');
    } else if (state == 2 && line == "````````````````````````````````") {
      state = 0;
    }
  }
  return examples;
}

// FNV-1a: a digest of rendered output for the recorded-output checks.
inline uint64_t digest(const std::string &bytes, uint64_t hash = 1469598103934665603ull) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

inline std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Recorded digests: one "key digest" line each, keys without blanks.
using Digests = std::map<std::string, std::string>;

inline Digests readDigests(const std::string &path) {
  Digests digests;
  std::ifstream in(path);
  std::string key, value;
  while (in >> key >> value)
    digests[key] = value;
  return digests;
}

inline bool writeDigests(const std::string &path, const Digests &digests) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto &[key, value] : digests)
    out << key << ' ' << value << '\n';
  return bool(out);
}

// What differs between current and recorded digests, one line each; keys starting with
// `skippedPrefix` (when not empty) are left out.
inline std::vector<std::string> digestDifferences(const Digests &current, const Digests &recorded,
                                                  const std::string &skippedPrefix = std::string()) {
  std::vector<std::string> differences;
  if (recorded.empty())
    differences.push_back("no digests are recorded");
  for (const auto &[key, value] : current) {
    if (!skippedPrefix.empty() && key.rfind(skippedPrefix, 0) == 0)
      continue;
    const auto found = recorded.find(key);
    if (found == recorded.end())
      differences.push_back(key + " is not recorded");
    else if (found->second != value)
      differences.push_back(key + " differs from the recorded output");
  }
  return differences;
}

}  // namespace velto::front_corpus
