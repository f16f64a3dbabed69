#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/url.h"

namespace qiro::http {

// The cookies one client collects from Set-Cookie answers and sends back.
// Host, path and expiry matching; a cookie marked Secure is taken from an
// https answer only and sent over https only. Cookies are per host, not per
// scheme: one set over http goes over https to the same host as well.
class CookieJar {
 public:
  using Clock = std::chrono::system_clock;
  // A misbehaving server must not grow our memory or our requests without bound.
  static constexpr std::size_t kMaxCookies = 50;
  static constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together

  // Takes one Set-Cookie value received in an answer to a request for `origin`.
  void store(const HttpUrl& origin, std::string_view set_cookie, Clock::time_point now);
  // The Cookie header's value for a request to `target`; empty when no cookie matches.
  std::string header_value(const HttpUrl& target, Clock::time_point now) const;
  std::size_t size() const { return cookies_.size(); }

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case
    std::string path;
    bool host_only = true;
    bool secure = false;
    std::optional<Clock::time_point> expires;
    std::uint64_t created = 0;  // order of arrival
  };
  void drop_expired(Clock::time_point now);

  std::vector<Cookie> cookies_;
  std::uint64_t next_created_ = 0;
};

}  // namespace qiro::http
