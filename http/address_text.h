#pragma once
// How a connect error names one address of a getaddrinfo list, the same for
// both socket transports: BSD sockets and Winsock share getnameinfo and its
// flags. Each transport includes its own socket header before this one
// (<netdb.h>, or <ws2tcpip.h> on Windows); this header names neither, since
// the portable core never includes <windows.h>.
#include <string>

#include "http/connect_attempts.h"

namespace qiro::http {

// "192.0.2.1:80" or "[2001:db8::1]:80"; the address family when the system
// cannot turn the address into text.
inline std::string numeric_address(const addrinfo& a) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(a.ai_addr, static_cast<socklen_t>(a.ai_addrlen), host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "(an address of family " + std::to_string(a.ai_family) + ")";
  return numeric_endpoint(host, static_cast<unsigned>(std::stoul(service)));
}

}  // namespace qiro::http
