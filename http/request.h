#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/url.h"

namespace qiro::http {

inline constexpr std::string_view kAcceptValue = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kUserAgentValue = "Mozilla/3.0 (compatible; Indy Library)";
// Basic credentials of an empty user name and an empty password: base64(":").
inline constexpr std::string_view kEmptyBasicCredentials = "Basic Og==";

// What a GET carries besides its URL.
struct RequestExtras {
  // Through an http proxy the request line names the whole URL
  // ("GET http://host/path HTTP/1.1"); otherwise only the path.
  bool absolute_form = false;
  // The empty Basic credentials, once a server has asked for them.
  bool basic_authorization = false;
  // "Negotiate <token>" or "NTLM <token>" for a proxy's sign-in; empty: none.
  std::string_view proxy_authorization;
  // The Cookie header's value; empty: no header.
  std::string_view cookie;
  // The rest of a kept body: "Range: bytes=<range_start>-" and
  // "If-Range: <if_range>"; nullopt: neither.
  std::optional<std::uint64_t> range_start;
  std::string_view if_range;
};

// The bytes of a GET for `url`: Host, Accept, Accept-Encoding, User-Agent,
// then Range and If-Range, Authorization, Proxy-Authorization and Cookie
// when there are any, the Cookie header always last.
std::string build_get_request(const HttpUrl& url, const RequestExtras& extras);

// The bytes of a CONNECT that asks a proxy for a tunnel to `url`'s host and
// port: Host and User-Agent, and Proxy-Authorization when not empty.
std::string build_connect_request(const HttpUrl& url, std::string_view proxy_authorization);

}  // namespace qiro::http
