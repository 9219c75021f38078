#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr std::string_view kTimeError = "Error";

struct TimeText {
  std::string date;   // 05-Mar-2004, or "Error"
  std::string clock;  // 09:07:03, or "Error"
};

// The same texts in fixed arrays, for listings that format one date per entry.
struct TimeChars {
  char date[11];  // 05-Mar-2004
  char clock[8];  // 09:07:03
  bool valid = false;
  std::string_view date_text() const { return valid ? std::string_view(date, 11) : kTimeError; }
  std::string_view clock_text() const { return valid ? std::string_view(clock, 8) : kTimeError; }
};
TimeChars format_time_chars(std::int64_t time);

// The host's local date and time of a time stamp in seconds since 1970, as the inode gives it:
// its 32 bits read as signed, extended past 2038 by the epoch bits of inodes that have them. A
// stamp that is 0 or negative, or that the host cannot convert, gives "Error" for both.
TimeText format_time(std::int64_t time);

// True when format_time would give a date and time rather than "Error". Scans drop entries whose
// time stamp cannot be shown.
bool is_showable_time(std::int64_t time);

}  // namespace tarvik
