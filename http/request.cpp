#include "http/request.h"

namespace qiro::http {

std::string build_get_request(const HttpUrl& url, bool send_basic_authorization, std::string_view cookie) {
  std::string request;
  request.reserve(256 + url.target().size() + cookie.size());
  request += "GET ";
  request += url.target();
  request += " HTTP/1.1\r\nHost: ";
  request += url.host_header();
  request += "\r\nAccept: ";
  request += kAcceptValue;
  request += "\r\nAccept-Encoding: identity\r\nUser-Agent: ";
  request += kUserAgentValue;
  request += "\r\n";
  if (send_basic_authorization) {
    request += "Authorization: ";
    request += kEmptyBasicCredentials;
    request += "\r\n";
  }
  if (!cookie.empty()) {
    request += "Cookie: ";
    request += cookie;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

}  // namespace qiro::http
