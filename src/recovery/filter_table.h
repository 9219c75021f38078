#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The table has 100 slots of 20 bytes (a zero-terminated pattern each), but only 99 are ever
// filled: the last slot stays free.
inline constexpr std::size_t kFilterSlots = 100;
inline constexpr std::size_t kMaxFilters = kFilterSlots - 1;
inline constexpr std::size_t kMaxFilterLength = 19;

// The name patterns that decide which files the file list shows and the recovery writes, in slot
// order. An empty table filters nothing.
class FilterTable {
 public:
  // Appends a pattern; false (and nothing changes) when the table is full or the pattern is longer
  // than kMaxFilterLength. A longer pattern is refused rather than cut, because a cut pattern
  // would quietly select other files than the user typed. An empty pattern is accepted; it never
  // matches a name, so it only takes a slot.
  bool add(std::string_view pattern);
  // Removes the pattern at index, the later ones moving up a slot; false when there is none.
  bool remove(std::size_t index);
  void clear() { patterns_.clear(); }

  std::size_t filter_count() const { return patterns_.size(); }
  bool full() const { return patterns_.size() >= kMaxFilters; }
  std::span<const std::string> patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// Upper-cases the ASCII letters a-z; every other byte, UTF-8 sequences included, is kept.
std::string to_upper_ascii(std::string_view text);
// The same, in place.
void upper_case_ascii(std::string& text);

// True when name matches pattern ("*" any run, "?" any one character, a plain word anywhere in the
// name). Bytes are compared as given: callers that want case-insensitive matching upper-case both
// strings first.
bool match_pattern(std::string_view name, std::string_view pattern);

// True when the table is empty or the name, upper-cased, matches one of its patterns, upper-cased
// too; the patterns are tried in slot order and the first match decides.
bool passes_filters(const FilterTable& table, std::string_view name);

}  // namespace tarvik
