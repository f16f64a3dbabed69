#include "http/cookie_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

namespace qiro::http {
namespace {

using Clock = std::chrono::system_clock;

constexpr long long kNotADate = std::numeric_limits<long long>::min();

// What a date at `seconds` since 1970 must come back as: the instant itself,
// or the clock's first or last instant when the clock cannot hold it.
Clock::time_point expected_instant(long long seconds) {
  using std::chrono::duration_cast;
  const auto latest = duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count();
  if (seconds >= latest) return Clock::time_point::max();
  if (seconds <= -latest) return Clock::time_point::min();
  return Clock::time_point{} + std::chrono::seconds(seconds);
}

TEST(CookieDate, ParsesWhatServersSendAndRefusesTheRest) {
  struct Row {
    const char* text;
    long long seconds_since_epoch;  // kNotADate: no date
  };
  const Row table[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},      // RFC 1123
      {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},  // RFC 850, two-digit year
      {"Wed Jun  9 10:18:14 2021", 1623233894},           // asctime
      {"Wed,09-JUNE-2021 10:18:14", 1623233894},          // month by its first three letters, any case
      {"9 Jun 2021 1:2:3", 1623200523},                   // one-digit day and time fields
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Thu, 01 Jan 70 00:00:00 GMT", 0},           // 70..99 are the 1900s
      {"Wed, 01 Jan 69 00:00:00 GMT", 3124224000},  // 0..69 are the 2000s
      {"Fri, 31 Dec 1999 23:59:59 GMT", 946684799},
      {"Sat, 29 Feb 2020 23:59:59 GMT", 1583020799},
      {"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},  // the earliest year taken
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Sun, 01 Jan 1600 00:00:00 GMT", kNotADate},
      {"09 Jun 2021", kNotADate},        // no time
      {"10:18:14 Jun 2021", kNotADate},  // no day
      {"09 10:18:14 2021", kNotADate},   // no month
      {"Wed, 32 Jun 2021 10:18:14 GMT", kNotADate},
      {"Wed, 00 Jun 2021 10:18:14 GMT", kNotADate},
      {"Wed, 09 Foo 2021 10:18:14 GMT", kNotADate},
      {"Wed, 09 Jun 2021 24:00:00 GMT", kNotADate},
      {"Wed, 09 Jun 2021 10:60:00 GMT", kNotADate},
      {"Wed, 09 Jun 2021 10:18:60 GMT", kNotADate},
      {"", kNotADate},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    const std::optional<Clock::time_point> parsed = parse_cookie_date(row.text);
    if (row.seconds_since_epoch == kNotADate) {
      EXPECT_FALSE(parsed.has_value());
    } else {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, expected_instant(row.seconds_since_epoch));
    }
  }
}

}  // namespace
}  // namespace qiro::http
