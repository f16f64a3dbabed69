#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "http/cancellation.h"
#include "http/transport.h"

namespace qiro::http {

// Makes a connection private: the system's TLS (Schannel on Windows) runs a
// handshake over an open connection, which may be a direct one or a tunnel
// through a proxy.
class TlsLayer {
 public:
  virtual ~TlsLayer() = default;
  // Runs the handshake with `server_name` over `inner` (SNI; the server's
  // certificate checked against the roots the system trusts and against
  // `server_name`; TLS 1.2 at least) and returns the connection that carries
  // the request and the answer encrypted; it owns `inner`. Each read of the
  // handshake waits at most `read_timeout` (zero: without limit). A failure
  // throws HttpError of Kind::Tls naming why (untrusted, expired, wrong name,
  // no common protocol, cut off); raising `cancel` ends the handshake at once
  // with Kind::Cancelled. The returned connection's receive returns 0 only
  // for a clean close (close_notify or the peer's FIN) and its shut_down
  // wakes a blocked receive as the inner one does.
  virtual std::unique_ptr<Connection> secure(std::unique_ptr<Connection> inner, const std::string& server_name,
                                             std::chrono::milliseconds read_timeout, CancelSignal& cancel) = 0;
};

}  // namespace qiro::http
