/*
 * Turns an inode time stamp into the host's local date and clock texts. local_time converts with
 * localtime_r and refuses stamps that are 0, negative or beyond time_t. format_time_chars fills
 * fixed arrays digit by digit and marks them valid, and format_time copies them into strings,
 * which read "Error" when invalid. is_showable_time gives the same verdict, converting only where
 * time_t is narrower than 64 bits.
 */
#include "ext2/time_format.h"

#include <ctime>
#include <limits>
#include <optional>

namespace tarvik {

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kBadMonth = "Err";

std::optional<std::tm> local_time(std::int64_t time) {
  // Checked before the cast, so a stamp too large for a 32-bit time_t is refused rather than
  // wrapped.
  if (time <= 0 || time > std::numeric_limits<std::time_t>::max()) {
    return std::nullopt;
  }
  const auto value = static_cast<std::time_t>(time);
  std::tm parts{};
  if (::localtime_r(&value, &parts) == nullptr) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace

TimeChars format_time_chars(std::int64_t time) {
  TimeChars text{};
  const auto parts = local_time(time);
  if (!parts) {
    return text;
  }
  const int month = parts->tm_mon + 1;
  const std::string_view month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : kBadMonth;
  const auto two_digits = [](char* out, int value) {
    // The % 10 keeps each call to two characters, for example 20 gives '2' and '0'.
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
  };
  two_digits(text.date, parts->tm_mday);
  text.date[2] = '-';
  month_name.copy(text.date + 3, 3);
  text.date[6] = '-';
  const int year = 1900 + parts->tm_year;
  // The year goes in two halves: 2004 gives "20" then "04".
  two_digits(text.date + 7, year / 100);
  two_digits(text.date + 9, year % 100);
  two_digits(text.clock, parts->tm_hour);
  text.clock[2] = ':';
  two_digits(text.clock + 3, parts->tm_min);
  text.clock[5] = ':';
  two_digits(text.clock + 6, parts->tm_sec);
  text.valid = true;
  return text;
}

TimeText format_time(std::int64_t time) {
  const TimeChars text = format_time_chars(time);
  return {std::string(text.date_text()), std::string(text.clock_text())};
}

bool is_showable_time(std::int64_t time) {
  // Every positive time an inode can hold (34 bits) converts on a host with 64-bit time_t;
  // converting it only to find that out would cost a time-zone lookup per entry of a scan.
  if constexpr (sizeof(std::time_t) >= 8) {
    return time > 0;
  } else {
    return local_time(time).has_value();
  }
}

}  // namespace tarvik
