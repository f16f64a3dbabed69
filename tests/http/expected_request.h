#pragma once
// The bytes a GET from this client is expected to send, for tests that
// compare what a scripted server received.
#include <string>

namespace qiro::http::test {

struct ExpectedRequest {
  std::string path;
  std::string extra_lines;  // header lines after User-Agent, each ending in CRLF
};

inline std::string expected_request(const std::string& host, const ExpectedRequest& r) {
  return "GET " + r.path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n" +
         "Accept-Encoding: identity\r\n" + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + r.extra_lines +
         "\r\n";
}

}  // namespace qiro::http::test
