#pragma once
#include <netdb.h>
#include <unistd.h>

#include "http/unique_resource.h"

// The POSIX resources the socket transport holds, one owner alias per kind.
namespace qiro::http {

// File descriptors (sockets): -1 means none.
struct FdTraits {
  using Value = int;
  static Value invalid() noexcept { return -1; }
  static void close(Value value) noexcept { ::close(value); }
};
using UniqueFd = UniqueResource<FdTraits>;

// Address lists from getaddrinfo.
struct AddrInfoTraits {
  using Value = addrinfo*;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::freeaddrinfo(value); }
};
using UniqueAddrInfo = UniqueResource<AddrInfoTraits>;

}  // namespace qiro::http
