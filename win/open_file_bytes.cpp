#include "win/open_file_bytes.h"

#include <algorithm>

#include "logic/os_error.h"
#include "win/win_error.h"

namespace qiro::win {

OpenFileBytes::OpenFileBytes(HANDLE file) : file_(file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_, &size)) throw_last_error("reading the package's size");
  size_ = static_cast<std::uint64_t>(size.QuadPart);
}

void OpenFileBytes::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset)
    throw OsError("reading the package", ERROR_HANDLE_EOF, "the bytes asked for lie beyond the end of the file");
  std::size_t done = 0;
  while (done < out.size()) {
    // The offset travels in the OVERLAPPED structure, so no shared file
    // position is moved; on a handle opened for synchronous use the call
    // still returns only when the bytes are there.
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, out.data() + done, want, &got, &where)) throw_last_error("reading the package");
    if (got == 0) throw OsError("reading the package", ERROR_HANDLE_EOF, "the file ended early");
    done += got;
  }
}

}  // namespace qiro::win
