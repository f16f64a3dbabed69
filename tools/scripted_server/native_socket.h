#pragma once
// The little the test servers need of each platform's sockets, in one place.
#include <stdexcept>

#ifdef _WIN32
#include "win/unique_socket.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/posix_handles.h"
#endif

namespace qiro::testing::native {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
// The program's own owner for a socket.
using UniqueSocket = win::UniqueSocket;
inline int poll_sockets(pollfd* fds, unsigned long count, int timeout_ms) { return WSAPoll(fds, count, timeout_ms); }

// Winsock must be started once per process user; the count is kept by Winsock.
struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~WinsockUser() { WSACleanup(); }
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
using UniqueSocket = http::UniqueFd;
inline int poll_sockets(pollfd* fds, unsigned long count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }
struct WinsockUser {};
#endif

}  // namespace qiro::testing::native
