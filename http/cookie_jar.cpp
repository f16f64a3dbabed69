/*
 * Parses Set-Cookie values into a bounded list and picks from it the cookies that fit a request.
 * Storing validates the name and value, reads the attributes, checks them against the answering
 * host, and then replaces, deletes or adds an entry. Building a header filters that list by
 * expiry, scheme, host and path and sorts what is left. The caller passes in the current time, so
 * neither path reads a clock.
 */
#include "http/cookie_jar.h"

#include <algorithm>

#include "http/ascii_text.h"
#include "http/cookie_date.h"

namespace qiro::http {
namespace {

// Bytes that could end or split a header line never go into a Cookie header.
bool safe_for_header(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

// A test of form only: digits and dots count as IPv4 without checking the number of parts or their
// range.
bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return is_ascii_digit(c) || c == '.'; });
}

// RFC 6265, section 5.1.3.
bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // An IP address has no parent domains, so it matches only itself. Requiring a longer host also
  // keeps the index of the preceding character valid.
  if (is_ip_address(host) || host.size() <= domain.size()) return false;
  return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265, section 5.1.4.
std::string default_path(std::string_view request_path) {
  if (request_path.empty() || request_path[0] != '/') return "/";
  auto last = request_path.rfind('/');
  // "/docs/page" gives "/docs", and "/page" gives "/".
  return last == 0 ? "/" : std::string(request_path.substr(0, last));
}

// The cookie path must not be empty, because its last character is read; store() keeps only paths
// that begin with '/'.
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
  // The match must end at a segment border: "/docs" covers "/docs/a" but not "/docsets". The
  // request path is longer here, since an equal one has already returned, so the index is in
  // range.
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

}  // namespace

void CookieJar::store(const HttpUrl& origin, std::string_view set_cookie, Clock::time_point now) {
  auto semicolon = set_cookie.find(';');
  std::string_view pair = set_cookie.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view{} : set_cookie.substr(semicolon + 1);
  // Split at the first '=', so "a=b=c" has the name "a" and the value "b=c". A pair without '=' is
  // ignored.
  auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = std::string(trim_blanks(pair.substr(0, equals)));
  cookie.value = std::string(trim_blanks(pair.substr(equals + 1)));
  if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return;
  if (!safe_for_header(cookie.name) || !safe_for_header(cookie.value)) return;

  std::string host = origin.host_key();
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<Clock::time_point> expires;
  // Max-Age beats Expires in whichever order they come: it overwrites an earlier Expires, and this
  // flag makes the loop skip a later one.
  bool has_max_age = false;
  bool secure = false;
  while (!attributes.empty()) {
    auto next = attributes.find(';');
    std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view{} : attributes.substr(next + 1);
    auto eq = attribute.find('=');
    std::string_view key = trim_blanks(attribute.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : trim_blanks(attribute.substr(eq + 1));
    if (ascii_iequals(key, "expires")) {
      if (!has_max_age)
        if (auto when = parse_cookie_date(value)) expires = when;
    } else if (ascii_iequals(key, "max-age")) {
      bool negative = !value.empty() && value[0] == '-';
      std::string_view digits = negative ? value.substr(1) : value;
      // A malformed Max-Age is passed over without setting the flag, so Expires still counts.
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) continue;
      has_max_age = true;
      // Nine digits are about 31 years at most, which can be added to the present time. Longer
      // numbers become the clock's last instant instead of risking overflow.
      if (negative || digits.size() > 9) {
        expires = negative ? Clock::time_point::min() : Clock::time_point::max();
      } else {
        auto delta = std::stoll(std::string(digits));
        expires = delta <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(delta);
      }
    } else if (ascii_iequals(key, "domain")) {
      if (!value.empty() && value[0] == '.') value.remove_prefix(1);
      if (!value.empty()) domain = ascii_lowered(value);
    } else if (ascii_iequals(key, "path")) {
      // The last Path decides: one that does not start with '/' discards an earlier one and brings
      // back the default path.
      if (!value.empty() && value[0] == '/')
        path = std::string(value);
      else
        path.reset();
    } else if (ascii_iequals(key, "secure")) {
      secure = true;
    }
  }
  // A Secure cookie is only ever sent over https; one that plain http tries
  // to set could overwrite what an https answer set, so it is not taken.
  if (secure && !origin.secure()) return;
  cookie.secure = secure;
  if (domain) {
    if (!domain_matches(host, *domain)) return;  // a cookie for somebody else
    cookie.domain = *domain;
    cookie.host_only = false;
  } else {
    cookie.domain = host;
  }
  cookie.path = path ? *path : default_path(origin.path);
  if (!safe_for_header(cookie.path)) return;
  cookie.expires = expires;

  // Name, domain and path together identify a cookie; the same name under another path is a
  // separate entry.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  // An expired cookie is how a server deletes one: Max-Age=0 sets the earliest instant, which
  // removes the stored entry or, if there is none, stores nothing.
  bool expired = cookie.expires && *cookie.expires <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
    } else {
      // An update keeps the original arrival number, so it changes neither the cookie's place in
      // the header nor its turn to be dropped.
      cookie.created = same->created;
      *same = std::move(cookie);
    }
    return;
  }
  if (expired) return;
  cookie.created = next_created_++;
  cookies_.push_back(std::move(cookie));
  // One call adds at most one cookie, so erasing a single entry is enough to get back to the
  // limit. Expired ones go first, to spare a live cookie where possible.
  if (cookies_.size() > kMaxCookies) {
    drop_expired(now);
    if (cookies_.size() > kMaxCookies) {
      auto oldest = std::min_element(cookies_.begin(), cookies_.end(),
                                     [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
      cookies_.erase(oldest);
    }
  }
}

void CookieJar::drop_expired(Clock::time_point now) {
  // Cookies without an expiry are kept.
  std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
}

std::string CookieJar::header_value(const HttpUrl& target, Clock::time_point now) const {
  std::string host = target.host_key();
  // Pointers into cookies_ avoid copying and stay valid because this method does not change the
  // list.
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    // Checked here as well, since expired cookies are swept out only when the jar exceeds its
    // limit.
    if (c.expires && *c.expires <= now) continue;
    if (c.secure && !target.secure()) continue;
    // A cookie set without Domain goes back to exactly the host that set it; one with Domain also
    // goes to subdomains.
    if (c.host_only ? host != c.domain : !domain_matches(host, c.domain)) continue;
    if (!path_matches(target.path, c.path)) continue;
    matching.push_back(&c);
  }
  // Longer paths first, then older cookies first.
  std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string value;
  for (const Cookie* c : matching) {
    if (!value.empty()) value += "; ";
    value += c->name + "=" + c->value;
  }
  return value;
}

}  // namespace qiro::http
