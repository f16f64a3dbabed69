/*
 * Reads the DER bytes of a TSTInfo into the hash name, the digest and the time that the verdict is
 * later judged on. parse_tst_info walks the outer sequence in its fixed field order, opens the
 * imprint with a second reader, and hands the raw time text to generalized_time, which checks it
 * and counts seconds through days_from_civil. A failed step ends the parse with nullopt, so a
 * caller gets a complete TimestampInfo or none.
 */
#include "logic/timestamp_token.h"

#include <cstddef>

#include "logic/der_reader.h"

namespace qiro {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the year's end; January and February
  // belong to the year before.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 2000-03-01 the era is 5 and the day of the era 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYYMMDDHHMMSS[.f+]Z, as DER requires of a GeneralizedTime.
std::optional<std::int64_t> generalized_time(std::span<const std::uint8_t> text) {
  // Fourteen digits and the Z make 15, so the fixed-position reads below stay inside the text.
  if (text.size() < 15 || text.back() != 'Z') return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<unsigned> {
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
  const auto hour = digits(8, 2), minute = digits(10, 2), second = digits(12, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text.size() > 15) {
    // A fraction: a dot, at least one digit, no trailing zero (DER).
    if (text[14] != '.' || text.size() < 17 || text[text.size() - 2] == '0') return std::nullopt;
    // Only the digit check matters here; a long fraction may wrap the unsigned value, which is
    // dropped.
    if (!digits(15, text.size() - 16)) return std::nullopt;
  }
  static constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table.
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const unsigned month_days = kDaysInMonth[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
  if (*day > month_days || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::span<const std::uint8_t> without_octet_string_wrapper(std::span<const std::uint8_t> content) {
  const auto inner = DerReader(content).only(kDerOctetString);
  return inner ? *inner : content;
}

std::optional<TimestampInfo> parse_tst_info(std::span<const std::uint8_t> der) {
  const auto tst_info = DerReader(der).only(kDerSequence);
  if (!tst_info) return std::nullopt;

  DerReader fields(*tst_info);
  const auto version = fields.next(kDerInteger);
  // The version must be the single content byte 1.
  if (!version || version->size() != 1 || (*version)[0] != 1) return std::nullopt;
  if (!fields.next(kDerOid)) return std::nullopt;  // the authority's policy
  const auto imprint = fields.next(kDerSequence);
  if (!imprint) return std::nullopt;
  if (!fields.next(kDerInteger)) return std::nullopt;  // serial number
  const auto gen_time = fields.next(kDerGeneralizedTime);
  if (!gen_time) return std::nullopt;

  DerReader imprint_fields(*imprint);
  const auto algorithm = imprint_fields.next(kDerSequence);
  const auto hashed = imprint_fields.next(kDerOctetString);
  // The imprint holds exactly these two elements; anything after them refuses the token.
  if (!algorithm || !hashed || !imprint_fields.at_end()) return std::nullopt;
  DerReader algorithm_fields(*algorithm);
  const auto oid = algorithm_fields.next(kDerOid);
  if (!oid) return std::nullopt;
  // Parameters, when present, are NULL or absent for the hashes we know.
  while (!algorithm_fields.at_end()) {
    if (!algorithm_fields.next_element()) return std::nullopt;
  }

  TimestampInfo info;
  const auto dotted = dotted_oid(*oid);
  const auto seconds = generalized_time(*gen_time);
  if (!dotted || !seconds) return std::nullopt;
  info.hash_algorithm_oid = *dotted;
  // Copied as raw bytes, not as hex.
  info.hashed_message.assign(hashed->begin(), hashed->end());
  info.unix_seconds = *seconds;
  return info;
}

}  // namespace qiro
