#pragma once
#include <memory>

#include "http/tls.h"
#include "win/sspi_functions.h"

namespace qiro::win {

// TLS by Windows itself: Schannel through SSPI, TLS 1.2 at least (1.3 where
// the system has it), the server's certificate checked by
// check_server_certificate. One layer per client: its credentials handle
// is made at the first handshake and kept for the layer's lifetime, so that
// Schannel resumes the session on the next connection to the same server
// (a redirect's next hop, a reconnect) instead of a full handshake.
std::shared_ptr<http::TlsLayer> make_schannel_tls();
// The same over another SSPI table (a scripted Schannel in tests), which
// must outlive the layer and every connection it made.
std::shared_ptr<http::TlsLayer> make_schannel_tls(const SecurityFunctionTableW& functions);

}  // namespace qiro::win
