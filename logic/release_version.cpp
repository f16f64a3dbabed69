/*
 * Turns dotted text into a list of numbers and orders versions by that list alone; the text is
 * kept as written for display.
 */
#include "logic/release_version.h"

#include <algorithm>

namespace qiro {

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
  ReleaseVersion version;
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t digits = end - at;
    if (digits == 0 || digits > kMaxVersionPartDigits) return std::nullopt;
    if (digits > 1 && text[at] == '0') return std::nullopt;
    if (version.parts_.size() == kMaxVersionParts) return std::nullopt;
    std::uint32_t value = 0;
    // At most nine digits reach this loop, so the value stays within 999,999,999 and cannot
    // overflow 32 bits.
    for (std::size_t i = at; i < end; ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    version.parts_.push_back(value);
    if (end == text.size()) break;
    if (text[end] != '.') return std::nullopt;
    // After a trailing or doubled dot, as in "1." or "1..2", the next round starts where no digit
    // stands and refuses the text.
    at = end + 1;
  }
  version.text_ = std::string(text);
  return version;
}

int ReleaseVersion::compare(const ReleaseVersion& other) const {
  // Past the longer version both sides count as 0: one more round would
  // change nothing.
  const std::size_t count = std::max(parts_.size(), other.parts_.size());
  for (std::size_t i = 0; i < count; ++i) {
    // 1.2 against 1.2.1 compares 0 with 1 in the third round and gives -1.
    const std::uint32_t mine = i < parts_.size() ? parts_[i] : 0;
    const std::uint32_t theirs = i < other.parts_.size() ? other.parts_[i] : 0;
    if (mine != theirs) return mine < theirs ? -1 : 1;
  }
  return 0;
}

}  // namespace qiro
