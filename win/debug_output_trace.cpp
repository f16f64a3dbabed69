#include "win/debug_output_trace.h"

#include <windows.h>

#include "trace/failure_trace.h"

namespace qiro::win {

void write_debug_output(const std::string& utf8_line) noexcept {
  // Converted by hand rather than through wide_to_utf8's counterpart: this
  // runs inside catch blocks and must neither throw nor leave a code behind.
  const DWORD saved_error = GetLastError();
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8_line.data(), static_cast<int>(utf8_line.size()), nullptr, 0);
  if (units > 0) {
    try {
      std::wstring wide(static_cast<std::size_t>(units) + 1, L'\0');
      MultiByteToWideChar(CP_UTF8, 0, utf8_line.data(), static_cast<int>(utf8_line.size()), wide.data(), units);
      wide[static_cast<std::size_t>(units)] = L'\n';
      OutputDebugStringW(wide.c_str());
    } catch (...) {
      // Out of memory: the line is lost, nothing else is.
      OutputDebugStringW(L"qiro_download: a failure trace was lost (out of memory)\n");
    }
  }
  SetLastError(saved_error);
}

void trace_failures_to_debug_output() noexcept { set_failure_sink(&write_debug_output); }

}  // namespace qiro::win
