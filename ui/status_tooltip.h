#pragma once
#include <windows.h>

#include <string>

namespace qiro::ui {

// The tooltip of one control (the status panel): a text that the mouse
// shows over the control, and that another process reads with
// TTM_ENUMTOOLSW. The tooltip window is made at the first text and lives
// until this object goes. UI thread only; failures are harmless (traced).
class StatusTooltip {
 public:
  StatusTooltip(HINSTANCE instance, HWND owner, HWND tool) noexcept;
  ~StatusTooltip();
  StatusTooltip(const StatusTooltip&) = delete;
  StatusTooltip& operator=(const StatusTooltip&) = delete;

  // Empty: no tooltip over the control.
  void set_text(const std::wstring& text) noexcept;

 private:
  bool make_window() noexcept;

  HINSTANCE instance_;
  HWND owner_;
  HWND tool_;
  HWND tooltip_ = nullptr;
  bool shown_ = false;  // the tool is registered (the tooltip keeps its own copy of the text)
};

}  // namespace qiro::ui
