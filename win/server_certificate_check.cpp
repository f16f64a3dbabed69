#include "win/server_certificate_check.h"

#include <string>

#include "http/http_client.h"
#include "logic/oids.h"
#include "win/certificate_chain.h"
#include "win/hex_code.h"
#include "win/unique_handle.h"

namespace qiro::win {
namespace {

[[noreturn]] void refuse(const std::string& server_name, const std::string& why) {
  throw http::HttpError(http::HttpError::Kind::Tls, "the certificate of " + server_name + " is refused: " + why);
}

// The chain's own status bits, read before the policy: Wine's chain policy
// lets a partial chain (an issuer that is not in any store) pass, so these
// are the verdict wherever they are set. Revocation is not asked for, so its
// "unknown" and "offline" bits are no fault.
void check_chain_status(DWORD status, const std::string& server_name) {
  struct Cause {
    DWORD bits;
    const char* reason;
  };
  static const Cause kCauses[] = {
      {CERT_TRUST_IS_NOT_TIME_VALID, "expired or not yet valid"},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, "not trusted: issued by a root this system does not trust"},
      {CERT_TRUST_IS_PARTIAL_CHAIN, "not trusted: no chain to a root this system trusts (an issuer is unknown)"},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature in its chain is not valid"},
      {CERT_TRUST_IS_REVOKED, "revoked"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "not issued for server authentication"},
      {CERT_TRUST_IS_CYCLIC, "its chain is cyclic"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "an issuer is not a certificate authority"},
      {CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
           CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT |
           CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT,
       "its chain breaks a constraint"},
  };
  const DWORD faults = status & ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  for (const Cause& cause : kCauses) {
    if ((faults & cause.bits) != 0)
      refuse(server_name, std::string(cause.reason) + " (chain status " + hex_code(status) + ")");
  }
  if (faults != 0) refuse(server_name, "its chain is not sound (chain status " + hex_code(status) + ")");
}

std::string policy_reason(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return "issued for another name";
    case static_cast<DWORD>(CERT_E_EXPIRED): return "expired or not yet valid";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT): return "not trusted: issued by a root this system does not trust";
    case static_cast<DWORD>(CERT_E_CHAINING): return "not trusted: no chain to a root this system trusts";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return "not issued for server authentication";
    case static_cast<DWORD>(CERT_E_REVOKED): return "revoked";
    default: return "refused by the system's check";
  }
}

}  // namespace

void check_server_certificate(PCCERT_CONTEXT certificate, const std::string& server_name) {
  // Now, with the issuers the server sent along.
  const UniqueCertChain chain = build_chain(certificate, nullptr, certificate->hCertStore, kOidServerAuth);
  if (!chain) refuse(server_name, "no chain could be built (error " + hex_code(GetLastError()) + ")");
  check_chain_status(chain.get()->TrustStatus.dwErrorStatus, server_name);

  // The host name (or address) the user asked for is what the certificate
  // must name; the chain policy matches it against the subject alternative
  // names and the common name as Windows does for a web server.
  std::wstring wide_name(server_name.begin(), server_name.end());
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = 0;
  ssl.pwszServerName = wide_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict))
    refuse(server_name, "the system's check could not run (error " + hex_code(GetLastError()) + ")");
  if (verdict.dwError != 0)
    refuse(server_name, policy_reason(verdict.dwError) + " (" + hex_code(verdict.dwError) + ")");
}

}  // namespace qiro::win
