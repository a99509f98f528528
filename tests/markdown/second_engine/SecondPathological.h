// Inputs that make a naive span parser search far ahead again and again: openers that never
// close, deep nesting, long runs. Shared by the recorded-output test (small sizes) and
// bench/markdown_scaling (which times n against 2n).
#pragma once

#include "markdown/engine/PathologicalInputs.h"

#include <string>
#include <vector>

namespace velto::second_pathological {

using velto::pathological::repeat;

struct Family {
  const char *name;
  std::string (*make)(int n);
};

inline const std::vector<Family> &families() {
  static const std::vector<Family> all = {
      {"unclosed_star", [](int n) { return repeat("*a ", n) + "\n"; }},
      {"unclosed_double_star", [](int n) { return repeat("**a ", n) + "\n"; }},
      {"unclosed_underscore", [](int n) { return repeat("_a ", n) + "\n"; }},
      {"unclosed_tilde_eq_caret", [](int n) { return repeat("~~a ==b ^c ", n) + "\n"; }},
      {"unclosed_bracket", [](int n) { return repeat("[a ", n) + "\n"; }},
      {"unclosed_link_paren", [](int n) { return repeat("[a](b ", n) + "\n"; }},
      {"unclosed_backtick", [](int n) { return repeat("`a ", n) + "\n"; }},
      {"unclosed_angle", [](int n) { return repeat("<a ", n) + "\n"; }},
      {"unclosed_dollar", [](int n) { return repeat("$a ", n) + "\n"; }},
      {"nested_brackets", [](int n) { return repeat("[", n) + "a" + repeat("]", n) + "\n"; }},
      {"nested_quotes", [](int n) { return "[a](b " + repeat("\"(", n) + "\n"; }},
      {"long_emphasis_runs", [](int n) { return repeat("a*", n) + repeat("**b", n) + "\n"; }},
      {"mixed_openers", [](int n) { return repeat("*_[`<a ", n) + "\n"; }},
  };
  return all;
}

}  // namespace velto::second_pathological
