#pragma once

#include <cstddef>
#include <string_view>

namespace tarvik::testing {

// An oracle for the matcher, written apart from it: whether pattern (plain characters and "?",
// no "*") agrees with the start of name. "?" takes any one character; the name may go on after.
inline bool matches_start(std::string_view name, std::string_view pattern) {
  if (pattern.size() > name.size()) {
    return false;
  }
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '?' && pattern[k] != name[k]) {
      return false;
    }
  }
  return true;
}

}  // namespace tarvik::testing
