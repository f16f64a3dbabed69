#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/cancellation.h"

namespace qiro::http {

// One TCP connection. Failures throw qiro::http::HttpError.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void send_all(const char* data, std::size_t size) = 0;
  // Waits at most `timeout` for data; returns the bytes read, 0 when the peer
  // closed cleanly. A reset or a timeout throws.
  virtual std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) = 0;
  // Called from another thread while send_all or receive may be blocked:
  // shuts both directions down so that the blocked call returns at once.
  // The connection stays open (and owned) until it is destroyed.
  virtual void shut_down() noexcept = 0;
};

// Opens connections (name resolution for IPv4 and IPv6 included). The
// host's addresses are tried in turn until one connects. `attempt_timeout`
// bounds the connect to each single address; zero (or less) leaves it to the
// operating system's own connect timeout. A failure throws HttpError of kind
// Connect whose message names every address tried (numeric, with the port)
// and why it failed. Raising `cancel` ends the lookup or the connect at once
// with HttpError of kind Cancelled.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds attempt_timeout, CancelSignal& cancel) = 0;
};

// The operating system's sockets: BSD sockets on Linux, Winsock on Windows.
std::shared_ptr<Transport> make_system_transport();

}  // namespace qiro::http
