#include "win/sspi_functions.h"

#include "http/http_client.h"
#include "win/hex_code.h"

namespace qiro::win {
namespace {

// The table, or null when the system has none (the reason in `error`).
struct LoadedSspi {
  const SecurityFunctionTableW* table = nullptr;
  DWORD error = 0;
};

LoadedSspi load_sspi() {
  // Only from the system folder: a secur32.dll planted beside the program
  // (a downloads folder) must never load.
  const HMODULE module = LoadLibraryExW(L"secur32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return {nullptr, GetLastError()};
  const auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitSecurityInterfaceW")));
  if (!init) return {nullptr, GetLastError()};
  const SecurityFunctionTableW* table = init();
  return {table, table ? DWORD{0} : static_cast<DWORD>(ERROR_PROC_NOT_FOUND)};
}

}  // namespace

const SecurityFunctionTableW& sspi_functions() {
  static const LoadedSspi loaded = load_sspi();
  if (!loaded.table)
    throw http::HttpError(http::HttpError::Kind::Tls,
                          "the system's TLS (secur32.dll) cannot be loaded (error " + hex_code(loaded.error) + ")");
  return *loaded.table;
}

}  // namespace qiro::win
