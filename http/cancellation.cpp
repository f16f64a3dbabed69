#include "http/cancellation.h"

#include <condition_variable>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "http/http_client.h"
#include "trace/failure_trace.h"

namespace qiro::http {

void CancelSignal::raise() noexcept {
  const std::lock_guard lock(mutex_);
  if (raised_.exchange(true)) return;
  for (const auto& wake : wakes_) wake();
}

CancelSignal::Registration CancelSignal::on_raise(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  wakes_.push_front(std::move(wake));
  // Raised before the waiter got here: its wait must end all the same.
  if (raised_.load()) wakes_.front()();
  return Registration(*this, wakes_.begin());
}

CancelSignal::Registration::~Registration() {
  const std::lock_guard lock(signal_.mutex_);
  signal_.wakes_.erase(wake_);
}

bool CancelSignal::wait_for(std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable woken;
  bool raised = false;
  const Registration registration = on_raise([&] {
    {
      const std::lock_guard lock(mutex);
      raised = true;
    }
    woken.notify_all();
  });
  std::unique_lock lock(mutex);
  woken.wait_for(lock, duration, [&] { return raised; });
  return raised;
}

HttpError cancelled_error() { return HttpError(HttpError::Kind::Cancelled, "the transfer was cancelled"); }

namespace {

// True when `work` finished; false when `limit` (if any) passed first.
bool run_abandonable_until(std::function<void()> work, CancelSignal& cancel,
                           std::optional<std::chrono::milliseconds> limit) {
  if (cancel.raised()) throw cancelled_error();
  // Shared with the thread, which may outlive this call.
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
  };
  const auto progress = std::make_shared<Progress>();
  // Held by pointer: a thread that cannot be started must leave it here to run.
  const auto job = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([progress, job] {
      try {
        (*job)();
      } catch (...) {
        // The job is told not to throw; no exception may end a thread.
        trace_current_failure("a call on a thread of its own");
      }
      {
        const std::lock_guard lock(progress->mutex);
        progress->done = true;
      }
      progress->changed.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    trace_failure("starting a thread for a call that a cancel may abandon; running it in place", error);
    (*job)();
    // Done, however long it took: nothing was abandoned. (No test gets
    // here: a thread that cannot be started cannot be made on purpose.)
    return true;
  }
  const auto registration = cancel.on_raise([progress] {
    {
      const std::lock_guard lock(progress->mutex);
      progress->cancelled = true;
    }
    progress->changed.notify_all();
  });
  std::unique_lock lock(progress->mutex);
  const auto settled = [&] { return progress->done || progress->cancelled; };
  if (limit) {
    progress->changed.wait_for(lock, *limit, settled);
  } else {
    progress->changed.wait(lock, settled);
  }
  if (progress->done) return true;
  if (progress->cancelled) throw cancelled_error();
  return false;
}

}  // namespace

void run_abandonable(std::function<void()> work, CancelSignal& cancel) {
  run_abandonable_until(std::move(work), cancel, std::nullopt);
}

bool run_abandonable_within(std::function<void()> work, CancelSignal& cancel, std::chrono::milliseconds limit) {
  return run_abandonable_until(std::move(work), cancel, limit);
}

}  // namespace qiro::http
