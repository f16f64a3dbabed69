#include "win/launch_process.h"

#include <string>
#include <vector>

#include "trace/failure_trace.h"
#include "win/unique_handle.h"

namespace qiro::win {

void apply_window_style(std::int32_t WindowStyle, STARTUPINFOW& Si) noexcept {
  if (WindowStyle < 0 || WindowStyle > 6) return;
  Si.dwFlags |= STARTF_USESHOWWINDOW;
  Si.wShowWindow = ShowCommands[static_cast<std::size_t>(WindowStyle)];
}

std::int32_t launch_with_window_style(const Text& PathName, std::int32_t WindowStyle) noexcept {
  try {
    STARTUPINFOW Si{};
    Si.cb = sizeof Si;
    GetStartupInfoW(&Si);
    apply_window_style(WindowStyle, Si);

    // CreateProcessW may write into the command line, so it gets a private
    // copy with its terminator.
    std::vector<wchar_t> writable(PathName.begin(), PathName.end());
    writable.push_back(L'\0');

    PROCESS_INFORMATION Pi{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &Si, &Pi)) {
      // The caller only learns "0"; the reason goes to the trace.
      trace_failure_text("starting a process", "CreateProcessW failed (error " + std::to_string(GetLastError()) + ")");
      return 0;
    }
    const UniqueHandle process(Pi.hProcess);
    const UniqueHandle thread(Pi.hThread);

    // Console processes (a script) end this wait at once; the outcome is not
    // needed either way.
    WaitForInputIdle(process.get(), 10000);
    return static_cast<std::int32_t>(Pi.dwProcessId);
  } catch (...) {
    // Only the copy of the command line can throw (out of memory): that is
    // a process we could not create.
    trace_current_failure("starting a process");
    return 0;
  }
}

}  // namespace qiro::win
