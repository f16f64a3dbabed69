#include "http/connect_attempts.h"

#include "http/http_client.h"

namespace qiro::http {

std::size_t connect_first(std::size_t count, const std::function<ConnectOutcome(std::size_t)>& attempt,
                          const std::string& where, std::chrono::milliseconds attempt_timeout) {
  std::string failures;
  for (std::size_t i = 0; i < count; ++i) {
    const ConnectOutcome outcome = attempt(i);
    if (outcome.result == ConnectOutcome::Result::Connected) return i;
    if (!failures.empty()) failures += "; ";
    if (outcome.result == ConnectOutcome::Result::TimedOut) {
      failures += outcome.address + " timed out after " + std::to_string(attempt_timeout.count()) + " ms";
    } else {
      failures += outcome.address + ": " + outcome.reason;
    }
  }
  if (failures.empty()) failures = "no address to try";
  throw HttpError(HttpError::Kind::Connect, "cannot connect to " + where + ": " + failures);
}

std::string numeric_endpoint(const std::string& numeric_host, unsigned port) {
  const bool ipv6 = numeric_host.find(':') != std::string::npos;
  return (ipv6 ? "[" + numeric_host + "]" : numeric_host) + ":" + std::to_string(port);
}

}  // namespace qiro::http
