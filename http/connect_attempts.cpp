/*
 * Tries the addresses one after another, tracing each outcome as it happens and collecting the
 * failures for the one error thrown at the end. The caller's callback does the connecting; only
 * text and order are decided here.
 */
#include "http/connect_attempts.h"

#include "http/http_client.h"
#include "trace/failure_trace.h"

namespace qiro::http {
namespace {

std::string attempt_text(const ConnectOutcome& outcome, std::chrono::milliseconds attempt_timeout) {
  switch (outcome.result) {
    case ConnectOutcome::Result::Connected: return outcome.address + " connected";
    case ConnectOutcome::Result::TimedOut:
      return outcome.address + " timed out after " + std::to_string(attempt_timeout.count()) + " ms";
    case ConnectOutcome::Result::Failed: break;
  }
  return outcome.address + ": " + outcome.reason;
}

}  // namespace

std::size_t connect_first(std::size_t count, const std::function<ConnectOutcome(std::size_t)>& attempt,
                          const std::string& where, std::chrono::milliseconds attempt_timeout) {
  std::string failures;
  for (std::size_t i = 0; i < count; ++i) {
    const ConnectOutcome outcome = attempt(i);
    // Built once, so the trace and the final error word an attempt alike.
    const std::string text = attempt_text(outcome, attempt_timeout);
    trace_step("connect to " + where + ": " + text);
    if (outcome.result == ConnectOutcome::Result::Connected) return i;
    if (!failures.empty()) failures += "; ";
    failures += text;
  }
  // Reached with no failures only when count is 0, since every attempt that does not connect adds
  // its text.
  if (failures.empty()) failures = "no address to try";
  throw HttpError(HttpError::Kind::Connect, "cannot connect to " + where + ": " + failures);
}

std::string numeric_endpoint(const std::string& numeric_host, unsigned port) {
  // A colon occurs only in IPv6 literals, whose brackets keep the port apart from the address.
  const bool ipv6 = numeric_host.find(':') != std::string::npos;
  return (ipv6 ? "[" + numeric_host + "]" : numeric_host) + ":" + std::to_string(port);
}

}  // namespace qiro::http
