#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <string>

#include "http/cancellation.h"

namespace qiro::win {

// The longest the chain engine may spend fetching what a server left out.
constexpr std::chrono::milliseconds kServerChainLimit{15000};

// Checks the certificate a TLS server presented as Windows checks a web
// server's: a chain for server authentication up to a root this system
// trusts, every certificate valid now, and `server_name` (a DNS name or an
// IP address) among the names it was issued for. Issuers come from what
// the server sent along, the system's stores and, when those leave the
// chain short, from the network as Windows fetches them for a web server
// (the intermediate at the certificate's AIA address, a root from Windows'
// root update), within kServerChainLimit in all; the support log names
// what was fetched. Revocation is not checked. Throws HttpError: Kind::Tls
// naming the cause, Kind::Cancelled at once when `cancel` is raised while
// the network is asked.
void check_server_certificate(PCCERT_CONTEXT certificate, const std::string& server_name, http::CancelSignal& cancel);

}  // namespace qiro::win
