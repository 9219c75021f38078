#include "recovery/filter_table.h"

namespace tarvik {

namespace {

constexpr char kAnyRun = '*';
constexpr char kAnyOne = '?';

bool is_wildcard(char c) {
  return c == kAnyRun || c == kAnyOne;
}

// True when the run equals the end of the name over the run's length; a "?" closing the run
// accepts any last name character.
bool run_ends_name(std::string_view name, std::string_view run) {
  if (run.size() > name.size()) {
    return false;
  }
  const std::size_t base = name.size() - run.size();
  for (std::size_t k = 0; k < run.size(); ++k) {
    const bool closing_any = run[k] == kAnyOne && k + 1 == run.size();
    if (!closing_any && run[k] != name[base + k]) {
      return false;
    }
  }
  return true;
}

// The walk for patterns holding "*" or "?". It is deliberately not a general wildcard matcher:
// after a "*" it keeps one position in the name and, on a mismatch, looks the collected run up
// again. The odd results this gives for some patterns are intended, not to be "fixed".
//
// Two situations the walk does not settle by itself are decided here:
// - A "?" inside a run after a "*" (not directly behind the "*", not the last pattern character)
//   takes the name character at the current position and is not added to the run, so the run
//   stays plain text for the look-up. The closing comparison then ignores it, e.g. "*A?C" matches
//   "XAC" but not "XABC".
// - A pattern character after a "*" that needs a name character when the name is used up (the
//   "*" steps one past the end, or a "?" finds nothing left) fails the match. Treating the missing
//   character as a difference would end the same way: the run can then only be found ending at the
//   last name character, or not at all.
bool match_wildcards(std::string_view name, std::string_view pattern) {
  // A closing run of "*" counts as one, so "AB**" and "AB*" need the same number of characters
  // left when the name ends early.
  while (pattern.size() >= 2 && pattern[pattern.size() - 1] == kAnyRun &&
         pattern[pattern.size() - 2] == kAnyRun) {
    pattern.remove_suffix(1);
  }

  std::size_t i = 0;
  std::size_t pos = 0;
  while (i < pattern.size() && pattern[i] != kAnyRun) {
    if (pos >= name.size()) {
      return false;
    }
    if (pattern[i] != kAnyOne && pattern[i] != name[pos]) {
      return false;
    }
    ++i;
    ++pos;
  }
  if (i == pattern.size()) {
    return true;  // no "*": only the start of the name is tested
  }

  const std::size_t last = pattern.size() - 1;
  std::string run;
  while (true) {
    const char c = pattern[i];
    if (c == kAnyRun) {
      run.clear();
      std::size_t next = i + 1;
      while (next < pattern.size() && is_wildcard(pattern[next])) {
        ++next;  // "*" and "?" right behind a "*" are part of it and match nothing
      }
      if (next == pattern.size()) {
        return true;
      }
      if (next == last) {
        return name.back() == pattern[next];
      }
      ++pos;
      i = next;
      continue;
    }
    if (i == last) {
      run.push_back(c);
      return run_ends_name(name, run);
    }

    const std::size_t behind = last - i;  // pattern characters still to come after this one
    if (pos >= name.size()) {
      return false;
    }
    if (c == kAnyOne) {
      ++pos;
      if (pos == name.size() && behind >= 2) {
        return false;
      }
      ++i;
      continue;
    }
    run.push_back(c);
    if (c == name[pos]) {
      ++pos;
      if (pos == name.size() && behind >= 2) {
        return false;
      }
    } else {
      const std::size_t from = pos == 0 ? 0 : pos - 1;
      const std::size_t at = name.find(run, from);
      if (at == std::string_view::npos) {
        return false;
      }
      // Pattern characters always remain here, so an occurrence that uses up the name fails.
      if (at + run.size() == name.size()) {
        return false;
      }
      pos = at + run.size();
    }
    ++i;
  }
}

}  // namespace

bool FilterTable::add(std::string_view pattern) {
  if (full() || pattern.size() > kMaxFilterLength) {
    return false;
  }
  patterns_.emplace_back(pattern);
  return true;
}

bool FilterTable::remove(std::size_t index) {
  if (index >= patterns_.size()) {
    return false;
  }
  patterns_.erase(patterns_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void upper_case_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  upper_case_ascii(upper);
  return upper;
}

bool match_pattern(std::string_view name, std::string_view pattern) {
  if (name.empty() || pattern.empty()) {
    return false;
  }
  const bool has_any_run = pattern.find(kAnyRun) != std::string_view::npos;
  if (!has_any_run && pattern.size() > name.size()) {
    return false;
  }
  if (pattern == "*") {
    return true;
  }
  if (pattern == "*.*") {
    return name.find('.') != std::string_view::npos;
  }
  if (!has_any_run && pattern.find(kAnyOne) == std::string_view::npos) {
    return name.find(pattern) != std::string_view::npos;  // a plain word matches anywhere
  }
  return match_wildcards(name, pattern);
}

bool passes_filters(const FilterTable& table, std::string_view name) {
  if (table.filter_count() == 0) {
    return true;
  }
  const std::string upper_name = to_upper_ascii(name);
  for (const std::string& pattern : table.patterns()) {
    if (match_pattern(upper_name, to_upper_ascii(pattern))) {
      return true;
    }
  }
  return false;
}

}  // namespace tarvik
