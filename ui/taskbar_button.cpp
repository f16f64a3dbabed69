/*
 * Shows progress on the window's taskbar button through the shell's ITaskbarList3. Both setters
 * get the list from list(), which makes it at first use and remembers a failure, and they do
 * nothing when there is none. Failed calls are traced and not reported to the caller.
 * button_created forgets both the list and the failure, so the next setter call tries again.
 */
#include "ui/taskbar_button.h"

#include "trace/failure_trace.h"

#include <cstdio>
#include <string>

namespace qiro::ui {
namespace {

// Through the program's one failure trace (the debugger's output).
void trace_taskbar_failure(const char* what, HRESULT hr) {
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  trace_failure_text(std::string("taskbar progress: ") + what, code);
}

TBPFLAG to_flag(TaskbarProgressState state) {
  switch (state) {
    case TaskbarProgressState::Normal: return TBPF_NORMAL;
    case TaskbarProgressState::Error: return TBPF_ERROR;
    case TaskbarProgressState::None: break;
  }
  // Reached by None and by a value without a case; both clear the bar.
  return TBPF_NOPROGRESS;
}

}  // namespace

win::ComPtr<ITaskbarList3> create_shell_taskbar_list() {
  win::ComPtr<ITaskbarList3> list;
  // COM must already be initialised on this thread, or the call fails and the caller gets null.
  HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(list.put()));
  if (FAILED(hr)) {
    trace_taskbar_failure("CoCreateInstance(CLSID_TaskbarList)", hr);
    return {};
  }
  // The list must be initialised before its other methods are used.
  hr = list->HrInit();
  if (FAILED(hr)) {
    trace_taskbar_failure("ITaskbarList3::HrInit", hr);
    return {};
  }
  return list;
}

UINT taskbar_button_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

// An empty factory is replaced here, so list() can call factory_ without checking it.
WinTaskbarButton::WinTaskbarButton(HWND window, TaskbarListFactory factory)
    : window_(window), factory_(factory ? std::move(factory) : TaskbarListFactory(&create_shell_taskbar_list)) {}

// The catch is needed because an exception leaving a noexcept method would end the program.
ITaskbarList3* WinTaskbarButton::list() noexcept {
  if (!list_ && !list_failed_) {
    try {
      list_ = factory_();
    } catch (...) {
      trace_taskbar_failure("making the taskbar list", E_UNEXPECTED);
    }
    // Also covers a factory that returns null without throwing, so that not every progress update
    // tries again.
    list_failed_ = !list_;
  }
  return list_.get();
}

void WinTaskbarButton::set_progress_state(TaskbarProgressState state) noexcept {
  if (ITaskbarList3* taskbar = list()) {
    const HRESULT hr = taskbar->SetProgressState(window_, to_flag(state));
    if (FAILED(hr)) trace_taskbar_failure("ITaskbarList3::SetProgressState", hr);
  }
}

void WinTaskbarButton::set_progress_value(std::uint64_t completed, std::uint64_t total) noexcept {
  if (ITaskbarList3* taskbar = list()) {
    const HRESULT hr = taskbar->SetProgressValue(window_, completed, total);
    if (FAILED(hr)) trace_taskbar_failure("ITaskbarList3::SetProgressValue", hr);
  }
}

void WinTaskbarButton::button_created() noexcept {
  // Explorer may have restarted: the old list belongs to a taskbar that is gone.
  list_.reset();
  // Without this, one early failure would keep progress off even after the button exists.
  list_failed_ = false;
}

}  // namespace qiro::ui
