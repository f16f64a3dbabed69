#pragma once

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "win/unique_handle.h"

// Access to the program's main window and its controls from another process,
// the way a user's tools see them: by class name and child identifier.
namespace qiro::e2e {

// A command failed; main() prints the message as the JSON error.
class DriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Processes and snapshots: a snapshot's INVALID_HANDLE_VALUE is checked
// where it is opened, before it is owned.
using OwnedHandle = win::UniqueHandle;

// Milliseconds since construction (monotonic).
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  long long elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// How long one cross-process message may take before the program counts as hung.
inline constexpr UINT kMessageTimeoutMs = 5000;

// The top-level window of the program's window class, or NULL.
HWND find_main_window();
HWND require_main_window();
HWND require_control(HWND main_window, int control_id);

// WM_GETTEXT through the control's own window procedure (a panel may keep its
// text itself); throws when the program does not answer in time.
std::wstring control_text(HWND control);
// A message that returns a value and carries no pointer; throws on timeout.
LRESULT send_query(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

std::wstring class_name_of(HWND window);
DWORD process_id_of(HWND window);
// "what (error N)" with the calling thread's last error code.
std::string last_error_text(const char* what);

}  // namespace qiro::e2e
