/*
 * Turns a cookie date into a clock time by splitting the text at delimiters and giving each token
 * to the first field still unset that accepts it. Tokens that fit nothing, such as weekday names
 * and "GMT", are skipped, so field order hardly matters. The collected fields are then
 * range-checked, converted to seconds since 1970 and limited to what the clock can hold.
 */
#include "http/cookie_date.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "http/ascii_text.h"

namespace qiro::http {
namespace {

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. 1994-11-06 gives day 9075.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

// RFC 6265, section 5.1.1.
std::optional<std::chrono::system_clock::time_point> parse_cookie_date(std::string_view text) {
  auto is_delimiter = [](char c) {
    auto u = static_cast<unsigned char>(c);
    // The colon (0x3A) is left out, so "08:49:37" stays one token, while '-' (0x2D) is a delimiter
    // and splits "06-Nov-94" into three.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
  };
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> hour, minute, second, day, month, year;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_delimiter(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    auto leading_digits = [&](std::size_t min, std::size_t max, std::string_view& rest) -> std::optional<int> {
      std::size_t n = 0;
      while (n < token.size() && is_ascii_digit(token[n])) ++n;
      // The length is checked before std::stoi runs, so a long run of digits is refused here and
      // cannot make it throw.
      if (n < min || n > max) return std::nullopt;
      rest = token.substr(n);
      return std::stoi(std::string(token.substr(0, n)));
    };
    std::string_view rest;
    // The order of these tests matters: "06" could be a day or a two-digit year and is taken as
    // the day while that is unset. "1994" has too many digits for a day and falls through to the
    // year.
    if (!hour) {
      // hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
      std::array<int, 3> parts{};
      std::size_t p = 0;
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        std::size_t n = 0;
        while (p + n < token.size() && is_ascii_digit(token[p + n])) ++n;
        ok = n >= 1 && n <= 2;
        if (ok) parts[static_cast<std::size_t>(k)] = std::stoi(std::string(token.substr(p, n)));
        p += n;
        if (k < 2) ok = ok && p < token.size() && token[p++] == ':';
      }
      if (ok && (p == token.size() || !is_ascii_digit(token[p]))) {
        hour = parts[0], minute = parts[1], second = parts[2];
        continue;
      }
    }
    if (!day) {
      if (auto v = leading_digits(1, 2, rest); v && (rest.empty() || !is_ascii_digit(rest[0]))) {
        day = v;
        continue;
      }
    }
    // Only the first three letters count, so "November" works like "Nov".
    if (!month && token.size() >= 3) {
      auto prefix = ascii_lowered(token.substr(0, 3));
      auto it = std::find(kMonths.begin(), kMonths.end(), prefix);
      if (it != kMonths.end()) {
        month = static_cast<int>(it - kMonths.begin()) + 1;
        continue;
      }
    }
    if (!year) {
      if (auto v = leading_digits(2, 4, rest); v && (rest.empty() || !is_ascii_digit(rest[0]))) {
        year = v;
        continue;
      }
    }
  }
  // Minute and second are set together with hour, so testing hour covers all three.
  if (!hour || !day || !month || !year) return std::nullopt;
  // Two-digit years: 94 becomes 1994 and 37 becomes 2037. A result of the first line is at least
  // 1970, so the second leaves it alone.
  if (*year >= 70 && *year <= 99) *year += 1900;
  if (*year >= 0 && *year <= 69) *year += 2000;
  if (*day < 1 || *day > 31 || *year < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::int64_t seconds = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                         *hour * 3600 + *minute * 60 + *second;
  // The clock's range may end before the year 9999 (2262 with nanoseconds).
  using Clock = std::chrono::system_clock;
  const auto latest =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count();
  // Compared in whole seconds, because converting a far date to the clock's finer unit first could
  // overflow.
  if (seconds >= latest) return Clock::time_point::max();
  if (seconds <= -latest) return Clock::time_point::min();
  return Clock::time_point{} + std::chrono::seconds(seconds);
}

}  // namespace qiro::http
