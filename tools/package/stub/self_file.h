#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "win_handle.h"

namespace qiro::package {

// The running program's own file, which carries the payload. It is opened
// without write sharing, so the bytes that were verified are the bytes that
// are unpacked. Throws PackageError.
class SelfFile {
 public:
  static SelfFile open_running_program();

  const std::wstring& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  // Fills `out` from `offset`; a file shorter than that is damage.
  void read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  SelfFile(std::wstring path, UniqueFile file, std::uint64_t size);

  std::wstring path_;
  UniqueFile file_;
  std::uint64_t size_ = 0;
};

// The running program's full path, however long.
std::wstring running_program_path();

}  // namespace qiro::package
