#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace qiro::http {

// Parses the date of a cookie's Expires attribute with the lenient algorithm
// browsers use, so the formats servers really send (RFC 1123, RFC 850 with a
// two-digit year, asctime) all work; nullopt when it is not a date. A date
// past the clock's range gives the clock's last instant.
std::optional<std::chrono::system_clock::time_point> parse_cookie_date(std::string_view text);

}  // namespace qiro::http
