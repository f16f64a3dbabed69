/*
 * Steers requests around proxies that could not be connected to. The list unreachable_ carries
 * that memory between calls: connect adds a proxy when it moves on to the next step and removes
 * one that connects again, while prefer_reachable only reads it to reorder a route. Call
 * prefer_reachable first, then connect with the same route.
 */
#include "http/proxy_failover.h"

#include <algorithm>
#include <utility>

#include "http/http_client.h"
#include "trace/failure_trace.h"

namespace qiro::http {
namespace {

std::string route_text(const std::optional<ProxyEndpoint>& route) { return route ? route->text() : "DIRECT"; }

}  // namespace

void ProxyFailover::prefer_reachable(Route& route) const {
  std::vector<std::optional<ProxyEndpoint>> order{std::move(route.proxy)};
  order.insert(order.end(), std::make_move_iterator(route.fallbacks.begin()),
               std::make_move_iterator(route.fallbacks.end()));
  const auto known_unreachable = [this](const std::optional<ProxyEndpoint>& step) {
    return step && std::find(unreachable_.begin(), unreachable_.end(), *step) != unreachable_.end();
  };
  // A copy, because the partition below moves the elements and the trace still needs the old
  // front.
  const std::optional<ProxyEndpoint> first = order.front();
  // DIRECT stays last: nothing follows a direct connection that fails.
  const auto direct = std::find(order.begin(), order.end(), std::nullopt);
  // With a:8080 known as unreachable, the order a:8080, b:8080, DIRECT becomes b:8080, a:8080,
  // DIRECT. If both proxies are known as unreachable, the order stays and they are tried again.
  std::stable_partition(order.begin(), direct,
                        [&](const std::optional<ProxyEndpoint>& step) { return !known_unreachable(step); });
  if (order.front() != first) {
    trace_step("the proxy " + route_text(first) + " could not be reached before; " + route_text(order.front()) +
               " first");
  }
  route.proxy = std::move(order.front());
  route.fallbacks.assign(std::make_move_iterator(order.begin() + 1), std::make_move_iterator(order.end()));
}

std::unique_ptr<Connection> ProxyFailover::connect(Route& route, const ProxyEndpoint& server, const Connect& connect) {
  for (;;) {
    const ProxyEndpoint& target = route.proxy ? *route.proxy : server;
    try {
      std::unique_ptr<Connection> connection = connect(target.host, target.port);
      if (route.proxy) std::erase(unreachable_, *route.proxy);
      return connection;
    } catch (const HttpError& error) {
      // A proxy with no fallback left is rethrown before the recording below, so only proxies
      // passed over are remembered.
      if (error.kind() != HttpError::Kind::Connect || !route.proxy || route.fallbacks.empty()) throw;
      // Copied because route.proxy is overwritten before the trace names it.
      const ProxyEndpoint passed = *route.proxy;
      if (std::find(unreachable_.begin(), unreachable_.end(), passed) == unreachable_.end())
        unreachable_.push_back(passed);
      route.proxy = std::move(route.fallbacks.front());
      // Each retry uses up one fallback, which bounds the loop.
      route.fallbacks.erase(route.fallbacks.begin());
      trace_step("the proxy " + passed.text() + " cannot be reached (" + error.what() +
                 "); going on along the list to " + route_text(route.proxy));
    }
  }
}

}  // namespace qiro::http
