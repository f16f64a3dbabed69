#include "win/executable_path.h"

#include <windows.h>

#include <string>

#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {

Text executable_path() {
  // GetModuleFileNameW truncates silently when the buffer is too small (it
  // returns the buffer size); grow until the whole path fits. Long paths can
  // reach 32767 characters.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw_last_error("reading the program's path");
    if (length < buffer.size()) {
      buffer.resize(length);
      return from_wide(buffer);
    }
    if (buffer.size() >= 65536) throw_win32_error("reading the program's path", ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qiro::win
