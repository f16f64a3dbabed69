#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// Carries a call from a worker thread to the UI thread and waits for it.
namespace qiro::ui {

// The private message that carries one call; lParam points at the caller's
// UiThreadCalls::Call, which lives on the caller's stack while it waits.
inline constexpr UINT kWmUiThreadCall = WM_APP + 1;

class UiThreadCalls {
 public:
  UiThreadCalls() = default;
  UiThreadCalls(const UiThreadCalls&) = delete;
  UiThreadCalls& operator=(const UiThreadCalls&) = delete;

  // The window whose procedure answers kWmUiThreadCall by calling carry_out().
  void attach(HWND window) noexcept;

  // Runs `job` on the window's thread and waits until it is done; an exception
  // thrown there is rethrown here. Called on the window's own thread, it runs
  // at once. Returns false, without running `job`, once closing has begun,
  // also when closing begins while the caller waits.
  bool run(const std::function<void()>& job);

  // From the window procedure, on the UI thread, for kWmUiThreadCall.
  void carry_out(LPARAM call) noexcept;

  // The window started closing (UI thread): no call runs from now on, and
  // every caller waiting right now is let go at once, so the UI thread may
  // then wait for the workers without waiting on itself.
  void begin_closing() noexcept;
  bool closing() const noexcept { return closing_.load(); }

  // Running: being carried out now; closing lets only Pending calls go.
  enum class Outcome { Pending, Running, Ran, Dropped };
  struct Call {
    const std::function<void()>* job;
    Outcome outcome = Outcome::Pending;
    std::exception_ptr error;
  };

 private:
  // Calls whose callers are waiting right now. A kWmUiThreadCall whose
  // lParam is not among them (another program can post any WM_APP message
  // to any window, and a call let go at closing may still be queued) is
  // ignored instead of being dereferenced.
  bool take(Call* call);  // Pending -> Running; false for an unknown or finished call
  void finish(Call* call, Outcome outcome);

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Call*> waiting_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> ui_thread_{0};
  // Set on the UI thread before any control is touched, so a call that was
  // already queued when closing began finds it set and does nothing.
  std::atomic<bool> closing_{false};
};

}  // namespace qiro::ui
