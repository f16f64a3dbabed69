/*
 * Turns a numeric error into an OsError: the code is looked up in a message table, the text is
 * trimmed and converted, and a neutral fallback stands in when none is found. Win32 codes and
 * HRESULTs share system_message, while NTSTATUS values are looked up in ntdll. Each throwing
 * function throws what the matching os_error_from function builds.
 */
#include "win/win_error.h"

#include <cstdio>

#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::win {
namespace {

std::string format_message(DWORD flags, const void* source, DWORD code) {
  // Owned at once: the conversion below may throw.
  UniqueLocalMem<wchar_t> buffer;
  // ALLOCATE_BUFFER makes the call store a pointer, hence the cast; IGNORE_INSERTS leaves %1 as it
  // stands, since no arguments are passed.
  const DWORD length = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, source,
                                      code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  if (length == 0 || !buffer) return {};
  std::wstring_view text(buffer.get(), length);
  // "Access is denied." plus CRLF becomes "Access is denied", so a bracketed code can follow; text
  // trimmed to nothing counts as none.
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  return wide_to_utf8(text);
}

std::string hex_code(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

std::string system_message(DWORD code) {
  // HRESULTs of the FACILITY_WIN32 kind carry a Win32 code the system knows
  // better; everything else is looked up as it is.
  std::string text = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  // Tried only when the whole code has no text: 0x80070005 has facility 7 and is retried as 5.
  if (text.empty() && HRESULT_FACILITY(code) == FACILITY_WIN32) {
    text = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, HRESULT_CODE(code));
  }
  if (text.empty()) text = std::string("system error ").append(hex_code(code));
  return text;
}

OsError os_error_from_win32(std::string context, DWORD code) {
  return OsError(std::move(context), static_cast<std::int64_t>(code), system_message(code));
}

OsError os_error_from_hresult(std::string context, HRESULT hr) {
  const DWORD bits = static_cast<DWORD>(hr);
  // The number stays signed, so 0x80070005 is kept as -2147024891, while the text shows the
  // unsigned hex form.
  return OsError(std::move(context), static_cast<std::int64_t>(hr),
                 system_message(bits).append(" [HRESULT ").append(hex_code(bits)).append("]"));
}

OsError os_error_from_ntstatus(std::string context, LONG status) {
  const DWORD bits = static_cast<DWORD>(status);
  // NTSTATUS texts live in ntdll's message table, which is always loaded.
  std::string text = format_message(FORMAT_MESSAGE_FROM_HMODULE, GetModuleHandleW(L"ntdll.dll"), bits);
  if (text.empty()) text = "system error";
  return OsError(std::move(context), static_cast<std::int64_t>(status),
                 text.append(" [NTSTATUS ").append(hex_code(bits)).append("]"));
}

void throw_win32_error(std::string context, DWORD code) { throw os_error_from_win32(std::move(context), code); }

void throw_last_error(std::string context) {
  const DWORD code = GetLastError();
  throw os_error_from_win32(std::move(context), code);
}

void throw_hresult(HRESULT hr, std::string context) { throw os_error_from_hresult(std::move(context), hr); }

void throw_ntstatus(LONG status, std::string context) { throw os_error_from_ntstatus(std::move(context), status); }

}  // namespace qiro::win
