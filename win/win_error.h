#pragma once
#include <windows.h>

#include <string>

#include "logic/os_error.h"

// The one place where Win32 error codes, HRESULTs and NTSTATUS values become
// qiro::OsError, carrying the system's own message text in UTF-8.
namespace qiro::win {

// The system's message for a Win32 error code or an HRESULT, in UTF-8,
// without the trailing line break; a neutral text when the system has none.
std::string system_message(DWORD code);

OsError os_error_from_win32(std::string context, DWORD code);
OsError os_error_from_hresult(std::string context, HRESULT hr);
OsError os_error_from_ntstatus(std::string context, LONG status);

[[noreturn]] void throw_win32_error(std::string context, DWORD code);
// Reads GetLastError() first thing.
[[noreturn]] void throw_last_error(std::string context);
[[noreturn]] void throw_hresult(HRESULT hr, std::string context);
[[noreturn]] void throw_ntstatus(LONG status, std::string context);

inline void check_hresult(HRESULT hr, const char* context) {
  if (FAILED(hr)) throw_hresult(hr, context);
}

}  // namespace qiro::win
