#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "logic/signature_verdict.h"
#include "win/unique_handle.h"

namespace qiro::win {

struct ChainFacts {
  // CERT_TRUST_STATUS::dwErrorStatus of the whole chain.
  DWORD error_status = 0;
  // SHA-256 of each certificate above the first one: its issuers up to the root.
  std::vector<CertificateFingerprint> ca_fingerprints;
};

// The chain from `certificate` up to a root for the use `usage_oid`, as it
// stood at `as_of` (null: now), with issuers from `extra_certificates` and
// the system's stores; nothing is fetched and revocation is not checked.
// Empty when none can be built (GetLastError says why).
UniqueCertChain build_chain(PCCERT_CONTEXT certificate, const FILETIME* as_of, HCERTSTORE extra_certificates,
                            const char* usage_oid);

// The chain from `certificate` up to a root, for the use `usage_oid`, as it
// stood at `as_of`. Issuers come from `extra_certificates` (those a signature
// carries) and the system's stores; nothing is fetched from the network and
// revocation is not checked, so the call never waits on a server. Throws
// OsError when no chain can be built.
ChainFacts examine_chain(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid);

// Only the error bits of that chain.
DWORD chain_error_status(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid);

}  // namespace qiro::win
