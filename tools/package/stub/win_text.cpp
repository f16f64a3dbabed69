/*
 * Converts Win32 text to UTF-8, shortens long-path forms for display and words the last error for
 * messages. describe_last_error reads a per-thread code, so callers must let no other Win32 call
 * come between the failure and it.
 */
#include "win_text.h"

#include "win/unique_handle.h"

namespace qiro::package {

std::string wide_to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring without_long_path_prefix(const std::wstring& path) {
  // The longer prefix is tested first, since it also starts with the shorter one:
  // \\?\UNC\srv\share becomes \\srv\share.
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::string describe_last_error(const std::string& what) {
  const DWORD code = GetLastError();
  win::UniqueLocalMem<wchar_t> buffer;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  // When the system has no text for the code, the message stays empty and the number still
  // identifies the error.
  std::wstring message(buffer ? buffer.get() : L"", buffer ? length : 0);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return what + ": " + wide_to_utf8(message) + " (error " + std::to_string(code) + ")";
}

}  // namespace qiro::package
