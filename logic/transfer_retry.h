#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace qiro {

// How long an attempt waits before it tries again after a transient failure
// of the transfer: the n-th retry waits delays[n] plus the jitter, at least
// what a Retry-After asks, and none follows when the server asks for more
// than max_retry_after.
struct RetrySchedule {
  std::vector<std::chrono::milliseconds> delays{std::chrono::seconds(5), std::chrono::seconds(10),
                                                std::chrono::seconds(20)};
  std::chrono::milliseconds max_retry_after{std::chrono::seconds(30)};
  std::chrono::milliseconds max_jitter{std::chrono::seconds(3)};
};

// How one try of the transfer ended.
struct FailedTry {
  // nullopt: not the HTTP client's failure (the file could not be written,
  // the display failed, ...).
  std::optional<http::HttpError::Kind> kind;
  int status = 0;                                   // for Kind::Status
  std::optional<std::chrono::seconds> retry_after;  // of that answer
  bool received_new_bytes = false;                  // the try wrote body bytes before it failed
  // The bytes kept so far can be asked for by Range: a body that broke off
  // without a validator would only be fetched from its start again.
  bool can_continue = false;
};

// What follows a failed try.
struct RetryDecision {
  bool retry = false;
  std::chrono::milliseconds wait{0};
  std::string reason;  // why (not): for the log
};

// `retries_done`: how many retries this attempt has had so far. `jitter`:
// the random part of this wait, 0 to schedule.max_jitter. Only a transfer
// that broke off while it still made progress, or a gateway that said it is
// busy, is tried again: a server that cannot be reached at all, refuses the
// request, fails its TLS or sign-in, or a disk that refuses the bytes will
// do the same again, and the user learns it at once.
RetryDecision decide_retry(const FailedTry& failed, int retries_done, const RetrySchedule& schedule,
                           std::chrono::milliseconds jitter);

// A random jitter from 0 to `max`, so that many users cut off by one outage
// do not all come back in the same second.
std::chrono::milliseconds random_retry_jitter(std::chrono::milliseconds max);

}  // namespace qiro
