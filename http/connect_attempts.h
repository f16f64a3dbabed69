#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace qiro::http {

// How the connect to one address ended.
struct ConnectOutcome {
  enum class Result { Connected, TimedOut, Failed };
  Result result = Result::Failed;
  std::string address;  // numeric, with the port (numeric_endpoint)
  std::string reason;   // why it failed (Failed only)

  static ConnectOutcome connected(std::string address) { return {Result::Connected, std::move(address), {}}; }
  static ConnectOutcome timed_out(std::string address) { return {Result::TimedOut, std::move(address), {}}; }
  static ConnectOutcome failed(std::string address, std::string reason) {
    return {Result::Failed, std::move(address), std::move(reason)};
  }
};

// Tries a host's `count` addresses in order, `attempt(i)` connecting to the
// i-th, until one connects, and returns its index. A timeout or a refusal
// moves on to the next address (a host with an IPv6 and an IPv4 address may
// be reachable on one only). When none connects, throws HttpError
// (Kind::Connect): "cannot connect to WHERE: " and every attempt in order,
// "ADDRESS timed out after N ms" or "ADDRESS: REASON", separated by "; ".
// Each attempt is a step of the trace as well ("connect to WHERE: ADDRESS
// connected" or as its failure reads), so that the support log names every
// address tried even when a later one connects.
std::size_t connect_first(std::size_t count, const std::function<ConnectOutcome(std::size_t)>& attempt,
                          const std::string& where, std::chrono::milliseconds attempt_timeout);

// "192.0.2.1:80" or "[2001:db8::1]:80": an address as the error names it.
std::string numeric_endpoint(const std::string& numeric_host, unsigned port);

}  // namespace qiro::http
