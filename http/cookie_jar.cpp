#include "http/cookie_jar.h"

#include <algorithm>
#include <array>

namespace qiro::http {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}
bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && lowered(a) == lowered(b); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Bytes that could end or split a header line never go into a Cookie header.
bool safe_for_header(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

// RFC 6265, section 5.1.3.
bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (is_ip_address(host) || host.size() <= domain.size()) return false;
  return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265, section 5.1.4.
std::string default_path(std::string_view request_path) {
  if (request_path.empty() || request_path[0] != '/') return "/";
  auto last = request_path.rfind('/');
  return last == 0 ? "/" : std::string(request_path.substr(0, last));
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

// RFC 6265, section 5.1.1.
std::optional<std::chrono::system_clock::time_point> parse_cookie_date(std::string_view text) {
  auto is_delimiter = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
  };
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> hour, minute, second, day, month, year;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_delimiter(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    auto leading_digits = [&](std::size_t min, std::size_t max, std::string_view& rest) -> std::optional<int> {
      std::size_t n = 0;
      while (n < token.size() && is_digit(token[n])) ++n;
      if (n < min || n > max) return std::nullopt;
      rest = token.substr(n);
      return std::stoi(std::string(token.substr(0, n)));
    };
    std::string_view rest;
    if (!hour) {
      // hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
      std::array<int, 3> parts{};
      std::size_t p = 0;
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        std::size_t n = 0;
        while (p + n < token.size() && is_digit(token[p + n])) ++n;
        ok = n >= 1 && n <= 2;
        if (ok) parts[static_cast<std::size_t>(k)] = std::stoi(std::string(token.substr(p, n)));
        p += n;
        if (k < 2) ok = ok && p < token.size() && token[p++] == ':';
      }
      if (ok && (p == token.size() || !is_digit(token[p]))) {
        hour = parts[0], minute = parts[1], second = parts[2];
        continue;
      }
    }
    if (!day) {
      if (auto v = leading_digits(1, 2, rest); v && (rest.empty() || !is_digit(rest[0]))) {
        day = v;
        continue;
      }
    }
    if (!month && token.size() >= 3) {
      auto prefix = lowered(token.substr(0, 3));
      auto it = std::find(kMonths.begin(), kMonths.end(), prefix);
      if (it != kMonths.end()) {
        month = static_cast<int>(it - kMonths.begin()) + 1;
        continue;
      }
    }
    if (!year) {
      if (auto v = leading_digits(2, 4, rest); v && (rest.empty() || !is_digit(rest[0]))) {
        year = v;
        continue;
      }
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  if (*year >= 70 && *year <= 99) *year += 1900;
  if (*year >= 0 && *year <= 69) *year += 2000;
  if (*day < 1 || *day > 31 || *year < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::int64_t seconds = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                         *hour * 3600 + *minute * 60 + *second;
  // The clock's range may end before the year 9999 (2262 with nanoseconds).
  using Clock = std::chrono::system_clock;
  const auto latest = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count();
  if (seconds >= latest) return Clock::time_point::max();
  if (seconds <= -latest) return Clock::time_point::min();
  return Clock::time_point{} + std::chrono::seconds(seconds);
}

void CookieJar::store(const HttpUrl& origin, std::string_view set_cookie, Clock::time_point now) {
  auto semicolon = set_cookie.find(';');
  std::string_view pair = set_cookie.substr(0, semicolon);
  std::string_view attributes = semicolon == std::string_view::npos ? std::string_view{} : set_cookie.substr(semicolon + 1);
  auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = std::string(trim(pair.substr(0, equals)));
  cookie.value = std::string(trim(pair.substr(equals + 1)));
  if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return;
  if (!safe_for_header(cookie.name) || !safe_for_header(cookie.value)) return;

  std::string host = origin.host_key();
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<Clock::time_point> expires;
  bool has_max_age = false;
  bool secure = false;
  while (!attributes.empty()) {
    auto next = attributes.find(';');
    std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view{} : attributes.substr(next + 1);
    auto eq = attribute.find('=');
    std::string_view key = trim(attribute.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(eq + 1));
    if (iequals(key, "expires")) {
      if (!has_max_age)
        if (auto when = parse_cookie_date(value)) expires = when;
    } else if (iequals(key, "max-age")) {
      bool negative = !value.empty() && value[0] == '-';
      std::string_view digits = negative ? value.substr(1) : value;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) continue;
      has_max_age = true;
      if (negative || digits.size() > 9) {
        expires = negative ? Clock::time_point::min() : Clock::time_point::max();
      } else {
        auto delta = std::stoll(std::string(digits));
        expires = delta <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(delta);
      }
    } else if (iequals(key, "domain")) {
      if (!value.empty() && value[0] == '.') value.remove_prefix(1);
      if (!value.empty()) domain = lowered(value);
    } else if (iequals(key, "path")) {
      if (!value.empty() && value[0] == '/') path = std::string(value);
      else path.reset();
    } else if (iequals(key, "secure")) {
      secure = true;
    }
  }
  // A Secure cookie is only ever sent over https, which this client never speaks.
  if (secure) return;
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

  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  bool expired = cookie.expires && *cookie.expires <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
    } else {
      cookie.created = same->created;
      *same = std::move(cookie);
    }
    return;
  }
  if (expired) return;
  cookie.created = next_created_++;
  cookies_.push_back(std::move(cookie));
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
  std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
}

std::string CookieJar::header_value(const HttpUrl& target, Clock::time_point now) const {
  std::string host = target.host_key();
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    if (c.expires && *c.expires <= now) continue;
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
