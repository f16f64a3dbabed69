#pragma once
#include <netdb.h>
#include <unistd.h>

#include "http/unique_resource.h"

// The POSIX resources the socket transport and the host test support hold,
// one owner alias per kind.
namespace qiro::http {

// File descriptors (sockets, files): -1 means none.
using UniqueFd = UniqueAny<int, &::close, -1>;
// Address lists from getaddrinfo.
using UniqueAddrInfo = UniqueAny<addrinfo*, &::freeaddrinfo>;

}  // namespace qiro::http
