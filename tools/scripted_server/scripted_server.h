#pragma once
// A table-driven HTTP test server: each case gives the canned replies, the
// server hands them out in order, one per request, and records what it was
// sent. It listens on a loopback address with a port chosen by the system.
//
//   ScriptedServer server({
//       {"HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen},
//       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
//   });
//   client.get(server.base_url() + "/a", sink);
//   EXPECT_EQ(server.requests().size(), 2u);
//
// A request is everything up to and including the first empty line (CRLF
// CRLF); a request body is not read. Each accepted connection is served on
// its own thread, so a client that opens a new connection while an old one is
// still open is served too. When the replies run out, further requests are
// recorded and their connection is closed without an answer.
//
// Portable test tooling: POSIX sockets on Linux, Winsock on Windows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qiro::testing {

struct ScriptedReply {
  // What happens once `bytes` (and the padding) are sent. Close and Reset
  // first wait `stall` (0 by default), so that the client has read the data
  // before a reset discards it.
  enum class Then {
    Close,     // close the connection cleanly (FIN)
    KeepOpen,  // keep the connection for the next request
    Reset,     // abort the connection (RST)
    Stall,     // send nothing more for `stall` (or until the server stops), then close cleanly
  };
  std::string bytes;  // raw bytes sent once the request has been read
  Then then = Then::Close;
  std::chrono::milliseconds stall{0};
  // After `bytes`, this many filler bytes (see filler) are sent, for
  // large bodies without building large strings.
  std::uint64_t pad_body_bytes = 0;
};

// `size` bytes of a reply's padding starting at `offset`: a fixed pattern,
// so tests can check received data without keeping a copy.
std::string filler(std::uint64_t offset, std::size_t size);

class ScriptedServer {
 public:
  // Starts serving at once. `address` is a numeric IPv4 or IPv6 address
  // ("127.0.0.1", "127.0.0.2", "::1"). Throws std::runtime_error when the
  // address cannot be bound.
  explicit ScriptedServer(std::vector<ScriptedReply> replies, std::string address = "127.0.0.1");
  ~ScriptedServer();  // stops serving, closes every connection and joins
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT" ("http://[::1]:PORT" for IPv6).
  std::string base_url() const;
  // "127.0.0.1:PORT" ("[::1]:PORT" for IPv6): the value a client sends as Host.
  std::string host_port() const;
  // The raw requests received so far, in order of arrival.
  std::vector<std::string> requests() const;
  // How many connections have been accepted so far.
  std::size_t connection_count() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiro::testing
