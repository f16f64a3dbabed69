#pragma once
#include <cstdint>
#include <span>

namespace qiro {

// A file read at chosen offsets, the way the package check reads parts of a
// package (its PE headers, its certificate table's header, its trailer and
// index) without reading the whole file.
class RandomAccessBytes {
 public:
  virtual ~RandomAccessBytes() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`; throws when they are not all
  // there or cannot be read.
  virtual void read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

}  // namespace qiro
