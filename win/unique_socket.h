#pragma once
// Winsock must come before <windows.h>, which unique_handle.h includes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "win/unique_handle.h"

// Winsock's resources, owned like every other handle (closing keeps the
// last error, which is also what WSAGetLastError reads).
namespace qiro::win {

using UniqueSocket = UniqueAny<SOCKET, &closesocket, INVALID_SOCKET>;
// Address lists from getaddrinfo.
using UniqueAddrInfo = UniqueAny<addrinfo*, &freeaddrinfo>;

}  // namespace qiro::win
