#include "win/proxy_settings_call.h"

namespace qiro::win {

ProxySettingsCall classify_proxy_settings_call(BOOL succeeded, DWORD last_error) noexcept {
  if (succeeded) return ProxySettingsCall::Read;
  // WinHTTP's documented answer for a user without any Internet Options
  // proxy settings stored.
  if (last_error == ERROR_FILE_NOT_FOUND) return ProxySettingsCall::NoneStored;
  return ProxySettingsCall::Unreadable;
}

}  // namespace qiro::win
