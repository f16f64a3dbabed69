// SCH_CREDENTIALS and its TLS_PARAMETERS need UNICODE_STRING and this switch.
#define SCHANNEL_USE_BLACKLISTS
#include <windows.h>
#include <subauth.h>

#include "win/schannel_credentials.h"

#include <schannel.h>

#include "http/http_client.h"
#include "win/hex_code.h"

namespace qiro::win {

UniqueCredentials acquire_schannel_credentials(const SecurityFunctionTableW& functions) {
  constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  constexpr DWORD kAllowed = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
  SspiHandle held;
  TimeStamp expiry{};
  // Windows 10 1809 and later take SCH_CREDENTIALS, the only form that
  // offers TLS 1.3; it names what to leave out, so everything but 1.2 and
  // 1.3 is disabled, versions yet unknown included.
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = ~kAllowed;
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = kFlags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  SECURITY_STATUS status =
      functions.AcquireCredentialsHandleW(nullptr, const_cast<LPWSTR>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                          &modern, nullptr, nullptr, &held.handle, &expiry);
  if (status != SEC_E_OK) {
    // Older systems (and Wine) know SCHANNEL_CRED only: TLS 1.2.
    SCHANNEL_CRED classic{};
    classic.dwVersion = SCHANNEL_CRED_VERSION;
    classic.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    classic.dwFlags = kFlags;
    status = functions.AcquireCredentialsHandleW(nullptr, const_cast<LPWSTR>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                 nullptr, &classic, nullptr, nullptr, &held.handle, &expiry);
  }
  if (status != SEC_E_OK)
    throw http::HttpError(http::HttpError::Kind::Tls,
                          "Schannel gave no credentials for TLS (" + hex_code(static_cast<DWORD>(status)) + ")");
  // Either field alone already tells the owner that there is a handle to
  // free (it compares the whole value with "none").
  held.held = true;
  held.functions = &functions;
  return UniqueCredentials(held);
}

}  // namespace qiro::win
