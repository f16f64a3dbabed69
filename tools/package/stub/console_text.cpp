/*
 * Writes a line to a standard handle, converting it to UTF-16 only for a console, and returns
 * silently when output is impossible.
 */
#include "console_text.h"

#include <string>

namespace qiro::package {

void write_line(DWORD std_handle, std::string_view utf8_text) {
  const HANDLE out = GetStdHandle(std_handle);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string line(utf8_text);
  line += "\r\n";
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or file, which sends those to WriteFile below.
  if (GetConsoleMode(out, &mode)) {
    // The length is passed explicitly, so size counts no terminator.
    const int size = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    if (size <= 0) return;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace qiro::package
