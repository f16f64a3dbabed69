#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A release's version: decimal numbers separated by dots ("1.10.0"),
// compared number by number, so that 1.10.0 comes after 1.9.0. Missing
// trailing numbers count as 0 (1.2 equals 1.2.0).
namespace qiro {

inline constexpr std::size_t kMaxVersionParts = 8;
inline constexpr std::size_t kMaxVersionPartDigits = 9;

class ReleaseVersion {
 public:
  // nullopt unless `text` is 1 to kMaxVersionParts numbers of 1 to
  // kMaxVersionPartDigits digits each, without leading zeros ("0" itself is
  // fine), separated by single dots, and nothing else: no sign, no space, no
  // suffix. One spelling per version, so that what a publisher writes and
  // what a user reads agree.
  static std::optional<ReleaseVersion> parse(std::string_view text);

  const std::string& text() const { return text_; }

  // Negative, zero or positive as this version comes before, equals or
  // comes after `other`.
  int compare(const ReleaseVersion& other) const;

 private:
  std::vector<std::uint32_t> parts_;
  std::string text_;
};

}  // namespace qiro
