#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/cancellation.h"
#include "http/url.h"

// Which way one request goes: straight to its server or through a proxy.
// The user's settings are read where the system keeps them (win/); the rules
// that turn them into a route for one URL are portable (http/proxy_rules.h).
namespace qiro::http {

struct ProxyEndpoint {
  std::string host;  // as written, without the brackets of an IPv6 literal
  std::uint16_t port = 80;

  // "host:port" ("[::1]:8080" for an IPv6 literal): as the log names it.
  std::string text() const;
  bool operator==(const ProxyEndpoint&) const = default;
};

// The route of one request.
struct Route {
  std::optional<ProxyEndpoint> proxy;  // nullopt: a direct connection
  // Why this route, for the support log: "manual proxy setting", "bypass list
  // entry *.example.jp", "PAC script http://wpad/wpad.dat", "no proxy configured".
  std::string reason;
  // Where to go instead, in order, when the proxy cannot be reached: the
  // rest of a list that automatic configuration returned ("a:8080;b:8080;
  // DIRECT"); nullopt for DIRECT, which always ends the list. Empty for a
  // route with nothing to fall back on.
  std::vector<std::optional<ProxyEndpoint>> fallbacks;

  bool operator==(const Route&) const = default;
};

// Decides the route of each request. The client asks again for every URL
// of a redirect chain.
class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  // May wait on the network (automatic detection, fetching a PAC script);
  // raising `cancel` ends that wait at once with HttpError (Kind::Cancelled).
  // Failures of detection or of a PAC script fall back as the system's own
  // stacks do and never throw; the fallback's reason says what failed.
  virtual Route route_for(const HttpUrl& url, CancelSignal& cancel) = 0;
};

}  // namespace qiro::http
