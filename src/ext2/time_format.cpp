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

TimeText format_time(std::int64_t time) {
  const auto parts = local_time(time);
  if (!parts) {
    return {std::string(kTimeError), std::string(kTimeError)};
  }
  const int month = parts->tm_mon + 1;
  const std::string_view month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : kBadMonth;
  // Written digit by digit: a listing formats one date per entry.
  const auto two_digits = [](std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
  };
  std::string date;
  date.reserve(11);
  two_digits(date, parts->tm_mday);
  date += '-';
  date += month_name;
  date += '-';
  const int year = 1900 + parts->tm_year;
  two_digits(date, year / 100);
  two_digits(date, year % 100);
  std::string clock;
  clock.reserve(8);
  two_digits(clock, parts->tm_hour);
  clock += ':';
  two_digits(clock, parts->tm_min);
  clock += ':';
  two_digits(clock, parts->tm_sec);
  return {date, clock};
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
