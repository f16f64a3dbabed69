/*
 * Answers HTTP requests on a numeric address with scripted replies, whatever the requests ask for.
 * One thread accepts connections and starts a thread for each, which reads a request, records it,
 * takes the next reply from a queue shared by all connections and ends as that reply says. The
 * mutex guards the queue, the recorded requests and the connection count. The polling loops look
 * at the stop flag between short waits, and the destructor sets it before joining the threads.
 */
#include "tools/scripted_server/scripted_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tools/scripted_server/native_socket.h"

namespace qiro::testing {
namespace {

#ifdef _WIN32
constexpr int kSendFlags = 0;
#else
// A client that went away must not kill the test process with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// How often blocked loops look at the stop flag.
constexpr int kPollSliceMs = 20;
constexpr std::size_t kMaxRequestBytes = 1 << 20;

using Socket = native::UniqueSocket;

// Waits until `s` is readable (or writable); false when the server stops first.
bool wait_ready(native::Socket s, short events, const std::atomic<bool>& stopping) {
  // An error or hang-up on the socket also counts as ready; the accept, recv or send that follows
  // then reports it.
  while (!stopping.load()) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    int n = native::poll_sockets(&p, 1, kPollSliceMs);
    if (n < 0) return false;
    if (n > 0) return true;
  }
  return false;
}

char filler_byte(std::uint64_t offset) {
  // 61 is prime, so the pattern does not line up with power-of-two buffers.
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";
  return kAlphabet[offset % 61];
}

}  // namespace

// Depends only on the offset, so a test can work out any part of a padded body by itself:
// filler(60, 3) is "Y01", the last letter of the pattern and then its start.
std::string filler(std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = filler_byte(offset + i);
  return out;
}

// Members are destroyed in reverse order, so winsock_, declared first, outlives the sockets below
// it.
class ScriptedServer::Impl {
 public:
  Impl(std::vector<ScriptedReply> replies, std::string address)
      : replies_(replies.begin(), replies.end()), address_(std::move(address)) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(address_.c_str(), "0", &hints, &found) != 0 || found == nullptr)
      throw std::runtime_error("scripted server: bad address " + address_);
    ipv6_ = found->ai_family == AF_INET6;
    listener_ = Socket(::socket(found->ai_family, found->ai_socktype, found->ai_protocol));
    // The outcome is kept in a flag so that the address list is freed on success and failure alike
    // before anything throws.
    bool bound = listener_.valid() &&
                 ::bind(listener_.get(), found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
                 ::listen(listener_.get(), 16) == 0;
    freeaddrinfo(found);
    if (!bound) throw std::runtime_error("scripted server: cannot listen on " + address_);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&local), &length);
    // The chosen port is known only after the bind, and sits in a different structure for each
    // address family.
    port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    // Started last: the loop uses the members set above, and a throw after this point would
    // destroy a thread that is still joinable.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    {
      // Setting the flag under the lock keeps a stalling connection from checking it, missing the
      // notify and then sleeping out its whole stall.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_signal_.notify_all();
    // The acceptor is joined first because it alone adds to connection_threads_; after that the
    // list is fixed and can be walked without the lock.
    acceptor_.join();
    for (auto& t : connection_threads_) t.join();
  }

  std::uint16_t port() const { return port_; }
  // IPv6 needs brackets to set the port apart: address ::1 with port 8080 gives [::1]:8080.
  std::string host_port() const { return (ipv6_ ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connection_count() const {
    std::lock_guard lock(mutex_);
    return connection_count_;
  }

 private:
  void accept_loop() {
    while (wait_ready(listener_.get(), POLLIN, stopping_)) {
      Socket accepted(::accept(listener_.get(), nullptr, nullptr));
      if (!accepted.valid()) continue;
      std::lock_guard lock(mutex_);
      ++connection_count_;
      // The shared_ptr lets the lambda, whose captures are const in its body, still pass a Socket
      // that serve can reset.
      connection_threads_.emplace_back([this, s = std::make_shared<Socket>(std::move(accepted))] { serve(*s); });
    }
  }

  // Reads one request (up to CRLFCRLF). False when the peer closed or the server stops.
  bool read_request(const Socket& s, std::string& pending, std::string& request) {
    for (;;) {
      // Buffered bytes are searched before more are read, since one recv may bring several
      // requests. What follows the blank line stays in `pending` as the start of the next one.
      auto end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        request = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return true;
      }
      if (pending.size() > kMaxRequestBytes) return false;
      if (!wait_ready(s.get(), POLLIN, stopping_)) return false;
      char buffer[4096];
      auto n = ::recv(s.get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        // Keep what a client sent before it gave up, so tests can check it.
        if (!pending.empty()) record(pending);
        return false;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Takes the lock itself, so it must not be called with mutex_ held.
  void record(const std::string& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  bool send_all(const Socket& s, const char* data, std::size_t size) {
    while (size > 0) {
      if (!wait_ready(s.get(), POLLOUT, stopping_)) return false;
      // Winsock takes the length as an int, so large replies go out in pieces of at most 1 MiB.
      int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
      auto n = ::send(s.get(), data, piece, kSendFlags);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool send_padding(const Socket& s, std::uint64_t size) {
    // 61 * 1024 is 62464 bytes, so each repeat starts the pattern afresh and the whole padding
    // equals filler(0, size).
    std::string block = filler(0, 61 * 1024);  // a whole number of pattern periods
    while (size > 0) {
      auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
      if (!send_all(s, block.data(), piece)) return false;
      size -= piece;
    }
    return true;
  }

  void serve(Socket& s) {
    std::string pending;
    std::string request;
    while (read_request(s, pending, request)) {
      ScriptedReply reply;
      {
        // Recording the request and taking the reply under one lock keeps both in the same order
        // when several connections are busy.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // Once the script has run out, the request is still recorded, but the connection ends
        // without an answer.
        if (replies_.empty()) return;
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
      if (!send_all(s, reply.bytes.data(), reply.bytes.size())) return;
      if (!send_padding(s, reply.pad_body_bytes)) return;
      // The stall delays the ending, not the data, which has been sent by now. KeepOpen ignores
      // it.
      if (reply.then != ScriptedReply::Then::KeepOpen && reply.stall.count() > 0) {
        std::unique_lock lock(mutex_);
        // The wait releases the mutex, so other connections go on meanwhile; a stop ends it early.
        stop_signal_.wait_for(lock, reply.stall, [this] { return stopping_.load(); });
      }
      switch (reply.then) {
        // Goes on with the outer loop, where `pending` may already hold the next request.
        case ScriptedReply::Then::KeepOpen: continue;
        case ScriptedReply::Then::Close:
          ::shutdown(s.get(), 1);  // SHUT_WR / SD_SEND: FIN after the data
          return;
        case ScriptedReply::Then::Reset: {
          // A zero linger time makes close send RST instead of FIN.
          linger abort{};
          abort.l_onoff = 1;
          abort.l_linger = 0;
          ::setsockopt(s.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
          s.reset();
          return;
        }
        // The stall is over: the socket closes as the thread lets go of it.
        case ScriptedReply::Then::Stall: return;
      }
    }
  }

  // Held for its lifetime only: Winsock's start and cleanup.
  [[maybe_unused]] native::WinsockUser winsock_;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  // Atomic because the polling loops read it without the lock.
  std::atomic<bool> stopping_{false};
  std::deque<ScriptedReply> replies_;
  std::vector<std::string> requests_;
  std::size_t connection_count_ = 0;
  std::string address_;
  bool ipv6_ = false;
  std::uint16_t port_ = 0;
  Socket listener_;
  std::vector<std::thread> connection_threads_;
  std::thread acceptor_;
};

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> replies, std::string address)
    : impl_(std::make_unique<Impl>(std::move(replies), std::move(address))) {}
// Defined here because destroying the unique_ptr needs the complete Impl. It blocks until all the
// server's threads have ended.
ScriptedServer::~ScriptedServer() = default;
std::uint16_t ScriptedServer::port() const { return impl_->port(); }
std::string ScriptedServer::base_url() const { return "http://" + impl_->host_port(); }
std::string ScriptedServer::host_port() const { return impl_->host_port(); }
std::vector<std::string> ScriptedServer::requests() const { return impl_->requests(); }
std::size_t ScriptedServer::connection_count() const { return impl_->connection_count(); }

}  // namespace qiro::testing
