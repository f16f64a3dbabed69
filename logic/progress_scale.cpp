/*
 * Fixes one right shift from the announced size in the constructor and applies it to each later
 * count, so the position stays in proportion to the range.
 */
#include "logic/progress_scale.h"

#include <limits>

namespace qiro {
namespace {

constexpr std::int64_t kLargestRange = std::numeric_limits<std::int32_t>::max();

std::int32_t low_32_bits_signed(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

ProgressScale::ProgressScale(std::int64_t work_count_max) {
  if (work_count_max <= kLargestRange) {
    maximum_ = low_32_bits_signed(work_count_max);
    return;
  }
  while ((work_count_max >> shift_) > kLargestRange) ++shift_;
  // For 5,000,000,000 a shift of 1 leaves 2,500,000,000, still too large, so the loop stops at 2
  // and the maximum is 1,250,000,000.
  maximum_ = static_cast<std::int32_t>(work_count_max >> shift_);
}

std::int32_t ProgressScale::position(std::int64_t work_count) const noexcept {
  if (shift_ == 0) return low_32_bits_signed(work_count);
  const std::int64_t scaled = work_count >> shift_;
  // More bytes than announced: the bar is full, never wrapped.
  return scaled > kLargestRange ? static_cast<std::int32_t>(kLargestRange) : static_cast<std::int32_t>(scaled);
}

}  // namespace qiro
