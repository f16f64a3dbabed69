#pragma once
#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// Carries a call from a worker thread to the UI thread and waits for it.
namespace qiro::ui {

// The private message that carries one call; lParam points at the caller's
// UiThreadCalls::Call, which lives on the caller's stack for the duration.
inline constexpr UINT kWmUiThreadCall = WM_APP + 1;

class UiThreadCalls {
 public:
  UiThreadCalls() = default;
  UiThreadCalls(const UiThreadCalls&) = delete;
  UiThreadCalls& operator=(const UiThreadCalls&) = delete;

  // The window whose procedure answers kWmUiThreadCall by calling carry_out().
  void attach(HWND window) noexcept { window_.store(window); }

  // Runs `job` on the window's thread and waits until it is done; an exception
  // thrown there is rethrown here. Called on the window's own thread, it runs
  // at once. Returns false, without running `job`, once closing has begun.
  bool run(const std::function<void()>& job);

  // From the window procedure, on the UI thread, for kWmUiThreadCall.
  void carry_out(LPARAM call) const noexcept;

  // The window started closing: no call runs from now on. UI thread only.
  void begin_closing() noexcept { closing_.store(true); }
  bool closing() const noexcept { return closing_.load(); }

  struct Call {
    const std::function<void()>* job;
    bool ran = false;
    std::exception_ptr error;
  };

 private:
  // Calls whose callers are waiting right now. A kWmUiThreadCall whose
  // lParam is not among them (another program can post any WM_APP message
  // to any window) is ignored instead of being dereferenced.
  void enlist(Call* call);
  void withdraw(Call* call) noexcept;
  bool is_waiting(const Call* call) const noexcept;

  mutable std::mutex waiting_mutex_;
  std::vector<Call*> waiting_;
  std::atomic<HWND> window_{nullptr};
  // Set and read on the UI thread before any control is touched, so a call
  // that was already queued when closing began finds it set and does
  // nothing. Workers read it too, only to skip the message.
  std::atomic<bool> closing_{false};
};

}  // namespace qiro::ui
