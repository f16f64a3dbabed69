#pragma once
#include <memory>

#include "http/tls.h"

namespace qiro::win {

// TLS by Windows itself: Schannel through SSPI, TLS 1.2 at least (1.3 where
// the system has it), the server's certificate checked by
// check_server_certificate.
std::shared_ptr<http::TlsLayer> make_schannel_tls();

}  // namespace qiro::win
