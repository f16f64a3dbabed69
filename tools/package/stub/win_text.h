#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace qiro::package {

// Win32 wants wchar_t; the portable code keeps char16_t. Both are UTF-16 here.
inline std::wstring to_wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// UTF-8 for messages that end up in a pipe or file rather than a console.
std::string wide_to_utf8(std::wstring_view text);

// A \\?\ path the way users know it: C:\... or \\server\share\...
std::wstring without_long_path_prefix(const std::wstring& path);

// "<what>: <system message> (error N)" for the calling thread's last error.
std::string describe_last_error(const std::string& what);

}  // namespace qiro::package
