/*
 * Turns the user's proxy settings and the outcome of automatic configuration into the route for
 * one URL, and words the reason for the log. decide_route takes a usable automatic result as it
 * is; otherwise it hands over to manual_route with a prefix saying what went wrong. manual_route
 * checks the bypass list, then the loopback rule, then the proxy list. Both ways read proxy lists
 * through routes_in_list, so they accept the same syntax. The functions keep no state between
 * calls, and text that does not parse is skipped instead of reported.
 */
#include "http/proxy_rules.h"

#include <iterator>
#include <vector>

#include "http/ascii_text.h"

namespace qiro::http {

namespace {

bool is_list_separator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The entries of a list, without empty ones.
std::vector<std::string_view> split_entries(std::string_view list) {
  // The entries are views into the list, so the caller's text must outlive them.
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (start < list.size()) {
    while (start < list.size() && is_list_separator(list[start])) ++start;
    std::size_t end = start;
    while (end < list.size() && !is_list_separator(list[end])) ++end;
    // Separators at the end of the list leave start and end equal, which must not become an entry.
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end;
  }
  return entries;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow before the
  // range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_host_name_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_'; }

bool is_ipv6_literal_char(char c) {
  return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' || c == '.';
}

// "host", "host:port", "[v6]" or "[v6]:port", after an optional "http://"
// and before an optional '/'. A proxy reached by any other scheme (a SOCKS or
// TLS proxy) is not one this client can use.
std::optional<ProxyEndpoint> parse_proxy_address(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) {
    if (!ascii_iequals(text.substr(0, scheme_end), "http")) return std::nullopt;
    text.remove_prefix(scheme_end + 3);
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  ProxyEndpoint endpoint;
  std::string_view host;
  std::string_view after_host;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    after_host = text.substr(close + 1);
    // Brackets are for IPv6 only: "[proxy]:8080" has no colon inside them and is refused.
    if (host.find(':') == std::string_view::npos) return std::nullopt;
    for (const char c : host) {
      if (!is_ipv6_literal_char(c)) return std::nullopt;
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1" leaves
    // ":1" as the port, which is not a number.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    for (const char c : host) {
      // This also refuses a path or a user name, since '/' and '@' are not host name characters.
      if (!is_host_name_char(c)) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  if (!after_host.empty()) {
    if (after_host.front() != ':') return std::nullopt;
    const auto port = parse_port(after_host.substr(1));
    if (!port) return std::nullopt;
    endpoint.port = *port;
  }
  endpoint.host = std::string(host);
  return endpoint;
}

std::string_view scheme_name(Scheme scheme) { return scheme == Scheme::Https ? "https" : "http"; }

// Every usable route of a proxy list for one scheme, in order: proxies, and
// nullopt where DIRECT is named, which ends the list (a direct connection
// that fails has nowhere further to go).
std::vector<std::optional<ProxyEndpoint>> routes_in_list(std::string_view list, Scheme scheme) {
  std::vector<std::optional<ProxyEndpoint>> routes;
  // An oversized list counts as one without usable routes, so it is never split.
  if (list.size() > kMaxProxySettingLength) return routes;
  for (std::string_view entry : split_entries(list)) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      // In "http=a:80;https=b:81" a request over https skips the first entry and takes b:81. An
      // entry without '=' serves both schemes.
      if (!ascii_iequals(entry.substr(0, equals), scheme_name(scheme))) continue;
      entry.remove_prefix(equals + 1);
    }
    if (ascii_iequals(entry, "DIRECT")) {
      routes.emplace_back(std::nullopt);
      break;
    }
    // An entry that does not parse is dropped, and the rest of the list still counts.
    if (auto endpoint = parse_proxy_address(entry)) routes.emplace_back(std::move(endpoint));
  }
  return routes;
}

// What a proxy list gives for one scheme: a proxy, DIRECT named, or nothing
// usable (the caller then decides as if there were no list).
struct ListPick {
  std::optional<ProxyEndpoint> proxy;
  bool direct_named = false;
};

ListPick pick_from_list(std::string_view list, Scheme scheme) {
  const std::vector<std::optional<ProxyEndpoint>> routes = routes_in_list(list, scheme);
  if (routes.empty()) return {};
  // Only the first route counts here. An empty optional at the front means DIRECT, which
  // direct_named tells apart from a list with nothing usable.
  return {routes.front(), !routes.front().has_value()};
}

// '*' stands for any run of characters, including none; everything else
// must be equal but for case. Greedy with one backtrack point, so the cost is
// at most the product of the two lengths.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;  // read only once a '*' has set it, with `star`
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The '*' first matches nothing; its place is kept so that it can take more characters
      // later.
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last '*' takes one character more and the pattern resumes behind it. For "a*bc" and
      // "abbc", 'c' fails against the second 'b', so t goes back to that 'b' and "bc" then
      // matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever is left of the pattern after trailing stars has no text to match.
  return p == pattern.size();
}

bool host_has_no_dot(const HttpUrl& url) { return !url.ipv6_literal && url.host.find('.') == std::string::npos; }

bool bypass_entry_matches(std::string_view entry, const HttpUrl& url) {
  // Tested first, as this entry is a keyword for hosts without a dot and not a pattern.
  if (ascii_iequals(entry, "<local>")) return host_has_no_dot(url);
  const std::size_t scheme_end = entry.find("://");
  if (scheme_end != std::string_view::npos) {
    // An entry with a scheme applies to that scheme only; one without applies to both.
    if (!ascii_iequals(entry.substr(0, scheme_end), scheme_name(url.scheme))) return false;
    entry.remove_prefix(scheme_end + 3);
  }
  std::string_view host_pattern = entry;
  std::string_view port_text;
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    // The pattern loses its brackets because url.host holds an IPv6 address without them.
    host_pattern = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else if (const std::size_t colon = entry.rfind(':'); colon != std::string_view::npos && entry.find(':') == colon) {
    // One colon: host and port. More than one: an IPv6 address without brackets.
    host_pattern = entry.substr(0, colon);
    port_text = entry.substr(colon + 1);
  }
  // No port, or '*', accepts each port of the host. A port that does not parse makes the entry
  // match nothing.
  if (!port_text.empty() && port_text != "*") {
    const auto port = parse_port(port_text);
    if (!port || *port != url.port) return false;
  }
  // An entry such as ":8080" has no host part and matches nothing.
  return !host_pattern.empty() && wildcard_matches(host_pattern, url.host);
}

bool lists_negated_loopback(std::string_view bypass) {
  // An oversized bypass list cannot switch the loopback rule off.
  if (bypass.size() > kMaxProxySettingLength) return false;
  for (const std::string_view entry : split_entries(bypass)) {
    if (ascii_iequals(entry, "<-loopback>")) return true;
  }
  return false;
}

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  // The bound includes host.size() so that a trailing dot yields an empty last part, which is
  // refused: "127.0.0." is not an address.
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (const char c : part) {
      if (!is_ascii_digit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    start = end + 1;
  }
  // Short forms such as "127.1" have fewer than four parts and are not recognised.
  return parts == 4;
}

std::string auto_config_source(const ProxySettings& settings) {
  // The text ends up in the route's reason and so in the log, hence the removal of user name and
  // password.
  const std::string script = "PAC script " + url_without_credentials(settings.pac_url);
  if (settings.auto_detect && !settings.pac_url.empty()) return "automatic detection, then " + script;
  return settings.auto_detect ? std::string("automatic detection") : script;
}

// The manual proxy and its bypass list; `fallen_back` says what failed
// before, so that the log tells both.
Route manual_route(const HttpUrl& url, const ProxySettings& settings, const std::string& fallen_back) {
  // The route is direct and its reason starts with the earlier failure, as in "automatic detection
  // not run; no proxy configured".
  const auto direct = [&](std::string why) { return Route{std::nullopt, fallen_back + why}; };
  if (settings.proxy.empty()) return direct("no proxy configured");
  if (settings.proxy.size() > kMaxProxySettingLength) {
    return direct("manual proxy setting longer than " + std::to_string(kMaxProxySettingLength) + " bytes, not used");
  }
  // The limits bound the cost of the wildcard matching. Beyond either one no entry is tried, and
  // the decision goes on as if none matched.
  if (url.host.size() <= kMaxMatchedHostLength && settings.bypass.size() <= kMaxProxySettingLength) {
    for (const std::string_view entry : split_entries(settings.bypass)) {
      if (bypass_entry_matches(entry, url)) return direct("bypass list entry " + std::string(entry));
    }
  }
  // "<-loopback>" lifts only this built-in rule. An ordinary entry such as "127.*" has already
  // matched above and still gives a direct route.
  if (is_loopback_host(url) && !lists_negated_loopback(settings.bypass)) {
    return direct("loopback address, never sent to a proxy");
  }
  ListPick pick = pick_from_list(settings.proxy, url.scheme);
  // The route gets no fallbacks, even when the manual list names several proxies.
  if (pick.proxy) return Route{std::move(pick.proxy), fallen_back + "manual proxy setting"};
  if (pick.direct_named) return direct("manual proxy setting says DIRECT");
  return direct("manual proxy setting names no proxy for " + std::string(scheme_name(url.scheme)));
}

}  // namespace

std::optional<ProxyEndpoint> proxy_for_scheme(std::string_view list, Scheme scheme) {
  // An empty result covers both DIRECT and a list with nothing usable.
  return pick_from_list(list, scheme).proxy;
}

std::optional<std::string> matching_bypass_entry(std::string_view bypass, const HttpUrl& url) {
  // The same limits as in manual_route, so that both give the same answer for a long host or list.
  if (bypass.size() > kMaxProxySettingLength || url.host.size() > kMaxMatchedHostLength) return std::nullopt;
  for (const std::string_view entry : split_entries(bypass)) {
    if (bypass_entry_matches(entry, url)) return std::string(entry);
  }
  return std::nullopt;
}

bool is_loopback_host(const HttpUrl& url) {
  if (url.ipv6_literal) return url.host == "::1";
  return ascii_iequals(url.host, "localhost") || is_ipv4_loopback(url.host);
}

bool wants_auto_config(const ProxySettings& settings) { return settings.auto_detect || !settings.pac_url.empty(); }

Route decide_route(const HttpUrl& url, const ProxySettings& settings,
                   const std::optional<AutoConfigOutcome>& auto_config) {
  if (!wants_auto_config(settings)) return manual_route(url, settings, "");
  const std::string source = auto_config_source(settings);
  // Without an outcome the manual settings decide, and the reason records that the automatic step
  // was not run.
  if (!auto_config) return manual_route(url, settings, source + " not run; ");
  switch (auto_config->kind) {
    // A usable automatic result is final: the manual bypass list and the loopback rule are not
    // consulted for it.
    case AutoConfigOutcome::Kind::Direct: return Route{std::nullopt, source + " returned DIRECT"};
    case AutoConfigOutcome::Kind::Proxies: {
      // The whole list is kept: the client goes on to the next route when a
      // proxy cannot be reached, as WinINet does with a script's list.
      std::vector<std::optional<ProxyEndpoint>> routes = routes_in_list(auto_config->proxies, url.scheme);
      if (routes.empty()) return manual_route(url, settings, source + " returned no usable proxy; ");
      // DIRECT ends a list, so at the front it is the only route and there is nothing to fall back
      // on.
      if (!routes.front()) return Route{std::nullopt, source + " returned DIRECT"};
      Route route{std::move(routes.front()), source};
      // Starts at the second route, since the first has been moved into route.proxy. From
      // "a:8080;b:8080;DIRECT" the fallbacks are b:8080 and DIRECT.
      route.fallbacks.assign(std::make_move_iterator(routes.begin() + 1), std::make_move_iterator(routes.end()));
      return route;
    }
    case AutoConfigOutcome::Kind::Failed: break;
  }
  return manual_route(url, settings, source + " failed (" + auto_config->failure + "); ");
}

std::string url_without_credentials(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  // The search for '@' stops where the authority ends, so one in the path or query stays.
  const std::size_t authority_end = url.find_first_of("/?#", authority_start);
  const std::string_view authority =
      url.substr(authority_start,
                 authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

}  // namespace qiro::http
