#include "recovery/filter_table.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pattern_start.h"

namespace tarvik {
namespace {

using testing::matches_start;

struct MatchCase {
  std::string_view name;
  std::string_view pattern;
  bool matches;
};

void expect_cases(std::span<const MatchCase> cases) {
  for (const auto& [name, pattern, matches] : cases) {
    EXPECT_EQ(match_pattern(name, pattern), matches)
        << "name \"" << name << "\" pattern \"" << pattern << "\"";
  }
}

TEST(MatchPattern, EdgeCases) {
  const MatchCase cases[] = {
      // Empty strings never match.
      {"", "*", false},
      {"A", "", false},
      {"", "", false},
      // "*" takes every non-empty name; "*.*" exactly the names with a dot.
      {"A", "*", true},
      {"NOTES.TXT", "*", true},
      {"NOTES.TXT", "*.*", true},
      {"README", "*.*", false},
      {".", "*.*", true},
      // A pattern without wildcards matches anywhere in the name.
      {"A.TXT", "TXT", true},
      {"TXTFILE", "TXT", true},
      {"MYREPORT.TXT", "REPORT", true},
      {"REPORT", "REPORT", true},
      {"NOTES.DOC", "TXT", false},
      // "?" without "*" tests only the start of the name.
      {"ABCD", "A?C", true},
      {"ABC", "A?C", true},
      {"XABC", "A?C", false},
      {"ABD", "A?C", false},
      // Longer than the name and without "*": never.
      {"REPOR", "REPORT", false},
      {"AB", "A?C", false},
      {"AB", "AB?", false},
      // The usual extension filter.
      {"NOTES.TXT", "*.TXT", true},
      {"NOTES.DOC", "*.TXT", false},
      {".TXT", "*.TXT", true},
      // match_pattern itself is case-sensitive; passes_filters upper-cases.
      {"notes.txt", "*.TXT", false},
  };
  expect_cases(cases);
}

TEST(MatchPattern, WalkAfterAStar) {
  const MatchCase cases[] = {
      // Before the first "*" each "?" needs a name character.
      {"A", "?*", true},
      {"A", "??*", false},
      // A closing "*" accepts whatever is left, but the start must still agree.
      {"ABC", "A*", true},
      {"BAC", "A*", false},
      // "*" and "?" behind a "*" are absorbed: "*?X" only checks the last character.
      {"A", "*?", true},
      {"A", "*?*?", true},
      {"X", "*?X", true},
      // A single plain character closing the pattern is compared with the last name character.
      {"ABX", "*X", true},
      {"XAB", "*X", false},
      // The star steps one position, the look-up starts one before it: "*AB" matches "AB".
      {"AB", "*AB", true},
      // The run is compared with the end of the name.
      {"NOTES.TXTX", "*.TXT", false},
      {"AXBC", "A*BC", true},
      {"AXXBC", "A*BC", true},
      // A mismatch looks the run up from one position back: "B" is found at 1, then "BC" ends
      // the name.
      {"ABC", "A*BC", true},
      // An occurrence of the run that uses up the name fails while pattern is left, even a
      // closing "*".
      {"XYB", "*B*", false},
      {"XYBZ", "*B*", true},
      {"XB", "*B*", true},
      {"XABABD", "*ABD*", false},
      {"XABABDZ", "*ABD*", true},
      // The run is not in the name at all.
      {"XAC", "*AB*", false},
      // The name ends behind a matching run character with two pattern characters to come.
      {"XA", "*A*A", false},
      // A closing "**" counts as one "*", so only one pattern character is left behind "B".
      {"XAB", "*AB**", true},
      {"XAB", "*AB*", true},
      // A closing "?" accepts any last character but still needs one.
      {"XAY", "*A?", true},
      {"XA", "*A?", false},
      // A "?" inside a run takes one name character and stays out of the run.
      {"XAC", "*A?C", true},
      {"XABC", "*A?C", false},
      // A pattern character behind a "*" with the name used up fails.
      {"AB", "AB*CD", false},
      {"ABXCD", "AB*CD", true},
  };
  expect_cases(cases);
}

std::vector<std::string> all_strings(std::string_view alphabet, std::size_t max_length) {
  std::vector<std::string> strings = {""};
  for (std::size_t begin = 0; begin < strings.size(); ++begin) {
    if (strings[begin].size() == max_length) {
      continue;
    }
    for (const char c : alphabet) {
      strings.push_back(strings[begin] + c);
    }
  }
  return strings;
}

// Every short pattern against every short name: nothing is read outside either string (the
// sanitizer build checks that) and the results that follow directly from the rules hold.
TEST(MatchPattern, ExhaustiveSmallAlphabetKeepsInvariants) {
  const std::vector<std::string> strings = all_strings("AB.*?", 5);
  ASSERT_EQ(strings.size(), 3906u);

  int failures = 0;
  const auto check = [&failures](bool holds, const char* invariant, std::string_view name,
                                 std::string_view pattern) {
    if (!holds && ++failures <= 10) {
      ADD_FAILURE() << invariant << ": name \"" << name << "\" pattern \"" << pattern << "\"";
    }
  };

  for (const std::string& pattern : strings) {
    const std::size_t first_star = pattern.find('*');
    const bool has_star = first_star != std::string::npos;
    const bool has_any = pattern.find('?') != std::string::npos;
    const std::string_view head = std::string_view(pattern).substr(0, first_star);
    const bool only_stars_behind =
        has_star && pattern.find_first_not_of('*', first_star) == std::string::npos;
    const bool only_wildcards = pattern.find_first_not_of("*?") == std::string::npos;
    const bool ends_plain = !pattern.empty() && pattern.back() != '*' && pattern.back() != '?';
    const bool star_then_one_plain = pattern.size() >= 2 && pattern.front() == '*' && ends_plain &&
                                     pattern.find_first_not_of("*?") == pattern.size() - 1;

    for (const std::string& name : strings) {
      const bool result = match_pattern(name, pattern);
      if (name.empty() || pattern.empty()) {
        check(!result, "empty never matches", name, pattern);
        continue;
      }
      if (!has_star && !has_any) {
        check(result == (name.find(pattern) != std::string::npos), "plain word is a substring",
              name, pattern);
      } else if (!has_star) {
        check(result == matches_start(name, pattern), "\"?\" alone tests the start", name, pattern);
      } else if (only_stars_behind) {
        check(result == matches_start(name, head), "closing \"*\" accepts the rest", name, pattern);
      } else if (only_wildcards) {
        // Only the "?" before the first "*" need characters.
        check(result == (name.size() >= head.size()), "wildcards only", name, pattern);
      } else if (star_then_one_plain) {
        check(result == (name.back() == pattern.back()), "\"*\" and one closing character", name,
              pattern);
      } else if (pattern == "*.*") {
        check(result == (name.find('.') != std::string::npos), "\"*.*\" needs a dot", name,
              pattern);
      }
      if (has_star && result) {
        check(matches_start(name, head), "the part before \"*\" starts the name", name, pattern);
        if (ends_plain) {
          check(name.back() == pattern.back(), "a closing plain character ends the name", name,
                pattern);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FilterTable, HoldsNinetyNinePatterns) {
  FilterTable table;
  for (std::size_t i = 0; i < kMaxFilters; ++i) {
    ASSERT_TRUE(table.add("*." + std::to_string(i))) << i;
  }
  EXPECT_EQ(table.filter_count(), 99u);
  EXPECT_TRUE(table.full());
  EXPECT_FALSE(table.add("*.TXT"));
  EXPECT_EQ(table.filter_count(), 99u);
  EXPECT_EQ(table.patterns().back(), "*.98");

  table.clear();
  EXPECT_EQ(table.filter_count(), 0u);
  EXPECT_TRUE(table.add("*.TXT"));
}

TEST(FilterTable, RefusesPatternsLongerThanNineteenCharacters) {
  FilterTable table;
  EXPECT_FALSE(table.add(std::string(20, 'A')));
  EXPECT_EQ(table.filter_count(), 0u);
  EXPECT_TRUE(table.add(std::string(19, 'A')));
  EXPECT_TRUE(table.add(""));
  ASSERT_EQ(table.filter_count(), 2u);
  EXPECT_EQ(table.patterns()[0], std::string(19, 'A'));
}

TEST(FilterTable, RemoveMovesLaterPatternsUp) {
  FilterTable table;
  for (const char* pattern : {"*.A", "*.B", "*.C"}) {
    ASSERT_TRUE(table.add(pattern));
  }
  EXPECT_FALSE(table.remove(3));
  EXPECT_TRUE(table.remove(1));
  ASSERT_EQ(table.filter_count(), 2u);
  EXPECT_EQ(table.patterns()[0], "*.A");
  EXPECT_EQ(table.patterns()[1], "*.C");
}

TEST(PassesFilters, EmptyTablePassesEveryName) {
  FilterTable table;
  for (const char* name : {"", "notes.txt", "*", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_TRUE(passes_filters(table, name)) << name;
  }
  ASSERT_TRUE(table.add("*.TXT"));
  EXPECT_FALSE(passes_filters(table, "notes.doc"));
  table.clear();
  EXPECT_TRUE(passes_filters(table, "notes.doc"));
}

TEST(PassesFilters, AnyPatternInSlotOrderLetsTheNamePassIgnoringCase) {
  FilterTable table;
  ASSERT_TRUE(table.add(""));  // never matches, the later slots still count
  ASSERT_TRUE(table.add("*.doc"));
  ASSERT_TRUE(table.add("Report"));
  ASSERT_TRUE(table.add("*.TXT"));
  const std::pair<const char*, bool> cases[] = {
      {"notes.TXT", true},    {"NOTES.txt", true},  {"letter.Doc", true},
      {"MyReport.pdf", true}, {"notes.pdf", false}, {"", false},
      {"txt", false},         {"REPORT.TXT", true}, {"a.txt.bak", false},
  };
  for (const auto& [name, passes] : cases) {
    EXPECT_EQ(passes_filters(table, name), passes) << name;
  }
}

TEST(PassesFilters, TheLastOfNinetyNineSlotsIsTried) {
  FilterTable table;
  for (std::size_t i = 0; i + 1 < kMaxFilters; ++i) {
    ASSERT_TRUE(table.add("*.X" + std::to_string(i)));
  }
  EXPECT_FALSE(passes_filters(table, "notes.txt"));
  ASSERT_TRUE(table.add("*.txt"));
  EXPECT_TRUE(passes_filters(table, "NOTES.TXT"));
}

TEST(ToUpperAscii, ChangesOnlyAsciiLetters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"notes.txt", "NOTES.TXT"},
      {"MiXeD-09_", "MIXED-09_"},
      {"`az{", "`AZ{"},                            // the bytes around a..z stay
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},  // UTF-8 bytes are kept
      {"", ""},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& [text, upper] : cases) {
    EXPECT_EQ(to_upper_ascii(text), upper) << text;
  }
}

}  // namespace
}  // namespace tarvik
