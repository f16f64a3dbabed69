/*
 * Finds the program's window and controls and queries them from outside its process. Messages go
 * out with a timeout, so a hung program ends in a DriverError instead of blocking the driver.
 * find_main_window returns null when there is no window, which suits polling; the require
 * functions throw instead.
 */
#include "target_window.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/control_ids.h"

namespace qiro::e2e {

HWND find_main_window() { return FindWindowW(qiro::ui::kMainWindowClass, nullptr); }

HWND require_main_window() {
  HWND window = find_main_window();
  if (window == nullptr) throw DriverError("no window of class Tfrm_download");
  return window;
}

HWND require_control(HWND main_window, int control_id) {
  HWND control = GetDlgItem(main_window, control_id);
  if (control == nullptr) throw DriverError("no control with id " + std::to_string(control_id));
  return control;
}

namespace {

std::string hex_of(UINT value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

std::string narrow_ascii(const std::wstring& text) {
  std::string out;
  // Spaces and characters outside printable ASCII become question marks.
  for (wchar_t ch : text) out += (ch > 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
  return out;
}

}  // namespace

LRESULT send_query(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  // The return value tells only whether the message was answered; the answer itself lands in
  // result, so an answer of 0 is not mistaken for a failure.
  if (SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result) == 0) {
    const std::string what =
        "the program did not answer message 0x" + hex_of(message) + " to a " + narrow_ascii(class_name_of(window));
    throw DriverError(last_error_text(what.c_str()));
  }
  return static_cast<LRESULT>(result);
}

std::wstring control_text(HWND control) {
  const LRESULT length = send_query(control, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  // The length can grow between the two messages; WM_GETTEXT truncates safely.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 64);
  DWORD_PTR copied = 0;
  // The buffer belongs to the driver, yet this works across processes because the system itself
  // carries the text over for WM_GETTEXT.
  if (SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                          kMessageTimeoutMs, &copied) == 0) {
    throw DriverError(last_error_text("the program did not answer WM_GETTEXT"));
  }
  // Keeps the count inside the buffer, with its last unit left for the terminator.
  return std::wstring(buffer.data(), std::min<std::size_t>(copied, buffer.size() - 1));
}

std::wstring class_name_of(HWND window) {
  wchar_t buffer[256] = {};
  const int length = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

DWORD process_id_of(HWND window) {
  // Stays 0 when the window no longer exists.
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

// Call it straight after the function that failed, since another API call in between can replace
// the error code.
std::string last_error_text(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace qiro::e2e
