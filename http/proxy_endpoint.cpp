/*
 * Writes a proxy as host and port, bracketing hosts that hold a colon.
 */
#include "http/proxy.h"

namespace qiro::http {

std::string ProxyEndpoint::text() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace qiro::http
