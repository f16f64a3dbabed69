/*
 * Asks Windows for the short form of a path, enlarging the buffer until it fits.
 */
#include "win/short_path.h"

#include <windows.h>

#include <string>

#include "win/wide_text.h"

namespace qiro::win {

std::optional<Text> WinShortPathSource::short_path(const Text& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetShortPathNameW(wide_ptr(path), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // Success returns the length without the terminator, so a length equal to the buffer size is
    // already a required size.
    if (length < buffer.size()) {
      buffer.resize(length);
      return from_wide(buffer);
    }
    // Too small: `length` is the size needed, terminator included.
    buffer.resize(length);
  }
  return std::nullopt;
}

}  // namespace qiro::win
