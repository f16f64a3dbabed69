#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <vector>

#include "logic/certificate_fields.h"
#include "logic/signature_verdict.h"
#include "win/unique_handle.h"

namespace qiro::win {

struct ChainFacts {
  // CERT_TRUST_STATUS::dwErrorStatus of the whole chain.
  DWORD error_status = 0;
  // SHA-256 of each certificate above the first one: its issuers up to the root.
  std::vector<CertificateFingerprint> ca_fingerprints;
  // The CAs between the first certificate and the root, read by our own
  // reader (nullopt: unreadable): Wine's chain engine does not narrow the
  // usage along the chain, so their extended key usages are judged by us.
  std::vector<std::optional<CertificateFields>> intermediate_cas;
};

// Where the chain engine may look for an issuer it does not hold.
enum class IssuerRetrieval {
  // Only the stores and the engine's cache: the package check, which must
  // never wait on the network (a user without one still gets the verdict).
  CacheOnly,
  // Also the network, as Windows builds a web server's chain: an
  // intermediate from the address in the certificate's AIA extension, a
  // root from Windows' root update where the system has it; each fetch is
  // bounded by `url_retrieval_timeout`.
  Network,
};

// What CertGetCertificateChain is given for each kind of retrieval.
struct ChainRequest {
  DWORD flags = 0;
  DWORD url_retrieval_timeout_ms = 0;  // 0: the engine's own default
};
ChainRequest chain_request(IssuerRetrieval retrieval);

// The chain from `certificate` up to a root for the use `usage_oid`, as it
// stood at `as_of` (null: now), with issuers from `extra_certificates` and
// the system's stores, and from the network only as `retrieval` allows;
// revocation is not checked. Empty when none can be built (GetLastError
// says why).
UniqueCertChain build_chain(PCCERT_CONTEXT certificate, const FILETIME* as_of, HCERTSTORE extra_certificates,
                            const char* usage_oid, IssuerRetrieval retrieval);

// The chain from `certificate` up to a root, for the use `usage_oid`, as it
// stood at `as_of`. Issuers come from `extra_certificates` (those a signature
// carries) and the system's stores; nothing is fetched from the network and
// revocation is not checked, so the call never waits on a server. Throws
// OsError when no chain can be built.
ChainFacts examine_chain(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid);

}  // namespace qiro::win
