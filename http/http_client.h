#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/body_sink.h"
#include "http/client_services.h"
#include "http/resume.h"
#include "http/transport.h"
#include "http/work_listener.h"

namespace qiro::http {

// Why a GET failed.
class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    Connect,        // no connection (name resolution or connect failed)
    SocketOption,   // the connection is there but a socket option could not be set
    Timeout,        // a read waited longer than the read timeout
    Reset,          // the connection broke off (reset, not a clean close)
    Status,         // an answer that is neither success nor a followed redirect
    Redirect,       // a redirect without a location, to a scheme we do not speak, or from https back to http
    Protocol,       // a malformed or oversized answer
    File,           // the body's file could not be sized
    Url,            // the URL cannot be requested
    Cancelled,      // cancel() was called
    TooLarge,       // the kept body announces or reaches more than the body limit
    Tls,            // no private connection: handshake failed, certificate refused, no TLS layer
    Proxy,          // the proxy refused or failed the request (a CONNECT not answered 2xx)
    ProxySignIn,    // the proxy asks for a sign-in we cannot give (Basic only, or refused)
    Truncated,      // the connection closed cleanly before the kept body's framing or length was complete
    ResumeRefused,  // the server would not continue the kept body where it stopped (416, or a 206 that does not fit)
  };
  HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  // An answer that failed the GET by its status (Kind::Status).
  HttpError(int status, const std::string& message)
      : std::runtime_error(message), kind_(Kind::Status), status_(status) {}
  Kind kind() const noexcept { return kind_; }
  // The answer's status for Kind::Status (so that a 503 can be told from a
  // 404); 0 for every other kind.
  int status() const noexcept { return status_; }

 private:
  Kind kind_;
  int status_ = 0;
};

// How the client reads bodies. From bench/http (1 GiB from nginx over
// loopback, each size paired round by round with 256 KiB on a shared, busy
// machine): under Wine 1 MiB reads took 0.61 of the 256 KiB time (quartiles
// 0.60-0.63, 21 rounds; 0.63 in another 11) and 512 KiB 0.77, on the host
// 1 MiB 0.91 (0.87-0.98) in one run and 1.25 in another (the kernel is
// bimodal there). The program runs on Windows, so 1 MiB; memory stays flat
// whatever the file size. Each progress event costs the window a
// synchronous hand-off and a repaint, so on_work comes at most once per
// interval (about 20 a second; one per receive would be thousands for 1 GiB),
// plus a final one with the exact count.
struct ReceiveTuning {
  std::size_t buffer_bytes = 1024 * 1024;       // receive buffer; at least 128 KiB is used
  std::chrono::milliseconds work_interval{50};  // least time between two on_work events
};

// The package download's HTTP/1.1 client (the window's IdHTTP1). It keeps its
// cookies and its authentication memory for its lifetime.
//
// Events: every body read (the kept one, and those of redirect and error
// answers) raises on_work_begin (the announced length, 0 when there is none),
// on_work with the running raw count, and on_work_end, also when the body
// breaks off. Answers without a body raise none. The kept body breaks off
// also when the connection closes cleanly before its length or its chunked
// framing is complete (Kind::Truncated): only a body without either ends at
// the close. An exception thrown by the
// listener or by the sink's set_size ends the GET at once and propagates as
// is (the sink then keeps the size it was given); write failures of the sink
// are not reported, the bytes are dropped and the sink is cut back to what
// was written.
class HttpClient {
 public:
  // Direct connections over `transport` only: no proxy, no https.
  explicit HttpClient(std::shared_ptr<Transport> transport);
  explicit HttpClient(ClientServices services);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Bounds every single read; zero (the default) waits without limit.
  void set_read_timeout(std::chrono::milliseconds timeout);
  // Bounds the connect to each of the host's addresses; zero (the default)
  // leaves it to the operating system's connect timeout (about 21 s per
  // address on Windows, about 134 s on Linux).
  void set_connect_timeout(std::chrono::milliseconds timeout);
  // Off by default: a redirect answer then fails the GET like an error status.
  void set_handle_redirects(bool on);
  // The most bytes the kept body may have (no limit by default). A larger
  // announced length fails the GET before the sink is sized; a body without
  // one that grows past it stops with the limit written to the sink, as a
  // body that broke off (work events included). Either is Kind::TooLarge.
  void set_body_limit(std::uint64_t bytes);
  void set_work_listener(WorkListener* listener);  // not owned; may be null
  void set_receive_tuning(const ReceiveTuning& tuning);

  // GETs `url` (http://host[:port]/path, or https://) into `sink`. Returns normally or
  // throws HttpError (or whatever the sink or the listener threw).
  void get(std::string_view url, BodySink& sink);
  // The same GET, continuing the body that `sink` already holds when `resume`
  // is given: every request of the chain asks for the bytes from
  // resume->offset on, if the validator still holds (Range and If-Range). A
  // 206 that continues exactly there, at resume->url and with the same
  // complete length, keeps the sink's first resume->offset bytes and writes
  // after them (work events: begin with the complete length, counts from the
  // offset); a 200 empties the sink and writes the whole body; a 416 or a 206
  // that does not fit throws Kind::ResumeRefused with the sink untouched.
  // Redirects do not empty a sink being resumed. `facts` is filled as the
  // answers arrive, also when the GET throws.
  void get(std::string_view url, BodySink& sink, const ResumePoint* resume, TransferFacts& facts);
  // Closes the connection, if any.
  void disconnect() noexcept;
  // From any thread: ends a running GET at once (a name lookup, a connect
  // waiting for the server, a blocked read or send) and makes this and every
  // later GET fail with Kind::Cancelled.
  // The body's sink keeps the size the GET gave it: a file sized to an
  // announced length stays at that length, with what arrived written in.
  void cancel() noexcept;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiro::http
