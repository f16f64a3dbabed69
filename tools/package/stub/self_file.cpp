/*
 * Finds the running executable, opens it and reads exact byte ranges from it. open_running_program
 * takes the path from running_program_path, opens that file, asks for its size and hands all three
 * to the private constructor, so a SelfFile starts out with an open handle. Each read carries its
 * own offset, so callers may ask for ranges in any order. A failing Win32 call becomes
 * kSystemError with the system's text, a range past the end kDamaged.
 */
#include "self_file.h"

#include <algorithm>

#include "package/package_error.h"
#include "win_text.h"

namespace qiro::package {
namespace {

[[noreturn]] void system_error(const std::string& what) {
  throw PackageError(FailureKind::kSystemError, describe_last_error(what));
}

}  // namespace

std::wstring running_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) system_error("finding the program's own path");
    // A full buffer means the path may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // The buffer doubles from 260 to 520, 1040 and so on up to 33280, the first size past this
    // limit; a path that fills even that is given up.
    if (path.size() >= 32768) system_error("finding the program's own path");
    path.resize(path.size() * 2);
  }
}

SelfFile::SelfFile(std::wstring path, UniqueFile file, std::uint64_t size)
    : path_(std::move(path)), file_(std::move(file)), size_(size) {}

SelfFile SelfFile::open_running_program() {
  std::wstring path = running_program_path();
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) system_error("opening the package " + wide_to_utf8(path));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) system_error("reading the size of the package");
  return SelfFile(std::move(path), std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

void SelfFile::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    // A synchronous handle reads at the OVERLAPPED offset and waits.
    OVERLAPPED at{};
    // The 64-bit offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_.get(), out.data(), want, &got, &at)) {
      // With an OVERLAPPED offset, a read starting at the end fails with this code instead of
      // returning zero bytes; both count as damage.
      if (GetLastError() == ERROR_HANDLE_EOF)
        got = 0;
      else
        system_error("reading the package");
    }
    if (got == 0) throw PackageError(FailureKind::kDamaged, "the package ends early");
    offset += got;
    out = out.subspan(got);
  }
}

}  // namespace qiro::package
