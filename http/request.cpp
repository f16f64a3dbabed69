#include "http/request.h"

namespace qiro::http {

std::string build_get_request(const HttpUrl& url, const RequestExtras& extras) {
  std::string request;
  // Capacity only: one allocation for the usual request.
  request.reserve(256 + url.target().size() + extras.cookie.size() + extras.proxy_authorization.size() +
                  extras.if_range.size());
  request += "GET ";
  request += extras.absolute_form ? url.text() : url.target();
  request += " HTTP/1.1\r\nHost: ";
  request += url.host_header();
  request += "\r\nAccept: ";
  request += kAcceptValue;
  request += "\r\nAccept-Encoding: identity\r\nUser-Agent: ";
  request += kUserAgentValue;
  request += "\r\n";
  if (extras.range_start) {
    request += "Range: bytes=";
    request += std::to_string(*extras.range_start);
    request += "-\r\nIf-Range: ";
    request += extras.if_range;
    request += "\r\n";
  }
  if (extras.basic_authorization) {
    request += "Authorization: ";
    request += kEmptyBasicCredentials;
    request += "\r\n";
  }
  if (!extras.proxy_authorization.empty()) {
    request += "Proxy-Authorization: ";
    request += extras.proxy_authorization;
    request += "\r\n";
  }
  if (!extras.cookie.empty()) {
    request += "Cookie: ";
    request += extras.cookie;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

std::string build_connect_request(const HttpUrl& url, std::string_view proxy_authorization) {
  std::string request = "CONNECT ";
  // A tunnel is asked for by host and port, so the path stays out of what the proxy reads.
  request += url.authority();
  request += " HTTP/1.1\r\nHost: ";
  request += url.authority();
  request += "\r\nUser-Agent: ";
  request += kUserAgentValue;
  request += "\r\n";
  if (!proxy_authorization.empty()) {
    request += "Proxy-Authorization: ";
    request += proxy_authorization;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

}  // namespace qiro::http
