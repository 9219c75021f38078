/*
 * Checks that format_time turns seconds since the epoch into a DD-Mon-YYYY date and an HH:MM:SS
 * clock in local time, with "Error" in both for zero and negative times. It also checks that
 * is_showable_time agrees with that split, and each test runs with TZ pinned to UTC and restored
 * afterwards.
 */
#include "ext2/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarvik {
namespace {

class TimeFormat : public ::testing::Test {
 protected:
  // Dates are the host's local time; the cases are written for UTC.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // An unset TZ is kept apart from an empty one, so TearDown can unset it again rather than
    // leave an empty value behind.
    saved_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeFormat, FormatsDayMonthYearAndTheClock) {
  const struct {
    std::int64_t time;
    const char* date;
    const char* clock;
  } cases[] = {
      {1078477623, "05-Mar-2004", "09:07:03"},
      {1, "01-Jan-1970", "00:00:01"},
      {1700000000, "14-Nov-2023", "22:13:20"},
      {0x7FFFFFFF, "19-Jan-2038", "03:14:07"},
      {0x80000000LL, "19-Jan-2038", "03:14:08"},  // with an epoch bit
      {4102444800LL, "01-Jan-2100", "00:00:00"},
      {0, "Error", "Error"},
      {-2147483648LL, "Error", "Error"},
      {-1, "Error", "Error"},
  };
  for (const auto& c : cases) {
    const TimeText text = format_time(c.time);
    EXPECT_EQ(text.date, c.date) << c.time;
    EXPECT_EQ(text.clock, c.clock) << c.time;
    EXPECT_EQ(is_showable_time(c.time), std::string(c.date) != "Error") << c.time;
  }
}

TEST_F(TimeFormat, UsesTheLocalTimeZone) {
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  // EST5 is five hours behind UTC, so 09:07:03 UTC becomes 04:07:03 on the same day.
  const TimeText text = format_time(1078477623);
  EXPECT_EQ(text.date, "05-Mar-2004");
  EXPECT_EQ(text.clock, "04:07:03");
}

}  // namespace
}  // namespace tarvik
