// The transport over BSD sockets (Linux and other POSIX hosts).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>
#include <utility>

#include "http/address_text.h"
#include "http/cancellation.h"
#include "http/connect_attempts.h"
#include "http/http_client.h"
#include "http/posix_handles.h"
#include "http/transport.h"

namespace qiro::http {
namespace {

std::string system_message(int code) {
  return std::strerror(code) + std::string(" (errno ") + std::to_string(code) + ")";
}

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
      throw HttpError(HttpError::Kind::SocketOption, "setting the read timeout failed: " + system_message(errno));
    current_timeout_ = timeout;
  }

  UniqueFd fd_;
  std::chrono::milliseconds current_timeout_{-1};
};

// A pipe whose read end turns readable when the cancel is raised, so that a
// poll on a connecting socket wakes for it too.
class WakeUpPipe {
 public:
  WakeUpPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
      throw HttpError(HttpError::Kind::Connect, "no pipe to cancel the connect with: " + system_message(errno));
    read_.reset(ends[0]);
    write_.reset(ends[1]);
  }
  int read_end() const { return read_.get(); }
  // From the cancelling thread. One byte is enough and always fits.
  void wake() noexcept {
    const char byte = 1;
    if (::write(write_.get(), &byte, 1) < 0) {
      // Only a broken pipe could refuse it, and both ends live as long as we do.
    }
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

struct AttemptResult {
  int error = 0;  // errno of the failure, 0 on success
  bool timed_out = false;
};

// Connects `fd` to `a`: non-blocking, then a poll on the socket and the
// cancel's pipe, since a blocking connect to a host that never answers the
// SYN waits for the kernel's retries (about 134 s on Linux) and nothing but
// closing the socket would wake it. Without a bound the poll waits as long as
// the kernel keeps trying, so the system's own connect timeout still ends it.
// The socket is made blocking again afterwards for the plain recv loop.
AttemptResult connect_once(int fd, const addrinfo& a, std::chrono::milliseconds bound, const WakeUpPipe& cancel) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return {errno, false};
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return {errno, false};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int wait_ms = -1;
      if (bound.count() > 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {0, true};
        wait_ms = static_cast<int>(left.count());
      }
      pollfd waits[2] = {{fd, POLLOUT, 0}, {cancel.read_end(), POLLIN, 0}};
      const int ready = ::poll(waits, 2, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        // Only EFAULT, EINVAL or ENOMEM are left, none of which a test can
        // bring about: said as the connect's error, never as a timeout.
        return {errno, false};
      }
      if (waits[1].revents != 0) throw cancelled_error();
      if (waits[0].revents != 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return {errno, false};
    if (error != 0) return {error, false};
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return {errno, false};
  return {};
}

// getaddrinfo waits for the resolver's own timeouts and nothing interrupts
// it, so it runs on a thread that a cancel abandons. That thread owns the
// names it asks for and the list it fills.
UniqueAddrInfo look_up(const std::string& host, std::uint16_t port, CancelSignal& cancel) {
  struct Lookup {
    int rc = EAI_FAIL;
    UniqueAddrInfo found;
  };
  const auto lookup = std::make_shared<Lookup>();
  run_abandonable(
      [lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (rc != 0) {
          // AI_ADDRCONFIG hides loopback-only families on hosts without other
          // addresses; ask again without it before giving up.
          hints.ai_flags = AI_NUMERICSERV;
          rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        }
        lookup->rc = rc;
        lookup->found.reset(rc == 0 ? found : nullptr);
      },
      cancel);
  if (lookup->rc != 0 || !lookup->found)
    throw HttpError(HttpError::Kind::Connect, "cannot resolve " + host + ": " + gai_strerror(lookup->rc));
  return std::move(lookup->found);
}

class PosixTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds attempt_timeout, CancelSignal& cancel) override {
    const UniqueAddrInfo addresses = look_up(host, port, cancel);
    std::vector<const addrinfo*> list;
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) list.push_back(a);
    WakeUpPipe wake_up;
    const auto registration = cancel.on_raise([&wake_up] { wake_up.wake(); });
    std::unique_ptr<Connection> connection;
    connect_first(
        list.size(),
        [&](std::size_t i) {
          const addrinfo& address = *list[i];
          UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
          if (fd.get() < 0) {
            const std::string reason = "no socket: " + system_message(errno);
            return ConnectOutcome::failed(numeric_address(address), reason);
          }
          const AttemptResult result = connect_once(fd.get(), address, attempt_timeout, wake_up);
          if (result.timed_out) return ConnectOutcome::timed_out(numeric_address(address));
          if (result.error != 0) return ConnectOutcome::failed(numeric_address(address), system_message(result.error));
          connection = std::make_unique<PosixConnection>(std::move(fd));
          return ConnectOutcome::connected(numeric_address(address));
        },
        host + ":" + std::to_string(port), attempt_timeout);
    return connection;
  }
};

}  // namespace

std::shared_ptr<Transport> make_system_transport() { return std::make_shared<PosixTransport>(); }

}  // namespace qiro::http
