#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace qiro::win {

// Checks the certificate a TLS server presented as Windows checks a web
// server's: a chain for server authentication up to a root this system
// trusts, every certificate valid now, and `server_name` (a DNS name or an
// IP address) among the names it was issued for. Issuers the server sent
// along come from the certificate's own store; nothing is fetched and
// revocation is not checked, so the check never waits on the network.
// Throws HttpError (Kind::Tls) naming the cause.
void check_server_certificate(PCCERT_CONTEXT certificate, const std::string& server_name);

}  // namespace qiro::win
