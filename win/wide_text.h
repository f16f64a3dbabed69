#pragma once
#include <string>
#include <string_view>

#include "logic/text.h"

// wchar_t is UTF-16 on Windows, so wide strings and qiro::Text hold the same
// code units; these only change the element type.
namespace qiro::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

inline std::wstring to_wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline Text from_wide(std::wstring_view wide) { return Text(wide.begin(), wide.end()); }

// For the many Win32 calls that take a NUL-terminated LPCWSTR.
inline const wchar_t* wide_ptr(const Text& text) noexcept { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A NUL-terminated UTF-16 string from Win32 (may be null).
inline Text from_wide(const wchar_t* wide) { return wide ? from_wide(std::wstring_view(wide)) : Text(); }

// UTF-8 for messages and contexts of OsError.
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace qiro::win
