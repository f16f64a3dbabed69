#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy.h"
#include "http/url.h"

// The rules Windows' own stacks apply to the user's proxy settings, kept
// apart from the system calls that read them so that every case can be
// checked on any host: the proxy list, the bypass list, and the order of
// automatic configuration, manual proxy and direct connection.
namespace qiro::http {

// The current user's settings as Internet Options keeps them.
struct ProxySettings {
  bool auto_detect = false;  // "Automatically detect settings" (WPAD)
  std::string pac_url;       // "Use automatic configuration script"; empty: none
  std::string proxy;         // the manual proxy list; empty: none
  std::string bypass;        // the manual bypass list (ProxyOverride)
};

// What automatic detection or the PAC script gave for one URL.
struct AutoConfigOutcome {
  enum class Kind { Proxies, Direct, Failed };
  Kind kind = Kind::Failed;
  std::string proxies;  // Kind::Proxies: the proxy list returned
  std::string failure;  // Kind::Failed: why, for the log
};

// A longer setting is not used at all: no system writes one that long, and
// the bound keeps the bypass list's wildcard matching cheap.
inline constexpr std::size_t kMaxProxySettingLength = 32 * 1024;
// Longest host name that wildcard entries of the bypass list are matched
// against; a longer one is no DNS name, so no wildcard entry matches it.
inline constexpr std::size_t kMaxMatchedHostLength = 255;

// The first usable entry of a proxy list for a URL of `scheme`:
// "host:port", "http://host:port", "http=host:port;https=host2:port2",
// entries separated by ';' or blanks, an entry without "scheme=" applies to
// every scheme, port 80 when none is named. "DIRECT" as the first usable
// entry (as a PAC script may return) means a direct connection, as does a
// list without a usable entry: both give nullopt.
std::optional<ProxyEndpoint> proxy_for_scheme(std::string_view list, Scheme scheme);

// The entry of the bypass list that sends `url` direct, or nullopt. Entries
// are separated by ';' (blanks around them ignored) and compared without
// regard to case: "<local>" (a host name without a dot), a host or address
// with '*' wildcards ("*.example.jp", "192.168.*"), optionally with
// ":port" and a leading "http://" or "https://" that limit it to that port
// or scheme.
std::optional<std::string> matching_bypass_entry(std::string_view bypass, const HttpUrl& url);

// localhost, 127.0.0.0/8 and ::1: never sent to a proxy unless the bypass
// list holds "<-loopback>".
bool is_loopback_host(const HttpUrl& url);

// Whether the settings ask for automatic detection or a PAC script, which
// only the system can run; their outcome then goes to decide_route.
bool wants_auto_config(const ProxySettings& settings);

// The route of `url`: the outcome of automatic configuration when the
// settings ask for it (nullopt when they do not); where it fails, or returns
// nothing usable, the manual proxy with its bypass list, else direct. The
// reason names the rule that decided and any failure fallen back from.
Route decide_route(const HttpUrl& url, const ProxySettings& settings,
                   const std::optional<AutoConfigOutcome>& auto_config);

// A URL as the log may name it: without any "user:password@" part.
std::string url_without_credentials(std::string_view url);

}  // namespace qiro::http
