#include "ext2/time_format.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace tarvik {

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kBadMonth = "Err";

std::optional<std::tm> local_time(std::uint32_t time) {
  const auto seconds = static_cast<std::int32_t>(time);
  if (seconds <= 0) {
    return std::nullopt;
  }
  const std::time_t value = seconds;
  std::tm parts{};
  if (::localtime_r(&value, &parts) == nullptr) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace

TimeText format_time(std::uint32_t time) {
  const auto parts = local_time(time);
  if (!parts) {
    return {std::string(kTimeError), std::string(kTimeError)};
  }
  const int month = parts->tm_mon + 1;
  const std::string_view month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : kBadMonth;
  char date[32];
  char clock[32];
  std::snprintf(date, sizeof date, "%02d-%.*s-%04d", parts->tm_mday,
                static_cast<int>(month_name.size()), month_name.data(), 1900 + parts->tm_year);
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", parts->tm_hour, parts->tm_min,
                parts->tm_sec);
  return {date, clock};
}

bool is_showable_time(std::uint32_t time) {
  return local_time(time).has_value();
}

}  // namespace tarvik
