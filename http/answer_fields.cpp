#include "http/answer_fields.h"

#include <array>
#include <limits>

#include "http/ascii_text.h"

namespace qiro::http {
namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a text from its start; every step fails (returns false) without
// consuming anything when the text does not continue as asked.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}
  bool literal(std::string_view expected) {
    if (rest_.substr(0, expected.size()) != expected) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  // Exactly `count` digits.
  bool digits(std::size_t count, unsigned& value) {
    if (rest_.size() < count) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_ascii_digit(rest_[i])) return false;
      v = v * 10 + static_cast<unsigned>(rest_[i] - '0');
    }
    value = v;
    rest_.remove_prefix(count);
    return true;
  }
  // One name of the list (case matters: HTTP-date's names are exact); its index.
  template <std::size_t N>
  bool one_of(const std::array<std::string_view, N>& names, unsigned& index) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<unsigned>(i);
        return true;
      }
    }
    return false;
  }
  // hour ":" minute ":" second; 60 seconds for a leap second.
  bool time_of_day(std::chrono::seconds& since_midnight) {
    unsigned h = 0, m = 0, s = 0;
    if (!(digits(2, h) && literal(":") && digits(2, m) && literal(":") && digits(2, s))) return false;
    if (h > 23 || m > 59 || s > 60) return false;
    since_midnight = std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s);
    return true;
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::optional<SystemSeconds> instant(int year, unsigned month_index, unsigned day, std::chrono::seconds time) {
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month_index + 1),
                                         std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  return SystemSeconds(std::chrono::sys_days(date).time_since_epoch()) + time;
}

std::optional<SystemSeconds> imf_fixdate(std::string_view text) {
  Cursor c(text);
  unsigned ignored = 0, day = 0, month = 0, year = 0;
  std::chrono::seconds time{};
  if (!(c.one_of(kDayNames, ignored) && c.literal(", ") && c.digits(2, day) && c.literal(" ") &&
        c.one_of(kMonths, month) && c.literal(" ") && c.digits(4, year) && c.literal(" ") && c.time_of_day(time) &&
        c.literal(" GMT") && c.at_end()))
    return std::nullopt;
  return instant(static_cast<int>(year), month, day, time);
}

std::optional<SystemSeconds> rfc850_date(std::string_view text, SystemSeconds now) {
  Cursor c(text);
  unsigned ignored = 0, day = 0, month = 0, two_digit_year = 0;
  std::chrono::seconds time{};
  if (!(c.one_of(kLongDayNames, ignored) && c.literal(", ") && c.digits(2, day) && c.literal("-") &&
        c.one_of(kMonths, month) && c.literal("-") && c.digits(2, two_digit_year) && c.literal(" ") &&
        c.time_of_day(time) && c.literal(" GMT") && c.at_end()))
    return std::nullopt;
  // RFC 9110, section 5.6.7: a year more than 50 years ahead is the most
  // recent past one with the same last two digits.
  const int this_year =
      static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
  int year = this_year - this_year % 100 + static_cast<int>(two_digit_year);
  if (year > this_year + 50) year -= 100;
  return instant(year, month, day, time);
}

std::optional<SystemSeconds> asctime_date(std::string_view text) {
  Cursor c(text);
  unsigned ignored = 0, day = 0, month = 0, year = 0;
  std::chrono::seconds time{};
  if (!(c.one_of(kDayNames, ignored) && c.literal(" ") && c.one_of(kMonths, month) && c.literal(" ") &&
        (c.digits(2, day) || (c.literal(" ") && c.digits(1, day))) && c.literal(" ") && c.time_of_day(time) &&
        c.literal(" ") && c.digits(4, year) && c.at_end()))
    return std::nullopt;
  return instant(static_cast<int>(year), month, day, time);
}

// 1*DIGIT up to the largest signed 64-bit value (what a length may be here).
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<SystemSeconds> parse_http_date(std::string_view text, SystemSeconds now) {
  if (auto date = imf_fixdate(text)) return date;
  if (auto date = rfc850_date(text, now)) return date;
  return asctime_date(text);
}

std::optional<EntityTag> parse_entity_tag(std::string_view text) {
  EntityTag tag;
  if (text.substr(0, 2) == "W/") {
    tag.weak = true;
    text.remove_prefix(2);
  }
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  for (char c : text.substr(1, text.size() - 2)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || c == '"') return std::nullopt;
  }
  tag.opaque = std::string(text);
  return tag;
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
  // The range unit is a token, compared without regard to case.
  if (text.size() < 6 || !ascii_iequals(text.substr(0, 5), "bytes") || text[5] != ' ') return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = decimal(text.substr(0, dash));
  const auto last = decimal(text.substr(dash + 1, slash - dash - 1));
  const auto complete = decimal(text.substr(slash + 1));
  if (!first || !last || !complete || *first > *last || *last >= *complete) return std::nullopt;
  return ContentRange{*first, *last, *complete};
}

bool is_multipart_byteranges(std::string_view content_type) {
  return ascii_iequals(trim_blanks(content_type.substr(0, content_type.find(';'))), "multipart/byteranges");
}

std::optional<std::chrono::seconds> parse_retry_after(std::string_view text, std::optional<SystemSeconds> answer_date,
                                                      SystemSeconds now) {
  std::chrono::seconds wait{};
  if (!text.empty() && is_ascii_digit(text.front())) {
    // Only digits; a count beyond any sensible wait is kept as the longest one.
    for (char c : text)
      if (!is_ascii_digit(c)) return std::nullopt;
    const auto seconds = decimal(text);
    wait = seconds && *seconds < static_cast<std::uint64_t>(kMaxRetryAfter.count())
               ? std::chrono::seconds(static_cast<std::int64_t>(*seconds))
               : kMaxRetryAfter;
    return wait;
  }
  const auto until = parse_http_date(text, now);
  if (!until) return std::nullopt;
  wait = *until - answer_date.value_or(now);
  if (wait < std::chrono::seconds(0)) return std::chrono::seconds(0);
  return std::min(wait, kMaxRetryAfter);
}

}  // namespace qiro::http
