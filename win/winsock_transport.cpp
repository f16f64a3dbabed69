// The transport over Winsock. Plain blocking recv with SO_RCVTIMEO: it is
// the fastest way to read under both Windows and Wine (Asio's reads measured
// about thirty times slower under Wine).
#include "win/unique_socket.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "http/connect_attempts.h"
#include "http/http_client.h"
#include "http/transport.h"

namespace qiro::http {
namespace {

using win::UniqueAddrInfo;
using win::UniqueSocket;

std::string winsock_message(int code) {
  const char* name = "";
  switch (code) {
    case WSAECONNRESET: name = "connection reset; "; break;
    case WSAECONNABORTED: name = "connection aborted; "; break;
    case WSAECONNREFUSED: name = "connection refused; "; break;
    case WSAETIMEDOUT: name = "timed out; "; break;
    case WSAENETUNREACH: name = "network unreachable; "; break;
    case WSAEHOSTUNREACH: name = "host unreachable; "; break;
    case WSAHOST_NOT_FOUND: name = "host not found; "; break;
    default: break;
  }
  return std::string(name) + "Winsock error " + std::to_string(code);
}

// WSAStartup once for the process; the matching WSACleanup runs at exit.
void ensure_winsock_started() {
  struct Session {
    int rc;
    Session() {
      WSADATA data;
      rc = WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Session() {
      if (rc == 0) WSACleanup();
    }
  };
  static Session session;
  if (session.rc != 0) throw HttpError(HttpError::Kind::Connect, "WSAStartup failed: " + winsock_message(session.rc));
}

class WinsockConnection : public Connection {
 public:
  explicit WinsockConnection(UniqueSocket s) : socket_(std::move(s)) {}

  // Called from the UI thread while the worker may be blocked in recv.
  // Under Wine 8 shutdown() alone does not wake a recv that is already
  // waiting (measured: the close waited out the 20 s read timeout); cancelling
  // the socket's pending I/O does, and the recv fails at once.
  void shut_down() noexcept override {
    ::shutdown(socket_.get(), SD_BOTH);
    CancelIoEx(reinterpret_cast<HANDLE>(socket_.get()), nullptr);
  }

  void send_all(const char* data, std::size_t size) override {
    while (size > 0) {
      int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
      int n = ::send(socket_.get(), data, piece, 0);
      if (n == SOCKET_ERROR)
        throw HttpError(HttpError::Kind::Reset, "sending the request failed: " + winsock_message(WSAGetLastError()));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    set_receive_timeout(timeout);
    int piece = capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity);
    int n = ::recv(socket_.get(), buffer, piece, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    int code = WSAGetLastError();
    // After a receive timeout Windows leaves the socket in an undefined
    // state; the caller fails the transfer and drops the connection.
    if (code == WSAETIMEDOUT)
      throw HttpError(HttpError::Kind::Timeout,
                      "no data from the server for " + std::to_string(timeout.count()) + " ms");
    throw HttpError(HttpError::Kind::Reset, "the connection broke off: " + winsock_message(code));
  }

 private:
  // Zero (or less) waits without limit.
  void set_receive_timeout(std::chrono::milliseconds timeout) {
    if (timeout == current_timeout_) return;
    DWORD ms = timeout.count() > 0 ? static_cast<DWORD>(timeout.count()) : 0;
    if (::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0)
      throw HttpError(HttpError::Kind::SocketOption,
                      "setting the read timeout failed: " + winsock_message(WSAGetLastError()));
    current_timeout_ = timeout;
  }

  UniqueSocket socket_;
  std::chrono::milliseconds current_timeout_{-1};
};

std::string numeric_address(const addrinfo& a) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(a.ai_addr, static_cast<socklen_t>(a.ai_addrlen), host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "(an address of family " + std::to_string(a.ai_family) + ")";
  return numeric_endpoint(host, static_cast<unsigned>(std::stoul(service)));
}

struct AttemptResult {
  int error = 0;  // Winsock error of the failure, 0 on success
  bool timed_out = false;
};

bool set_non_blocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Connects `s` to `a`. With a bound, the connect runs non-blocking and
// select waits for it: Windows' own connect gives up only after about 21 s
// per address, and under Wine the Linux kernel's retries take about 134 s.
// The socket is made blocking again afterwards, since the reads rely on
// blocking recv with SO_RCVTIMEO.
AttemptResult connect_once(SOCKET s, const addrinfo& a, std::chrono::milliseconds bound) {
  if (bound.count() <= 0) {
    if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) return {};
    return {WSAGetLastError(), false};
  }
  if (!set_non_blocking(s, true)) return {WSAGetLastError(), false};
  if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return {code, false};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {0, true};
      timeval wait{};
      wait.tv_sec = static_cast<long>(left.count() / 1000000);
      wait.tv_usec = static_cast<long>(left.count() % 1000000);
      // Windows reports a connect that succeeded as writable and one that
      // failed in the exception set (never as writable).
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      const int ready = ::select(0, nullptr, &writable, &failed, &wait);
      if (ready == SOCKET_ERROR) return {WSAGetLastError(), false};
      if (ready > 0) break;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
      return {WSAGetLastError(), false};
    if (error != 0) return {error, false};
  }
  if (!set_non_blocking(s, false)) return {WSAGetLastError(), false};
  return {};
}

class WinsockTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds attempt_timeout) override {
    ensure_winsock_started();
    std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr)
      throw HttpError(HttpError::Kind::Connect, "cannot resolve " + host + ": " + winsock_message(rc));
    const UniqueAddrInfo addresses(found);
    std::vector<const addrinfo*> list;
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) list.push_back(a);
    std::unique_ptr<Connection> connection;
    connect_first(
        list.size(),
        [&](std::size_t i) {
          const addrinfo& address = *list[i];
          UniqueSocket s(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
          if (s.get() == INVALID_SOCKET) {
            const std::string reason = "no socket: " + winsock_message(WSAGetLastError());
            return ConnectOutcome::failed(numeric_address(address), reason);
          }
          const AttemptResult result = connect_once(s.get(), address, attempt_timeout);
          if (result.timed_out) return ConnectOutcome::timed_out(numeric_address(address));
          if (result.error != 0) return ConnectOutcome::failed(numeric_address(address), winsock_message(result.error));
          connection = std::make_unique<WinsockConnection>(std::move(s));
          return ConnectOutcome::connected();
        },
        host + ":" + service, attempt_timeout);
    return connection;
  }
};

}  // namespace

std::shared_ptr<Transport> make_system_transport() { return std::make_shared<WinsockTransport>(); }

}  // namespace qiro::http
