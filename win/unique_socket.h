#pragma once
// Winsock must come before <windows.h>, which unique_handle.h includes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "win/unique_handle.h"

// Winsock's resources, owned like every other handle (closing keeps the
// last error, which is also what WSAGetLastError reads).
namespace qiro::win {

struct SocketTraits {
  using Value = SOCKET;
  static Value invalid() noexcept { return INVALID_SOCKET; }
  static void close(Value value) noexcept { closesocket(value); }
};
using UniqueSocket = UniqueResource<SocketTraits>;

// Address lists from getaddrinfo.
struct AddrInfoTraits {
  using Value = addrinfo*;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { freeaddrinfo(value); }
};
using UniqueAddrInfo = UniqueResource<AddrInfoTraits>;

}  // namespace qiro::win
