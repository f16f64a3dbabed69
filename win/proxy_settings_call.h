#pragma once
#include <windows.h>

// What one read of the user's proxy settings told, decided from what the
// call left behind alone, so that the branches real Windows takes (and Wine
// never does) are checked with recorded facts.
namespace qiro::win {

enum class ProxySettingsCall {
  Read,        // the settings were read
  NoneStored,  // the user never set any: the plain case, no failure
  Unreadable,  // the settings exist but could not be read: a failure to log
};

// `succeeded`: what WinHttpGetIEProxyConfigForCurrentUser returned;
// `last_error`: GetLastError right after it.
ProxySettingsCall classify_proxy_settings_call(BOOL succeeded, DWORD last_error) noexcept;

}  // namespace qiro::win
