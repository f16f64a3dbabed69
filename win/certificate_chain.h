#pragma once
#include <windows.h>
#include <wincrypt.h>

namespace qiro::win {

// CERT_TRUST_STATUS::dwErrorStatus of the chain from `certificate` up to a
// root, for the use `usage_oid`, as it stood at `as_of`. Issuers come from
// `extra_certificates` (those a signature carries) and the system's stores;
// nothing is fetched from the network and revocation is not checked, so
// the call never waits on a server. Throws OsError when no chain can be built.
DWORD chain_error_status(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid);

}  // namespace qiro::win
