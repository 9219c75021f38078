#include "cli/message_text.h"

#include <gtest/gtest.h>

namespace tarvik::cli {
namespace {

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

}  // namespace
}  // namespace tarvik::cli
