#pragma once
#include "win/sspi_handles.h"

namespace qiro::win {

// Client credentials for Schannel: no client certificate, protocols from
// TLS 1.2 on, strong ciphers only, and the server's certificate left to our
// own check (Schannel's automatic one would consult revocation lists over
// the network), from `functions` (the system's SSPI, or a scripted one).
// Throws HttpError (Kind::Tls) when Schannel gives none.
UniqueCredentials acquire_schannel_credentials(const SecurityFunctionTableW& functions);

}  // namespace qiro::win
