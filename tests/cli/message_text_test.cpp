/*
 * Tests the text helpers for messages and paths. trim_message_text strips blanks and line breaks
 * around each line. display_text escapes bytes that are not UTF-8. table_text quotes a cell only
 * when needed. shell_quoted writes a path the way GNU ls's shell-escape style shows it, and
 * parse_shell_quoted reads that form, and what a person types, back to bytes. GNU ls and bash, run
 * as outside commands, are the references; the ls comparison skips itself when ls in a C.UTF-8
 * locale cannot be run.
 */
#include "cli/message_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"

namespace tarvik::cli {
namespace {

// Each line loses blanks and carriage returns at both ends while inner runs of spaces stay, so
// "Found  !! \r\n" keeps its double space and ends in a bare newline. Input of blanks only comes
// out empty.
TEST(MessageText, TrimsBlanksAndLineBreaksAroundEachLine) {
  EXPECT_EQ(trim_message_text(
                "No Linux Partition Found  !! \r\nSelect Search Partition and than Click Next."),
            "No Linux Partition Found  !!\nSelect Search Partition and than Click Next.");
  EXPECT_EQ(trim_message_text("\r\n      Superblock is corrupted  \r\n"),
            "Superblock is corrupted");
  EXPECT_EQ(trim_message_text("plain"), "plain");
  EXPECT_EQ(trim_message_text("  \r\n "), "");
}

TEST(MessageText, EscapesBytesThatAreNotUtf8) {
  // Whole UTF-8 sequences pass through unchanged. Each byte of a broken, cut, overlong or
  // surrogate sequence becomes four characters, a backslash, x and two upper-case hex digits. A
  // NUL byte is kept as it is; its case uses the length constructor because the literal's NUL
  // would otherwise end the string.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"bad\xFF", "bad\\xFF"},
      {"cut\xC3", "cut\\xC3"},
      {"\xC0\xAF", "\\xC0\\xAF"},           // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // surrogate
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
  };
  for (const auto& [raw, shown] : cases) {
    EXPECT_EQ(display_text(raw), shown);
  }
}

// Names that hold every kind of byte quoting treats apart: shell characters, quotes, control
// bytes, characters that are not printable, bytes that are not UTF-8.
const std::vector<std::string> kNames = {
    "plain.txt",
    "a b",
    "it's",
    "a\nb",
    "a\x1Bx",
    "\nlead",
    "trail\n",
    "a\n\nb",
    "a\ab",
    "a\x7F"
    "b",
    "a\\b",
    "a'b c",
    "a\"b",
    "$x",
    "a\xFF"
    "b",
    "caf\xC3\xA9",
    "c1\xC2\x85x",
    "#h",
    "a#",
    "~t",
    "a~",
    "{",
    "}",
    "{a}",
    "a=b",
    "=",
    "-x",
    "a?",
    "a*",
    "a!",
    "a:b",
    "a@b",
    "a%b",
    "a+b,",
    "a]b",
    "a[b",
    "a^b",
    "a`b",
    "a|b",
    "a&b",
    "a;b",
    "a<b",
    "a>b",
    "a(b",
    "a)b",
    "a\tb",
    "a\rb",
    "a\x01"
    "b",
    "'",
    "''",
    "\"it's\"",
    "a\vb",
    "a\bb",
    "a\fb",
    "it's $",
    "x\xE2\x80\xA8y",
    "\xEF\xBB\xBF"
    "bom",
    "a\xC3",
    "\xE2\x80\xAE"
    "evil",
    "it's@",
    "it's#",
    "#it's",
    "it's~",
    "it's\xC3\xA9",
    "{'",
    "it's\\",
    "\xE2\x80x",
    "\xC3\xA9\xFF",
    "\xED\xA0\x80",
    "\xC0\xAF",
    "\xF4\x90\x80\x80",
    "\xF0\x9F\x98\x80",
    "x\xC2\xA0y",
    "x\xEF\xBF\xBEy",
    "x\xEF\xB7\x90y",
    "a\n'b",
    "a'\nb",
    "\\xFF",
};

// ls of GNU coreutils 9.1 gets names that hold a ' and end with an escaped byte wrong (an extra ''
// in front, or a $'...' segment it never opens: "\nit's\n" comes out as '\n''it'\''s'$'\n'),
// so these are checked by how bash reads them back only.
const std::vector<std::string> kNamesLsQuotesWrongly = {
    "it's\n", "\nit's\n", "it's\x1B", "\xFFit's\xFF", "a\nb'\n",
};

// What GNU ls shows for each path in a UTF-8 locale, or nothing when GNU ls cannot be run.
std::optional<std::vector<std::string>> gnu_ls_shows(const std::vector<std::string>& paths) {
  // Each path gets its own ls run. -d shows a folder itself rather than its contents, and -- keeps
  // a name such as "-x" from being read as an option.
  std::vector<std::string> shown;
  for (const std::string& path : paths) {
    const testing::CommandResult result = testing::run_command(
        {"env", "LC_ALL=C.UTF-8", "ls", "--quoting-style=shell-escape", "-d", "--", path});
    // Any failure, empty output or output without its closing newline makes the whole list
    // unusable, so nothing is compared partly.
    if (result.exit_code != 0 || result.out.empty() || result.out.back() != '\n') {
      return std::nullopt;
    }
    // Only the newline ls adds is cut; a name's own trailing newline appears inside the quoted
    // form, so it survives.
    shown.push_back(result.out.substr(0, result.out.size() - 1));
  }
  return shown;
}

TEST(MessageText, QuotesPathsAsGnuLsShowsThem) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (const std::string& name : kNames) {
    paths.push_back((dir / name).string());
    // Each name becomes a real one-byte file, since ls must find the path; the paths carry the
    // folder prefix, so the slash is quoted too.
    std::ofstream(paths.back()).put('x');
  }
  const auto shown = gnu_ls_shows(paths);
  if (!shown) {
    GTEST_SKIP() << "GNU ls with a C.UTF-8 locale is not there";
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE((*shown)[i]);
    // Both directions are held: the quoting must equal ls's output byte for byte, and parsing ls's
    // output must give back the exact path.
    EXPECT_EQ(shell_quoted(paths[i]), (*shown)[i]);
    EXPECT_EQ(parse_shell_quoted((*shown)[i]), paths[i]);
  }
}

TEST(MessageText, QuotedNamesReadBackInBashAndInParseShellQuoted) {
  std::vector<std::string> names = kNames;
  names.insert(names.end(), kNamesLsQuotesWrongly.begin(), kNamesLsQuotesWrongly.end());
  names.push_back("");
  names.push_back("/folder/sub folder/it's\x1B[2J\xFF.txt");
  // bash prints each argument followed by a NUL, so joining the names with NUL terminators must
  // give its output exactly. That also proves the empty name survives as one empty argument.
  std::string script = "printf '%s\\0'";
  for (const std::string& name : names) {
    const std::string quoted = shell_quoted(name);
    script += ' ' + quoted;
    EXPECT_EQ(parse_shell_quoted(quoted), name) << quoted;
    // The quoted form may hold no byte below 0x20 and no DEL, so printing it cannot send raw
    // control bytes to a terminal.
    for (const char c : quoted) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << quoted;
    }
  }
  const testing::CommandResult bash = testing::run_checked({"bash", "-c", script});
  std::string expected;
  for (const std::string& name : names) {
    expected += name + '\0';
  }
  EXPECT_EQ(bash.out, expected);
}

TEST(MessageText, ParseShellQuotedReadsWhatAPersonTypes) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/docs/a.txt", "/docs/a.txt"},
      {"/my docs/a.txt", "/my docs/a.txt"},  // typed plainly, spaces and all
      {"/docs/a\\ b", "/docs/a b"},
      {"'/docs/a b'", "/docs/a b"},
      {"\"/docs/it's\"", "/docs/it's"},
      {"\"a\\\"b\\$c\\d\"", "a\"b$c\\d"},
      {"$'\\x41\\101\\u00e9\\e\\'\\\\'", "AA\xC3\xA9\x1B'\\"},
      {"$'\\xZ'", "\\xZ"},
      {"price$", "price$"},
      {"'open", std::nullopt},
      {"\"open", std::nullopt},
      {"$'open\\'", std::nullopt},
      {"", ""},
  };
  for (const auto& [typed, bytes] : cases) {
    EXPECT_EQ(parse_shell_quoted(typed), bytes) << typed;
  }
}

TEST(MessageText, TableTextQuotesOnlyWhatCouldMisleadOrHarm) {
  // Plain text with spaces, parentheses, & or valid UTF-8 is left alone. An escape byte or a byte
  // that is not UTF-8 switches to $'...' with three-digit octal. A single quote is wrapped in
  // double quotes, and a backslash in single quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"Linux Partition 1 ( data ) ", "Linux Partition 1 ( data ) "},
      {"caf\xC3\xA9 & co", "caf\xC3\xA9 & co"},
      {"lab\x1B[2Jel", "'lab'$'\\033''[2Jel'"},
      {"bad\xFF", "'bad'$'\\377'"},
      {"it's", "\"it's\""},
      {"a\\b", "'a\\b'"},
  };
  for (const auto& [raw, shown] : cases) {
    EXPECT_EQ(table_text(raw), shown);
  }
}

}  // namespace
}  // namespace tarvik::cli
