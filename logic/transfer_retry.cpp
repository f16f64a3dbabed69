#include "logic/transfer_retry.h"

#include <algorithm>
#include <random>

namespace qiro {
namespace {

using Kind = http::HttpError::Kind;

bool is_busy_gateway(int status) { return status == 502 || status == 503 || status == 504; }

// Breaks that the next try may well not meet: the connection, not the
// request, failed.
bool is_broken_transfer(Kind kind) { return kind == Kind::Reset || kind == Kind::Timeout || kind == Kind::Truncated; }

RetryDecision no_retry(std::string reason) { return {false, std::chrono::milliseconds(0), std::move(reason)}; }

}  // namespace

RetryDecision decide_retry(const FailedTry& failed, int retries_done, const RetrySchedule& schedule,
                           std::chrono::milliseconds jitter) {
  if (!failed.kind) return no_retry("not a failure of the network");
  const bool busy = *failed.kind == Kind::Status && is_busy_gateway(failed.status);
  if (!busy && !is_broken_transfer(*failed.kind)) return no_retry("a failure that another try would meet again");
  if (!busy && !failed.received_new_bytes) return no_retry("the last try received nothing new");
  if (!busy && !failed.can_continue) return no_retry("what arrived cannot be continued");
  if (retries_done < 0 || static_cast<std::size_t>(retries_done) >= schedule.delays.size())
    return no_retry("no retries left (" + std::to_string(schedule.delays.size()) + " done)");
  std::chrono::milliseconds wait = schedule.delays[static_cast<std::size_t>(retries_done)] +
                                   std::clamp(jitter, std::chrono::milliseconds(0), schedule.max_jitter);
  if (busy && failed.retry_after) {
    if (*failed.retry_after > schedule.max_retry_after)
      return no_retry("the server asks to wait " + std::to_string(failed.retry_after->count()) + " s");
    wait = std::max<std::chrono::milliseconds>(wait, *failed.retry_after);
  }
  const std::string what = busy ? "the server answered " + std::to_string(failed.status) : "the transfer broke off";
  return {true, wait, what};
}

std::chrono::milliseconds random_retry_jitter(std::chrono::milliseconds max) {
  if (max.count() <= 0) return std::chrono::milliseconds(0);
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(0, max.count())(generator));
}

}  // namespace qiro
