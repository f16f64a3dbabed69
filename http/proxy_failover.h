#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "http/proxy.h"
#include "http/transport.h"

// Going on along a proxy list when a proxy cannot be reached, as WinINet does
// with the list a PAC script returns: the next proxy, or DIRECT where the
// list names it. Portable: the client hands in how it connects.
namespace qiro::http {

class ProxyFailover {
 public:
  // Opens a connection to `host`:`port`, throwing HttpError as Transport does.
  using Connect = std::function<std::unique_ptr<Connection>(const std::string& host, std::uint16_t port)>;

  // Puts the proxies that could not be reached before behind the others, as
  // WinINet skips a proxy it marked bad: each request of one download asks
  // the resolver again, and a dead first proxy would cost every one of them
  // a connect timeout. Call before comparing `route` with a kept connection;
  // a change of order is a step of the trace.
  void prefer_reachable(Route& route) const;

  // Connects along `route` (to `server` itself where it goes direct); where
  // connecting to its proxy fails (HttpError of Kind::Connect), along each
  // fallback in turn. `route` becomes the route taken, and each proxy
  // passed over is a step of the trace. Throws the last failure when none
  // connects, and any other failure (a cancel) at once.
  std::unique_ptr<Connection> connect(Route& route, const ProxyEndpoint& server, const Connect& connect);

 private:
  std::vector<ProxyEndpoint> unreachable_;
};

}  // namespace qiro::http
