#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qiro::http {

// A URL this client can request: plain http, a host, a port and a request
// target that is safe to put on a request line.
struct HttpUrl {
  std::string host;  // as written, without the brackets of an IPv6 literal
  bool ipv6_literal = false;
  std::uint16_t port = 80;
  std::string path = "/";  // starts with '/'; percent-encoded where needed
  std::string query;       // empty, or starts with '?'

  std::string target() const { return path + query; }
  // The Host header's value: the port only when it is not 80.
  std::string host_header() const;
  // Host in lower case, for cookie matching and connection reuse.
  std::string host_key() const;
};

// Why a URL cannot be requested.
class UrlError : public std::runtime_error {
 public:
  enum class Reason { Malformed, NotHttp };
  UrlError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const noexcept { return reason_; }

 private:
  Reason reason_;
};

// Longest URL we accept, before or after resolution.
inline constexpr std::size_t kMaxUrlLength = 8192;

// Parses an absolute http URL ("http://host[:port][/path][?query][#fragment]").
HttpUrl parse_http_url(std::string_view text);
// Resolves a reference such as a Location value (absolute, "//host/x",
// "/x", "x", "?q") against `base`. Throws UrlError when the result is not a
// requestable http URL or the reference holds control characters.
HttpUrl resolve_http_url(const HttpUrl& base, std::string_view reference);

}  // namespace qiro::http
