#pragma once
#include <windows.h>

#include <string_view>

namespace qiro::package {

// Writes one line of UTF-8 text to standard output or error (STD_OUTPUT_HANDLE,
// STD_ERROR_HANDLE): as Unicode on a console, whatever its code page, and as
// UTF-8 bytes into a pipe or file.
void write_line(DWORD std_handle, std::string_view utf8_text);

}  // namespace qiro::package
