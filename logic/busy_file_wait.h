#pragma once
#include <chrono>
#include <functional>
#include <string_view>

#include "http/cancellation.h"

// Waiting out another program's brief hold on one of our files: an
// on-access virus scanner or a sync client opens a file the moment we close
// it, and a step that meets it then (a sharing or lock violation, a deletion
// still pending) tries again a little later instead of failing a good
// download. Only such holds are waited for, and only for so long.
namespace qiro {

inline constexpr std::chrono::milliseconds kFirstHoldPause{50};
inline constexpr std::chrono::milliseconds kLongestHoldPause{2000};
// A file still held after this long is held for good, as far as a user
// waiting for the window can tell.
inline constexpr std::chrono::milliseconds kHoldWaitBound{30000};

// The pause after the `held_tries`-th try in a row that met a held file
// (1 for the first): 50 ms, doubling up to 2 s.
std::chrono::milliseconds hold_pause(int held_tries) noexcept;

// How a wait passes its time: the clock it reads and the pauses it takes.
class HoldWaitTiming {
 public:
  virtual ~HoldWaitTiming() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Pauses for `duration`; true when the wait must end at once (a close).
  virtual bool pause(std::chrono::milliseconds duration) = 0;
};

// The steady clock, with pauses that a raise of `cancel` ends at once.
class CancellableHoldTiming final : public HoldWaitTiming {
 public:
  explicit CancellableHoldTiming(http::CancelSignal& cancel) noexcept : cancel_(cancel) {}
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool pause(std::chrono::milliseconds duration) override { return cancel_.wait_for(duration); }

 private:
  http::CancelSignal& cancel_;
};

// Runs `step` until a try does not fail on a held file. A try that throws an
// OsError whose held_by_another() is true is followed by a pause
// (hold_pause) and another try, for at most kHoldWaitBound after the first
// such failure (`bound`: tests shorten it). Returns once a try succeeds; rethrows the error of a try
// that failed otherwise, of the last try once the bound is spent, and of the
// last try when a pause was ended. `step_name` says what the step does in
// the trace: one line when the wait begins (with the error, which names the
// file and the code), one when it gives up or is ended.
void wait_out_holds(std::string_view step_name, const std::function<void()>& step, HoldWaitTiming& timing,
                    std::chrono::milliseconds bound = kHoldWaitBound);
void wait_out_holds(std::string_view step_name, const std::function<void()>& step, http::CancelSignal& cancel,
                    std::chrono::milliseconds bound = kHoldWaitBound);

}  // namespace qiro
