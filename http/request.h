#pragma once
#include <string>
#include <string_view>

#include "http/url.h"

namespace qiro::http {

inline constexpr std::string_view kAcceptValue = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kUserAgentValue = "Mozilla/3.0 (compatible; Indy Library)";
// Basic credentials of an empty user name and an empty password: base64(":").
inline constexpr std::string_view kEmptyBasicCredentials = "Basic Og==";

// The bytes of a GET for `url`. `cookie` is the Cookie header's value (no
// header when empty); `send_basic_authorization` adds the empty Basic
// credentials once a server has asked for them.
std::string build_get_request(const HttpUrl& url, bool send_basic_authorization, std::string_view cookie);

}  // namespace qiro::http
