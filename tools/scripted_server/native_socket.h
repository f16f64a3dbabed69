#pragma once
// The little the test servers need of each platform's sockets, in one place.
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qiro::testing::native {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline void close_socket(Socket s) { closesocket(s); }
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
inline void close_socket(Socket s) { ::close(s); }
inline int poll_sockets(pollfd* fds, unsigned long count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }
struct WinsockUser {};
#endif

}  // namespace qiro::testing::native
