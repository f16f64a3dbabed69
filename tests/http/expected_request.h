#pragma once
// The bytes a GET from this client is expected to send and what it ended
// with, for tests that compare against a scripted server.
#include <optional>
#include <string>

#include "http/http_client.h"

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

// How a GET ended: it returned (no error), or its HttpError's kind, message and status.
struct GetOutcome {
  std::optional<HttpError::Kind> error;
  std::string message;
  int status = 0;
};
template <class Get>
GetOutcome outcome_of(Get&& get) {
  GetOutcome outcome;
  try {
    get();
  } catch (const HttpError& e) {
    outcome = {e.kind(), e.what(), e.status()};
  }
  return outcome;
}

}  // namespace qiro::http::test
