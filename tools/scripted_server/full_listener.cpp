#include "tools/scripted_server/full_listener.h"

#include <stdexcept>
#include <vector>

#include "tools/scripted_server/native_socket.h"

namespace qiro::testing {
namespace {

#ifdef _WIN32
bool set_non_blocking(native::Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
bool set_non_blocking(native::Socket s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
#endif

// A queued connect completes at once on loopback; one still pending after
// this long was dropped, so the queue is full. Only a guard for the set-up:
// the tests themselves wait for the client's error, not for a time.
constexpr int kQueuedWithinMs = 1000;
constexpr int kMaxFillers = 16;

}  // namespace

class FullListener::Impl {
 public:
  Impl() {
    listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listener_) throw std::runtime_error("full listener: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 0) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("full listener: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    fill(address);
  }

  std::uint16_t port() const { return port_; }

 private:
  void fill(const sockaddr_in& address) {
    for (int i = 0; i < kMaxFillers; ++i) {
      native::UniqueSocket filler(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
      if (!filler) throw std::runtime_error("full listener: no socket for a filler");
      const native::Socket s = filler.get();
      fillers_.push_back(std::move(filler));
      if (!set_non_blocking(s)) throw std::runtime_error("full listener: filler not non-blocking");
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd p{};
      p.fd = s;
      p.events = POLLOUT;
      const int ready = native::poll_sockets(&p, 1, kQueuedWithinMs);
      if (ready < 0) throw std::runtime_error("full listener: poll failed");
      if (ready == 0) return;  // this SYN went unanswered: the queue is full
      if ((p.revents & (POLLERR | POLLHUP)) != 0) throw std::runtime_error("full listener: a filler was refused");
    }
    throw std::runtime_error("full listener: the queue never filled up");
  }

  // Held for its lifetime only: Winsock's start and cleanup.
  [[maybe_unused]] native::WinsockUser winsock_;
  native::UniqueSocket listener_;
  std::vector<native::UniqueSocket> fillers_;
  std::uint16_t port_ = 0;
};

FullListener::FullListener() : impl_(std::make_unique<Impl>()) {}
FullListener::~FullListener() = default;
std::uint16_t FullListener::port() const { return impl_->port(); }
std::string FullListener::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port()); }

}  // namespace qiro::testing
