// The transport over Winsock. Plain blocking recv with SO_RCVTIMEO: it is
// the fastest way to read under both Windows and Wine (Asio's reads measured
// about thirty times slower under Wine).
#include "win/unique_socket.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/address_text.h"
#include "http/cancellation.h"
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

// One use of Winsock: WSAStartup, and the matching WSACleanup at its end.
// Winsock counts them, so each user keeps it started for as long as it needs.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    rc_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUse() {
    if (rc_ == 0) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  int result() const { return rc_; }

 private:
  int rc_;
};

// Started once for the process; the matching WSACleanup runs at exit.
void ensure_winsock_started() {
  static const WinsockUse session;
  if (session.result() != 0)
    throw HttpError(HttpError::Kind::Connect, "WSAStartup failed: " + winsock_message(session.result()));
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

struct AttemptResult {
  int error = 0;  // Winsock error of the failure, 0 on success
  bool timed_out = false;
};

bool set_non_blocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Connects `s` to `a`: non-blocking, then a wait on the socket's connect
// event and the cancel's event together, since nothing wakes a blocking
// connect but the socket's closing or the system's timeout (about 21 s per
// address on Windows, about 130 s under Wine). Without a bound the wait
// lasts as long as the system keeps trying, so its own connect timeout still
// ends it. The socket is made blocking again afterwards, since the reads rely
// on blocking recv with SO_RCVTIMEO.
AttemptResult connect_once(SOCKET s, const addrinfo& a, std::chrono::milliseconds bound, HANDLE cancel) {
  // A WSAEVENT is an event handle; WSACloseEvent is CloseHandle.
  const win::UniqueHandle connect_event(WSACreateEvent());
  if (!connect_event) return {WSAGetLastError(), false};
  // Makes the socket non-blocking and sets the event when the connect ends,
  // whichever way it ends.
  if (WSAEventSelect(s, connect_event.get(), FD_CONNECT) != 0) return {WSAGetLastError(), false};
  if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return {code, false};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const WSAEVENT events[2] = {connect_event.get(), cancel};
    for (;;) {
      DWORD wait_ms = WSA_INFINITE;
      if (bound.count() > 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {0, true};
        wait_ms = static_cast<DWORD>(left.count());
      }
      const DWORD which = WSAWaitForMultipleEvents(2, events, FALSE, wait_ms, FALSE);
      if (which == WSA_WAIT_EVENT_0 + 1) throw cancelled_error();
      if (which == WSA_WAIT_FAILED) return {WSAGetLastError(), false};
      if (which == WSA_WAIT_TIMEOUT) continue;
      WSANETWORKEVENTS happened{};
      if (WSAEnumNetworkEvents(s, connect_event.get(), &happened) != 0) return {WSAGetLastError(), false};
      if ((happened.lNetworkEvents & FD_CONNECT) == 0) continue;
      if (happened.iErrorCode[FD_CONNECT_BIT] != 0) return {happened.iErrorCode[FD_CONNECT_BIT], false};
      break;
    }
  }
  // A socket with an event selection cannot be made blocking: drop it first.
  if (WSAEventSelect(s, nullptr, 0) != 0 || !set_non_blocking(s, false)) return {WSAGetLastError(), false};
  return {};
}

// getaddrinfo waits for the resolver's own timeouts and nothing interrupts
// it, so it runs on a thread that a cancel abandons. That thread owns the
// names it asks for, the list it fills and a use of Winsock of its own, so
// that a program ending meanwhile does not clean Winsock up under it.
UniqueAddrInfo look_up(const std::string& host, std::uint16_t port, CancelSignal& cancel) {
  struct Lookup {
    int rc = WSANO_RECOVERY;
    UniqueAddrInfo found;
  };
  const auto lookup = std::make_shared<Lookup>();
  run_abandonable(
      [lookup, host, service = std::to_string(port)] {
        const WinsockUse winsock;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        lookup->rc =
            winsock.result() != 0 ? winsock.result() : ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        lookup->found.reset(lookup->rc == 0 ? found : nullptr);
      },
      cancel);
  if (lookup->rc != 0 || !lookup->found)
    throw HttpError(HttpError::Kind::Connect, "cannot resolve " + host + ": " + winsock_message(lookup->rc));
  return std::move(lookup->found);
}

class WinsockTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds attempt_timeout, CancelSignal& cancel) override {
    ensure_winsock_started();
    const UniqueAddrInfo addresses = look_up(host, port, cancel);
    std::vector<const addrinfo*> list;
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) list.push_back(a);
    const win::UniqueHandle cancel_event(WSACreateEvent());
    if (!cancel_event)
      throw HttpError(HttpError::Kind::Connect,
                      "no event to cancel the connect with: " + winsock_message(WSAGetLastError()));
    const auto registration = cancel.on_raise([event = cancel_event.get()] { WSASetEvent(event); });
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
          const AttemptResult result = connect_once(s.get(), address, attempt_timeout, cancel_event.get());
          if (result.timed_out) return ConnectOutcome::timed_out(numeric_address(address));
          if (result.error != 0) return ConnectOutcome::failed(numeric_address(address), winsock_message(result.error));
          connection = std::make_unique<WinsockConnection>(std::move(s));
          return ConnectOutcome::connected(numeric_address(address));
        },
        host + ":" + std::to_string(port), attempt_timeout);
    return connection;
  }
};

}  // namespace

std::shared_ptr<Transport> make_system_transport() { return std::make_shared<WinsockTransport>(); }

}  // namespace qiro::http
