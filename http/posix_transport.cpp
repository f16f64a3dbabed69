// The transport over BSD sockets (Linux and other POSIX hosts).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "http/http_client.h"
#include "http/posix_handles.h"
#include "http/transport.h"

namespace qiro::http {
namespace {

std::string system_message(int code) { return std::strerror(code) + std::string(" (errno ") + std::to_string(code) + ")"; }

class PosixConnection : public Connection {
 public:
  explicit PosixConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  // A recv or send blocked on another thread returns at once (0 or EPIPE).
  void shut_down() noexcept override { ::shutdown(fd_.get(), SHUT_RDWR); }

  void send_all(const char* data, std::size_t size) override {
    while (size > 0) {
      // MSG_NOSIGNAL: a peer that went away is an error here, not SIGPIPE.
      ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw HttpError(HttpError::Kind::Reset, "sending the request failed: " + system_message(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    set_receive_timeout(timeout);
    for (;;) {
      ssize_t n = ::recv(fd_.get(), buffer, capacity, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        throw HttpError(HttpError::Kind::Timeout,
                        "no data from the server for " + std::to_string(timeout.count()) + " ms");
      throw HttpError(HttpError::Kind::Reset, "the connection broke off: " + system_message(errno));
    }
  }

 private:
  // SO_RCVTIMEO bounds each recv without an extra poll per read; it is set
  // only when the timeout changes. Zero (or less) waits without limit.
  void set_receive_timeout(std::chrono::milliseconds timeout) {
    if (timeout == current_timeout_) return;
    auto ms = timeout.count() > 0 ? timeout.count() : 0;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      throw HttpError(HttpError::Kind::Connect, "setting the read timeout failed: " + system_message(errno));
    current_timeout_ = timeout;
  }

  UniqueFd fd_;
  std::chrono::milliseconds current_timeout_{-1};
};

class PosixTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port) override {
    std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
      // AI_ADDRCONFIG hides loopback-only families on hosts without other
      // addresses; ask again without it before giving up.
      hints.ai_flags = AI_NUMERICSERV;
      rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    }
    if (rc != 0 || found == nullptr)
      throw HttpError(HttpError::Kind::Connect, "cannot resolve " + host + ": " + gai_strerror(rc));
    const UniqueAddrInfo addresses(found);
    int last_error = 0;
    for (addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
      UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
      if (fd.get() < 0) {
        last_error = errno;
        continue;
      }
      if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return std::make_unique<PosixConnection>(std::move(fd));
      last_error = errno;
    }
    throw HttpError(HttpError::Kind::Connect, "cannot connect to " + where + ": " + system_message(last_error));
  }
};

}  // namespace

std::shared_ptr<Transport> make_system_transport() { return std::make_shared<PosixTransport>(); }

}  // namespace qiro::http
