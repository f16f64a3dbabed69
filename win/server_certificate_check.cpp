#include "win/server_certificate_check.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "logic/oids.h"
#include "trace/failure_trace.h"
#include "win/certificate_chain.h"
#include "win/hex_code.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::win {
namespace {

[[noreturn]] void refuse(const std::string& server_name, const std::string& why) {
  throw http::HttpError(http::HttpError::Kind::Tls, "the certificate of " + server_name + " is refused: " + why);
}

// The chain's own status bits, read before the policy: Wine's chain policy
// lets a partial chain (an issuer that is not in any store) pass, so these
// are the verdict wherever they are set. Revocation is not asked for, so its
// "unknown" and "offline" bits are no fault.
// `detail` says what the network gave for a chain that was short of an issuer.
void check_chain_status(DWORD status, const std::string& server_name, const std::string& detail) {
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
      refuse(server_name, std::string(cause.reason) + " (chain status " + hex_code(status) + ")" + detail);
  }
  if (faults != 0) refuse(server_name, "its chain is not sound (chain status " + hex_code(status) + ")" + detail);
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

// A chain the network may complete: an issuer the stores lack, or a root
// that Windows' root update may know.
bool short_of_an_issuer(DWORD status) {
  return (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0;
}

std::vector<PCCERT_CONTEXT> elements_of(const CERT_CHAIN_CONTEXT& chain) {
  std::vector<PCCERT_CONTEXT> elements;
  if (chain.cChain == 0) return elements;
  const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
  for (DWORD i = 0; i < simple.cElement; ++i) elements.push_back(simple.rgpElement[i]->pCertContext);
  return elements;
}

std::string subject_of(PCCERT_CONTEXT certificate) {
  wchar_t name[256] = {};
  CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return "\"" + wide_to_utf8(name) + "\"";
}

// Where `certificate` says its issuer can be fetched (its AIA extension's
// caIssuers addresses), as the chain engine reads them.
std::string issuer_addresses(PCCERT_CONTEXT certificate) {
  const CERT_INFO& info = *certificate->pCertInfo;
  const CERT_EXTENSION* extension = CertFindExtension(szOID_AUTHORITY_INFO_ACCESS, info.cExtension, info.rgExtension);
  if (!extension) return {};
  CERT_AUTHORITY_INFO_ACCESS* access = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_AUTHORITY_INFO_ACCESS, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &access, &size))
    return {};
  const UniqueLocalMem<CERT_AUTHORITY_INFO_ACCESS> owner(access);
  std::string addresses;
  for (DWORD i = 0; i < access->cAccDescr; ++i) {
    const CERT_ACCESS_DESCRIPTION& description = access->rgAccDescr[i];
    if (std::strcmp(description.pszAccessMethod, szOID_PKIX_CA_ISSUERS) != 0 ||
        description.AccessLocation.dwAltNameChoice != CERT_ALT_NAME_URL)
      continue;
    addresses += (addresses.empty() ? "" : ", ") + wide_to_utf8(description.AccessLocation.pwszURL);
  }
  return addresses;
}

// What the stores lack, told for the log and for a refusal: the
// certificate at the top of the short chain and where its issuer is said
// to be.
std::string missing_issuer_text(PCCERT_CONTEXT top) {
  const std::string addresses = issuer_addresses(top);
  return subject_of(top) +
         (addresses.empty() ? " (it names no address to fetch it from)" : " (from " + addresses + ")");
}

// The chain again, with the network allowed, on a thread a close (or the
// bound) may abandon: the system's retrieval cannot be interrupted.
UniqueCertChain build_from_network(PCCERT_CONTEXT certificate, const std::string& server_name,
                                   const std::string& missing, http::CancelSignal& cancel) {
  struct Built {
    UniqueCertChain chain;
    DWORD error = 0;
  };
  const auto built = std::make_shared<Built>();
  const std::shared_ptr<const CERT_CONTEXT> own(CertDuplicateCertificateContext(certificate),
                                                &CertFreeCertificateContext);
  const bool finished = http::run_abandonable_within(
      [built, own] {
        built->chain = build_chain(own.get(), nullptr, own->hCertStore, kOidServerAuth, IssuerRetrieval::Network);
        if (!built->chain) built->error = GetLastError();
      },
      cancel, kServerChainLimit);
  if (!finished)
    refuse(server_name, "not trusted: no chain to a root this system trusts; fetching the issuer of " + missing +
                            " took longer than " + std::to_string(kServerChainLimit.count() / 1000) + " s");
  if (!built->chain) refuse(server_name, "no chain could be built (error " + hex_code(built->error) + ")");
  return std::move(built->chain);
}

// Names, for the support log, what the network added to the chain.
void trace_fetched(const CERT_CHAIN_CONTEXT& local, const CERT_CHAIN_CONTEXT& completed,
                   const std::string& server_name) {
  const std::vector<PCCERT_CONTEXT> held = elements_of(local);
  std::string fetched;
  for (const PCCERT_CONTEXT element : elements_of(completed)) {
    bool known = false;
    for (const PCCERT_CONTEXT old : held)
      known = known || CertCompareCertificate(X509_ASN_ENCODING, element->pCertInfo, old->pCertInfo);
    if (!known) fetched += (fetched.empty() ? "" : ", ") + subject_of(element);
  }
  trace_step("the certificate chain of " + server_name +
             " was completed from the network: " + (fetched.empty() ? std::string("nothing new") : fetched));
}

}  // namespace

void check_server_certificate(PCCERT_CONTEXT certificate, const std::string& server_name, http::CancelSignal& cancel) {
  // Now, first from what the server sent along and the stores alone, as the
  // chain engine looks there before it asks the network; the network only
  // for what they lack.
  UniqueCertChain chain =
      build_chain(certificate, nullptr, certificate->hCertStore, kOidServerAuth, IssuerRetrieval::CacheOnly);
  if (!chain) refuse(server_name, "no chain could be built (error " + hex_code(GetLastError()) + ")");
  std::string detail;
  if (short_of_an_issuer(chain.get()->TrustStatus.dwErrorStatus)) {
    const std::vector<PCCERT_CONTEXT> local = elements_of(*chain.get());
    const std::string missing = local.empty() ? std::string("the certificate") : missing_issuer_text(local.back());
    UniqueCertChain completed = build_from_network(certificate, server_name, missing, cancel);
    if (short_of_an_issuer(completed.get()->TrustStatus.dwErrorStatus)) {
      detail = "; the network gave no issuer for " + missing;
      trace_failure_text("completing the certificate chain of " + server_name + " from the network",
                         "nothing fetched for the issuer of " + missing);
    } else {
      trace_fetched(*chain.get(), *completed.get(), server_name);
    }
    chain = std::move(completed);
  }
  check_chain_status(chain.get()->TrustStatus.dwErrorStatus, server_name, detail);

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
