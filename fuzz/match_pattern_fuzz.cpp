// The file-name matcher on any name and pattern: the input is NAME, a NUL byte, PATTERN. The
// matcher's walk for wildcards is deliberately its own, so only the rules that hold for every
// pattern are checked: empty strings never match, "*" matches every name, a plain word matches
// anywhere, a pattern without "*" tests the start of the name only, and the filter table gives
// the same answer on upper-cased strings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "recovery/filter_table.h"
#include "support/pattern_start.h"

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view name = input.substr(0, split);
  const std::string_view pattern =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const bool matched = match_pattern(name, pattern);
  if (name.empty() || pattern.empty()) {
    FUZZ_REQUIRE(!matched);
    return 0;
  }
  const bool any_run = pattern.find('*') != std::string_view::npos;
  const bool any_one = pattern.find('?') != std::string_view::npos;
  if (pattern == "*") {
    FUZZ_REQUIRE(matched);
  } else if (pattern == "*.*") {
    FUZZ_REQUIRE(matched == (name.find('.') != std::string_view::npos));
  } else if (!any_run && !any_one) {
    FUZZ_REQUIRE(matched == (name.find(pattern) != std::string_view::npos));
  } else if (!any_run) {
    FUZZ_REQUIRE(matched == testing::matches_start(name, pattern));
  } else if (pattern.find('*') == pattern.size() - 1) {
    // One "*", at the end: the part before it tests the start of the name.
    FUZZ_REQUIRE(matched == testing::matches_start(name, pattern.substr(0, pattern.size() - 1)));
  }
  // A closing run of "*" counts as one ("*.*" has a rule of its own, which "*.**" does not get).
  if (pattern.back() == '*' && pattern != "*.*") {
    const std::string longer = std::string(pattern) + "*";
    FUZZ_REQUIRE(match_pattern(name, longer) == matched);
  }

  if (pattern.size() <= kMaxFilterLength) {
    FilterTable table;
    FUZZ_REQUIRE(table.add(pattern));
    FUZZ_REQUIRE(passes_filters(table, name) ==
                 match_pattern(to_upper_ascii(name), to_upper_ascii(pattern)));
    // An empty pattern before it takes a slot and changes nothing.
    FilterTable padded;
    FUZZ_REQUIRE(padded.add("") && padded.add(pattern));
    FUZZ_REQUIRE(passes_filters(padded, name) == passes_filters(table, name));
  }
  return 0;
}
