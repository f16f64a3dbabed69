#include "ui/status_tooltip.h"

#include <commctrl.h>

#include <string>

#include "trace/failure_trace.h"

namespace qiro::ui {
namespace {

// Wide enough for the support log's path on one line; CR LF in the text
// breaks it there only once a width is set.
constexpr int kTipWidth = 640;

TOOLINFOW tool_info(HWND owner, HWND tool, const std::wstring* text) {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  // The tool is the control itself, whose mouse messages the tooltip
  // watches through its own subclass.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = text ? const_cast<wchar_t*>(text->c_str()) : nullptr;
  return info;
}

}  // namespace

StatusTooltip::StatusTooltip(HINSTANCE instance, HWND owner, HWND tool) noexcept
    : instance_(instance), owner_(owner), tool_(tool) {}

StatusTooltip::~StatusTooltip() {
  if (tooltip_ != nullptr) DestroyWindow(tooltip_);
}

bool StatusTooltip::make_window() noexcept {
  if (tooltip_ != nullptr) return true;
  tooltip_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, instance_, nullptr);
  if (tooltip_ == nullptr) {
    trace_failure_text("the status panel's tooltip",
                       "CreateWindowExW failed (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  return true;
}

void StatusTooltip::set_text(const std::wstring& text) noexcept {
  if (text.empty()) {
    if (shown_) {
      TOOLINFOW info = tool_info(owner_, tool_, nullptr);
      SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
      shown_ = false;
    }
    return;
  }
  if (!make_window()) return;
  TOOLINFOW info = tool_info(owner_, tool_, &text);
  if (shown_) {
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  } else if (SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info))) {
    shown_ = true;
  } else {
    trace_failure_text("the status panel's tooltip", "TTM_ADDTOOLW failed");
  }
}

}  // namespace qiro::ui
