#pragma once
// A loopback listener that never accepts and whose queue is full, so that a
// new connect's SYNs go unanswered: the connect neither succeeds nor is
// refused, as with an overloaded or firewalled server. The listen backlog is
// 0 and the queue is filled with connects that are never accepted; further
// SYNs are dropped (Linux, and Wine, which maps Winsock onto Linux sockets).
//
// Portable test tooling: POSIX sockets on Linux, Winsock on Windows.
#include <cstdint>
#include <memory>
#include <string>

namespace qiro::testing {

class FullListener {
 public:
  // Listens on 127.0.0.1 at a port chosen by the system and fills the queue.
  // Throws std::runtime_error when the queue cannot be seen to fill up.
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiro::testing
