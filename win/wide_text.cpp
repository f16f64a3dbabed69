/*
 * Converts UTF-16 to UTF-8 by measuring first, then filling a string of exactly that size.
 */
#include "win/wide_text.h"

#include <windows.h>

#include <climits>

namespace qiro::win {

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(wide.size());
  // With an explicit length no terminator is counted, and embedded NULs are converted too.
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace qiro::win
