/*
 * Reads files through Win32 for tests, either once or by polling until another process has written
 * something. A failure to open or read gives nullopt, which the polling loop treats as "not yet".
 */
#include "tests/support/windows/file_contents.h"

#include <windows.h>

#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::test {

std::optional<std::string> read_whole_file(const Text& path) {
  win::UniqueFile file(CreateFileW(win::wide_ptr(path), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    // A successful read of zero bytes marks the end of the file, so an empty file gives an empty
    // string, not nullopt.
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

bool file_exists(const Text& path) {
  const DWORD attributes = GetFileAttributesW(win::wide_ptr(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> wait_for_file_contents(const Text& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::optional<std::string> content = read_whole_file(path); content && !content->empty()) return content;
    // Checked after the read, so even a limit of zero gets one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    Sleep(50);
  }
}

}  // namespace qiro::test
