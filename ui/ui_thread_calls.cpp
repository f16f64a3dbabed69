#include "ui/ui_thread_calls.h"

#include <algorithm>

namespace qiro::ui {

bool UiThreadCalls::run(const std::function<void()>& job) {
  const HWND window = window_.load();
  if (window == nullptr || closing_.load()) return false;
  Call call{&job};
  enlist(&call);
  // SendMessage waits until the UI thread has handled the message, and runs
  // the procedure directly when called on the UI thread itself. It returns
  // without the call having run when the window is gone or its thread ends;
  // `ran` tells the two apart. The UI thread never waits for a worker, so
  // this cannot deadlock.
  SendMessageW(window, kWmUiThreadCall, 0, reinterpret_cast<LPARAM>(&call));
  withdraw(&call);
  if (call.error) std::rethrow_exception(call.error);
  return call.ran;
}

void UiThreadCalls::carry_out(LPARAM call_address) const noexcept {
  auto* call = reinterpret_cast<Call*>(call_address);
  if (!is_waiting(call) || closing_.load()) return;
  try {
    (*call->job)();
    call->ran = true;
  } catch (...) {
    call->error = std::current_exception();
  }
}

void UiThreadCalls::enlist(Call* call) {
  const std::lock_guard lock(waiting_mutex_);
  waiting_.push_back(call);
}

void UiThreadCalls::withdraw(Call* call) noexcept {
  const std::lock_guard lock(waiting_mutex_);
  std::erase(waiting_, call);
}

bool UiThreadCalls::is_waiting(const Call* call) const noexcept {
  const std::lock_guard lock(waiting_mutex_);
  return std::find(waiting_.begin(), waiting_.end(), call) != waiting_.end();
}

}  // namespace qiro::ui
