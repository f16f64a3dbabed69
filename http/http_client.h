#pragma once
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/body_sink.h"
#include "http/transport.h"
#include "http/work_listener.h"

namespace qiro::http {

// Why a GET failed.
class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    Connect,        // no connection (name resolution or connect failed)
    Timeout,        // a read waited longer than the read timeout
    Reset,          // the connection broke off (reset, not a clean close)
    Status,         // an answer that is neither success nor a followed redirect
    Redirect,       // a redirect without a location, or to another scheme
    Protocol,       // a malformed or oversized answer
    File,           // the body's file could not be sized
    Url,            // the URL cannot be requested
  };
  HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The package download's HTTP/1.1 client (the window's IdHTTP1). It keeps its
// cookies and its authentication memory for its lifetime.
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<Transport> transport);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void set_read_timeout(std::chrono::milliseconds timeout);
  void set_handle_redirects(bool on);
  void set_work_listener(WorkListener* listener);  // not owned; may be null

  // GETs `url` (http://host[:port]/path) into `sink`. Returns normally or
  // throws HttpError (or whatever the sink or the listener threw).
  void get(std::string_view url, BodySink& sink);
  // Closes the connection, if any.
  void disconnect() noexcept;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiro::http
