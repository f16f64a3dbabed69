// What the download controller and the update hand-over do to the
// controls, on the UI thread (workers reach these through WindowHandOffs).
#include "ui/form_internals.h"

#include <commctrl.h>

#include "trace/failure_trace.h"
#include "ui/memo_lines.h"

namespace qiro::ui {

void Tfrm_download::show_changes(const DisplayChanges& changes) {
  using Kind = DisplayChange::Kind;
  for (const DisplayChange& change : changes) {
    switch (change.kind) {
      case Kind::Status: set_status(change.text, change.detail); break;
      case Kind::RepaintStatus: repaint_status(); break;
      case Kind::ProgressMax: set_progress_max(change.value); break;
      case Kind::ProgressPosition: set_progress_position(change.value); break;
      case Kind::RepaintProgress: repaint_progress(); break;
      case Kind::RepaintWindow: repaint_window(); break;
      case Kind::TaskbarState: taskbar_button_->set_progress_state(change.taskbar_state); break;
      case Kind::TaskbarValue: taskbar_button_->set_progress_value(change.completed, change.total); break;
    }
  }
}

void Tfrm_download::set_status(const Text& text, const Text& detail) {
  HWND panel = control(kIdPanelDownloadSize);
  const std::wstring reason = win::to_wide(detail);
  // The description before the caption: a reader that takes up the change
  // reads the reason right after the status.
  if (annotations_) annotations_->set_description(panel, reason);
  if (status_tooltip_) status_tooltip_->set_text(reason);
  const bool changed = window_text(panel) != text;
  SetWindowTextW(panel, win::wide_ptr(text));
  // A static control's new caption is not read aloud by itself: the live
  // region's event says so, once per status (the bar's steps stay silent,
  // as the system's progress bar keeps them).
  if (changed) NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, panel, OBJID_CLIENT, CHILDID_SELF);
  // Each change in the support log, in order: what the user was told and
  // when, however short a text stood (a test's poll may miss one).
  trace_step("status: " + text_to_utf8(text));
}

// RDW_UPDATENOW paints before the call returns, so the new text appears even when the UI thread is
// busy and does not get back to its message loop.
void Tfrm_download::repaint_status() {
  RedrawWindow(control(kIdPanelDownloadSize), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void Tfrm_download::set_download_enabled(bool enabled) { EnableWindow(control(kIdBtnDownload), enabled); }

void Tfrm_download::set_progress_max(std::int32_t maximum) {
  // The bar's minimum is 0; a maximum below it is a range error, which
  // reaches whoever asked (inside a GET it fails the transfer).
  if (maximum < 0) throw std::out_of_range("ProgressBar1: maximum " + std::to_string(maximum) + " below minimum 0");
  SendMessageW(control(kIdProgressBar1), PBM_SETRANGE32, 0, maximum);
}

void Tfrm_download::set_progress_position(std::int32_t position) {
  // The bar keeps the position within its range itself. (PBM_SETPOS reads
  // no lParam.)
  SendMessageW(control(kIdProgressBar1), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Tfrm_download::repaint_progress() {
  RedrawWindow(control(kIdProgressBar1), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void Tfrm_download::repaint_window() {
  // RedrawWindow takes a null handle to mean the desktop, so this must stop before the window
  // exists.
  if (window_ == nullptr) return;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The button itself holds the choice; no second copy has to be kept in step.
bool Tfrm_download::is_destination_selected(Destination destination) const {
  return SendMessageW(control(destination_control_id(destination)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Tfrm_download::set_timer_enabled(bool enabled) {
  // Repeating the current state does nothing. In particular, enabling twice does not restart the
  // interval, which a second SetTimer with the same id would do.
  if (window_ == nullptr || enabled == timer_running_) return;
  if (enabled) {
    if (SetTimer(window_, kTimer1Id, definition_of(kIdTimer1).timer_interval_ms, nullptr) == 0) {
      win::throw_last_error("starting Timer1");
    }
  } else {
    KillTimer(window_, kTimer1Id);
  }
  // Reached only if SetTimer succeeded, so after a failed start the flag stays false and a later
  // call tries again.
  timer_running_ = enabled;
}

std::vector<Text> Tfrm_download::template_lines() const { return split_lines(window_text(control(kIdMemoBat))); }

// Reads all the lines back from the control, replaces one and writes the whole text again, so
// earlier replacements survive. The index counts from 0: with 5 lines, 4 is the last valid one and
// 5 throws.
void Tfrm_download::set_template_line(int index, const Text& line) {
  std::vector<Text> lines = template_lines();
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
    throw std::out_of_range("Memo_bat: no line " + std::to_string(index));
  }
  lines[static_cast<std::size_t>(index)] = line;
  const Text text = join_lines(lines);
  if (!SetWindowTextW(control(kIdMemoBat), win::wide_ptr(text))) win::throw_last_error("filling Memo_bat");
}

// Handles the messages already waiting and returns once none is left, without blocking. Handlers
// run inside this call, so controls and members may have changed when the caller continues.
void Tfrm_download::process_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has already taken WM_QUIT off the queue; without posting it again the outer loop
    // would never see it.
    if (message.message == WM_QUIT) {
      // Leave the quit request for the message loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // A true result means the message has been dealt with and must not be dispatched a second
    // time.
    if (!pre_translate_message(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void Tfrm_download::terminate_application() {
  // Closing is announced before the quit is requested. PostQuitMessage returns at once, so the
  // caller's code still runs on before the message loop ends.
  calls_->begin_closing();
  PostQuitMessage(0);
}

}  // namespace qiro::ui
