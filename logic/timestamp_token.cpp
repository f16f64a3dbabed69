#include "logic/timestamp_token.h"

#include <cstddef>

namespace qiro {
namespace {

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kGeneralizedTime = 0x18;
constexpr std::uint8_t kSequence = 0x30;

// One DER element after another inside a bounded range.
class DerReader {
 public:
  explicit DerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool at_end() const { return position_ == bytes_.size(); }

  // The contents of the next element if it has the tag; nullopt otherwise
  // (and then the reader is spent).
  std::optional<std::span<const std::uint8_t>> next(std::uint8_t tag) {
    if (bytes_.size() - position_ < 2 || bytes_[position_] != tag) return std::nullopt;
    std::size_t at = position_ + 1;
    std::size_t length = bytes_[at++];
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      // DER: the shortest form, at most 4 length bytes here (a TSTInfo is small).
      if (count == 0 || count > 4 || bytes_.size() - at < count || bytes_[at] == 0) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[at++];
      if (length < 0x80) return std::nullopt;
    }
    if (bytes_.size() - at < length) return std::nullopt;
    position_ = at + length;
    return bytes_.subspan(at, length);
  }

  // Skips one element of any tag (low-tag-number form).
  bool skip() {
    if (bytes_.size() - position_ < 2 || (bytes_[position_] & 0x1F) == 0x1F) return false;
    return next(bytes_[position_]).has_value();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

std::optional<std::string> dotted_oid(std::span<const std::uint8_t> contents) {
  if (contents.empty() || (contents.back() & 0x80)) return std::nullopt;
  std::string dotted;
  std::uint64_t value = 0;
  bool first = true;
  for (const std::uint8_t byte : contents) {
    if (value > (UINT64_MAX >> 7)) return std::nullopt;
    value = (value << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    if (first) {
      const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
      // `to_string(...) + "."`.
      dotted = std::to_string(top);
      dotted += '.';
      dotted += std::to_string(value - top * 40);
      first = false;
    } else {
      dotted += '.';
      dotted += std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYYMMDDHHMMSS[.f+]Z, as DER requires of a GeneralizedTime.
std::optional<std::int64_t> generalized_time(std::span<const std::uint8_t> text) {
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
    if (!digits(15, text.size() - 16)) return std::nullopt;
  }
  static constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const unsigned month_days = kDaysInMonth[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
  if (*day > month_days || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::span<const std::uint8_t> without_octet_string_wrapper(std::span<const std::uint8_t> content) {
  DerReader reader(content);
  const auto inner = reader.next(kOctetString);
  return inner && reader.at_end() ? *inner : content;
}

std::optional<TimestampInfo> parse_tst_info(std::span<const std::uint8_t> der) {
  DerReader outer(der);
  const auto tst_info = outer.next(kSequence);
  if (!tst_info || !outer.at_end()) return std::nullopt;

  DerReader fields(*tst_info);
  const auto version = fields.next(kInteger);
  if (!version || version->size() != 1 || (*version)[0] != 1) return std::nullopt;
  if (!fields.next(kOid)) return std::nullopt;  // the authority's policy
  const auto imprint = fields.next(kSequence);
  if (!imprint) return std::nullopt;
  if (!fields.next(kInteger)) return std::nullopt;  // serial number
  const auto gen_time = fields.next(kGeneralizedTime);
  if (!gen_time) return std::nullopt;

  DerReader imprint_fields(*imprint);
  const auto algorithm = imprint_fields.next(kSequence);
  const auto hashed = imprint_fields.next(kOctetString);
  if (!algorithm || !hashed || !imprint_fields.at_end()) return std::nullopt;
  DerReader algorithm_fields(*algorithm);
  const auto oid = algorithm_fields.next(kOid);
  if (!oid) return std::nullopt;
  // Parameters, when present, are NULL or absent for the hashes we know.
  while (!algorithm_fields.at_end()) {
    if (!algorithm_fields.skip()) return std::nullopt;
  }

  TimestampInfo info;
  const auto dotted = dotted_oid(*oid);
  const auto seconds = generalized_time(*gen_time);
  if (!dotted || !seconds) return std::nullopt;
  info.hash_algorithm_oid = *dotted;
  info.hashed_message.assign(hashed->begin(), hashed->end());
  info.unix_seconds = *seconds;
  return info;
}

}  // namespace qiro
