#include "ui/ui_thread_calls.h"

#include <algorithm>

#include "trace/failure_trace.h"

namespace qiro::ui {

void UiThreadCalls::attach(HWND window) noexcept {
  ui_thread_.store(GetWindowThreadProcessId(window, nullptr));
  window_.store(window);
}

bool UiThreadCalls::run(const std::function<void()>& job) {
  const HWND window = window_.load();
  if (window == nullptr || closing_.load()) return false;
  Call call{&job};
  if (GetCurrentThreadId() == ui_thread_.load()) {
    // The UI thread itself (the start action): nothing to wait for.
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(&call);
    }
    carry_out(reinterpret_cast<LPARAM>(&call));
  } else {
    std::unique_lock lock(mutex_);
    waiting_.push_back(&call);
    // Posted rather than sent: a sent message cannot be taken back, so a UI
    // thread that closes the window and joins the worker would wait on a
    // worker that waits on it. begin_closing() lets a posted call go.
    if (!PostMessageW(window, kWmUiThreadCall, 0, reinterpret_cast<LPARAM>(&call))) {
      // Nothing can be seen to go wrong without this erase until a later
      // closing writes to the returned call's memory.
      std::erase(waiting_, &call);
      trace_failure_text("handing a call to the window",
                         "PostMessageW failed (error " + std::to_string(GetLastError()) + ")");
      return false;
    }
    finished_.wait(lock, [&] { return call.outcome == Outcome::Ran || call.outcome == Outcome::Dropped; });
  }
  {
    const std::lock_guard lock(mutex_);
    std::erase(waiting_, &call);
  }
  if (call.error) std::rethrow_exception(call.error);
  return call.outcome == Outcome::Ran;
}

void UiThreadCalls::carry_out(LPARAM call_address) noexcept {
  auto* call = reinterpret_cast<Call*>(call_address);
  if (closing_.load() || !take(call)) return;
  // A Running call is not let go by closing: its caller waits until
  // finish() below, so `call` stays valid while the job runs.
  try {
    (*call->job)();
    finish(call, Outcome::Ran);
  } catch (...) {
    call->error = std::current_exception();
    finish(call, Outcome::Ran);
  }
}

void UiThreadCalls::begin_closing() noexcept {
  closing_.store(true);
  const std::lock_guard lock(mutex_);
  for (Call* call : waiting_) {
    if (call->outcome == Outcome::Pending) call->outcome = Outcome::Dropped;
  }
  finished_.notify_all();
}

bool UiThreadCalls::take(Call* call) {
  const std::lock_guard lock(mutex_);
  if (std::find(waiting_.begin(), waiting_.end(), call) == waiting_.end()) return false;
  // Dropped by begin_closing() while its worker has yet to wake and take it
  // back: the window is closing, so it must not run. Only that interleaving
  // reaches this line, and no test can hold a worker just there.
  if (call->outcome != Outcome::Pending) return false;
  call->outcome = Outcome::Running;
  return true;
}

void UiThreadCalls::finish(Call* call, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  call->outcome = outcome;
  finished_.notify_all();
}

}  // namespace qiro::ui
