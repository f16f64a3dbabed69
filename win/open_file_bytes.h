#pragma once
#include <windows.h>

#include <cstdint>
#include <span>

#include "logic/random_access_bytes.h"

namespace qiro::win {

// Reads parts of a file through a handle that the caller keeps open, so
// that the bytes read are those of the file the handle holds (the package
// check holds the package without write sharing from its first read to its
// last). The size is taken once, when made.
class OpenFileBytes final : public RandomAccessBytes {
 public:
  // Throws OsError when the file's size cannot be read.
  explicit OpenFileBytes(HANDLE file);

  std::uint64_t size() const override { return size_; }
  void read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  HANDLE file_;
  std::uint64_t size_ = 0;
};

}  // namespace qiro::win
