#pragma once
#include <memory>

#include "http/proxy.h"
#include "http/proxy_sign_in.h"
#include "http/tls.h"
#include "http/transport.h"

namespace qiro::http {

// What the HTTP client takes from the system. Only the transport is needed:
// without a resolver every request goes direct, without a TLS layer an https
// URL fails (Kind::Tls), without a sign-in a proxy's 407 fails.
struct ClientServices {
  std::shared_ptr<Transport> transport;
  std::shared_ptr<ProxyResolver> proxies;
  std::shared_ptr<TlsLayer> tls;
  std::shared_ptr<ProxySignIn> proxy_sign_in;
};

// The system's own: sockets, and on Windows the user's proxy settings,
// Schannel and SSPI (on other hosts the sockets alone).
ClientServices make_system_client_services();

}  // namespace qiro::http
