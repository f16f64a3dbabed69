#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qiro::http {

enum class Scheme { Http, Https };

// A URL this client can request: http or https, a host, a port and a request
// target that is safe to put on a request line.
struct HttpUrl {
  Scheme scheme = Scheme::Http;
  std::string host;  // as written, without the brackets of an IPv6 literal
  bool ipv6_literal = false;
  std::uint16_t port = 80;  // 80 for http and 443 for https unless the URL names one
  std::string path = "/";   // starts with '/'; percent-encoded where needed
  std::string query;        // empty, or starts with '?'

  std::string target() const { return path + query; }
  // The Host header's value: the port only when it is not the scheme's
  // default (80 for http, 443 for https).
  std::string host_header() const;
  // "host:port", the port always: a CONNECT request's target.
  std::string authority() const;
  // The whole URL, "http://host[:port]/path?query": the request target
  // through a proxy, and the form the log names a URL in.
  std::string text() const;
  // Host in lower case, for cookie matching and connection reuse.
  std::string host_key() const;
  bool secure() const { return scheme == Scheme::Https; }
};

std::uint16_t default_port(Scheme scheme);

// Why a URL cannot be requested.
class UrlError : public std::runtime_error {
 public:
  enum class Reason { Malformed, NotHttp };  // NotHttp: neither http nor https
  UrlError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const noexcept { return reason_; }

 private:
  Reason reason_;
};

// Longest URL we accept, before or after resolution.
inline constexpr std::size_t kMaxUrlLength = 8192;

// Parses an absolute http or https URL ("http://host[:port][/path][?query][#fragment]").
HttpUrl parse_http_url(std::string_view text);
// Resolves a reference such as a Location value (absolute, "//host/x",
// "/x", "x", "?q") against `base`. Throws UrlError when the result is not a
// requestable http URL or the reference holds control characters.
HttpUrl resolve_http_url(const HttpUrl& base, std::string_view reference);

}  // namespace qiro::http
