#include "logic/busy_file_wait.h"

#include <algorithm>
#include <string>

#include "logic/os_error.h"
#include "trace/failure_trace.h"

namespace qiro {
namespace {

std::string milliseconds_text(std::chrono::milliseconds duration) { return std::to_string(duration.count()) + " ms"; }

}  // namespace

std::chrono::milliseconds hold_pause(int held_tries) noexcept {
  std::chrono::milliseconds pause = kFirstHoldPause;
  for (int i = 1; i < held_tries && pause < kLongestHoldPause; ++i) pause *= 2;
  return std::min(pause, kLongestHoldPause);
}

void wait_out_holds(std::string_view step_name, const std::function<void()>& step, HoldWaitTiming& timing,
                    std::chrono::milliseconds bound) {
  int held_tries = 0;
  std::chrono::steady_clock::time_point first_held{};
  for (;;) {
    try {
      step();
      if (held_tries > 0) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(timing.now() - first_held);
        trace_step(std::string(step_name) + ": the file was let go after " + milliseconds_text(waited));
      }
      return;
    } catch (const OsError& error) {
      if (!error.held_by_another()) throw;
      const auto now = timing.now();
      if (held_tries == 0) {
        first_held = now;
        trace_failure_text(step_name, std::string(error.what()) + "; waiting up to " + milliseconds_text(bound) +
                                          " for the other program to let go");
      }
      ++held_tries;
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - first_held);
      if (waited >= bound) {
        trace_failure_text(step_name, "still held after " + milliseconds_text(waited) + " and " +
                                          std::to_string(held_tries) + " tries; giving up");
        throw;
      }
      // The last pause ends at the bound, so that the last try falls on it.
      if (timing.pause(std::min(hold_pause(held_tries), bound - waited))) {
        trace_failure_text(
            step_name, "the wait for the file ended after " + milliseconds_text(waited) + ": the window is closing");
        throw;
      }
    }
  }
}

void wait_out_holds(std::string_view step_name, const std::function<void()>& step, http::CancelSignal& cancel,
                    std::chrono::milliseconds bound) {
  CancellableHoldTiming timing(cancel);
  wait_out_holds(step_name, step, timing, bound);
}

}  // namespace qiro
