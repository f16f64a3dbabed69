// The transport over Winsock. Plain blocking recv with SO_RCVTIMEO: it is
// the fastest way to read under both Windows and Wine (Asio's reads measured
// about thirty times slower under Wine).
#include "winsvc/unique_socket.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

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
      throw HttpError(HttpError::Kind::Connect,
                      "setting the read timeout failed: " + winsock_message(WSAGetLastError()));
    current_timeout_ = timeout;
  }


  UniqueSocket socket_;
  std::chrono::milliseconds current_timeout_{-1};
};

class WinsockTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port) override {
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
    int last_error = 0;
    for (addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
      UniqueSocket s(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
      if (s.get() == INVALID_SOCKET) {
        last_error = WSAGetLastError();
        continue;
      }
      if (::connect(s.get(), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0)
        return std::make_unique<WinsockConnection>(std::move(s));
      last_error = WSAGetLastError();
    }
    throw HttpError(HttpError::Kind::Connect,
                    "cannot connect to " + host + ":" + service + ": " + winsock_message(last_error));
  }
};

}  // namespace

std::shared_ptr<Transport> make_system_transport() { return std::make_shared<WinsockTransport>(); }

}  // namespace qiro::http
