#pragma once
#include <cstdint>

namespace qiro {

// Maps a body's byte counts onto ProgressBar1, whose range and position are
// 32-bit signed. Below 2 GiB the bar takes the low 32 bits as they are. From
// 2 GiB up the low bits would give a negative or wrapped range, so both the
// range and the position are shifted right until the range fits, and the bar
// still shows the true fraction received.
class ProgressScale {
 public:
  ProgressScale() = default;
  explicit ProgressScale(std::int64_t work_count_max);

  std::int32_t maximum() const noexcept { return maximum_; }
  std::int32_t position(std::int64_t work_count) const noexcept;

 private:
  int shift_ = 0;
  std::int32_t maximum_ = 0;
};

}  // namespace qiro
