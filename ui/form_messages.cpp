// The main window's message handling: one small function per message.
#include "trace/failure_trace.h"
#include "ui/form_internals.h"
#include "ui/ui_thread_calls.h"

namespace qiro::ui {

LRESULT CALLBACK Tfrm_download::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The constructor passes its this pointer to CreateWindowExW, and it arrives here in
  // lpCreateParams. window_ is set before CreateWindowExW returns, so handlers of messages sent
  // during creation can already use it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* form = static_cast<Tfrm_download*>(create->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Tfrm_download*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Windows can send a message such as WM_GETMINMAXINFO ahead of WM_NCCREATE; with no form linked
  // yet, it gets the default handling.
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // The window's last message. Both links are cut here, so the destructor finds window_ null and
  // does not destroy the window a second time.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // No exception leaves a window procedure.
  try {
    return form->handle_message(message, wparam, lparam);
  } catch (...) {
    trace_current_failure("handling window message " + std::to_string(message));
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT Tfrm_download::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // A registered message, so not a case label: the shell made (or made
  // again) the taskbar button, which forgets any progress shown on it.
  if (message == taskbar_button_created_message() && message != 0) return on_taskbar_button_created();
  switch (message) {
    case kWmUiThreadCall: return on_ui_thread_call(lparam);
    case WM_COMMAND: return on_command_message(wparam);
    case WM_TIMER: return on_timer(wparam);
    case WM_CTLCOLORSTATIC: return on_control_color(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_DRAWITEM: return on_draw_item(wparam, lparam);
    case WM_ACTIVATE: return on_activate(wparam, lparam);
    case WM_GETDPISCALEDSIZE: return on_get_dpi_scaled_size(wparam, lparam);
    case WM_DPICHANGED: return on_dpi_changed(wparam, lparam);
    case WM_ERASEBKGND: return on_erase_background(reinterpret_cast<HDC>(wparam));
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: return on_colours_changed(message, wparam, lparam);
    case WM_CLOSE: return on_close();
    case WM_DESTROY: return on_destroy();
    default: return DefWindowProcW(window_, message, wparam, lparam);
  }
}

LRESULT Tfrm_download::on_taskbar_button_created() {
  // The constructor makes download_ after taskbar_button_, so this one test covers both pointers.
  if (download_) {
    taskbar_button_->button_created();
    download_->taskbar_button_created();
  }
  return 0;
}

LRESULT Tfrm_download::on_ui_thread_call(LPARAM call) {
  calls_->carry_out(call);
  return 0;
}

LRESULT Tfrm_download::on_command_message(WPARAM wparam) {
  on_command(LOWORD(wparam), HIWORD(wparam));
  return 0;
}

LRESULT Tfrm_download::on_timer(WPARAM timer_id) {
  // The timer is killed only in on_destroy, so a tick may still arrive while the window closes;
  // closing() keeps the handler from running then.
  if (timer_id == kTimer1Id && !closing()) run_handler(definition_of(kIdTimer1));
  return 0;
}

LRESULT Tfrm_download::on_draw_item(WPARAM wparam, LPARAM lparam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
  if (item->CtlType == ODT_BUTTON && static_cast<int>(item->CtlID) == kIdBtnDownload) {
    draw_picture_button(*item);
    return TRUE;
  }
  return DefWindowProcW(window_, WM_DRAWITEM, wparam, lparam);
}

LRESULT Tfrm_download::on_activate(WPARAM wparam, LPARAM lparam) {
  // Like a dialog: the focused control comes back when the window does.
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Focus is remembered only when it is on a child, so the window itself never becomes the
    // control to return to.
    if (focus != nullptr && IsChild(window_, focus)) last_focus_ = focus;
    return DefWindowProcW(window_, WM_ACTIVATE, wparam, lparam);
  }
  // The remembered control may be gone, or none was stored yet; btn_download then takes the focus.
  // DefWindowProcW is skipped because it would put the focus on the window itself.
  HWND focus = (last_focus_ != nullptr && IsWindow(last_focus_)) ? last_focus_ : control(kIdBtnDownload);
  SetFocus(focus);
  return 0;
}

LRESULT Tfrm_download::on_close() {
  // The worker is joined while the window still exists. DestroyWindow then sends WM_DESTROY before
  // it returns, so close_down runs a second time, which it allows.
  close_down();
  DestroyWindow(window_);
  return 0;
}

LRESULT Tfrm_download::on_destroy() {
  close_down();
  // The children still exist here; the service keeps annotations by handle.
  clear_annotations();
  if (timer_running_) KillTimer(window_, kTimer1Id);
  timer_running_ = false;
  PostQuitMessage(0);
  return 0;
}

void Tfrm_download::on_command(int id, int notification) {
  // Enter on the focused btn_download presses it, as on a dialog's default button.
  if (id == IDOK && notification == BN_CLICKED) {
    HWND button = control(kIdBtnDownload);
    // BM_CLICK comes back as a WM_COMMAND with the button's own id, so the handler runs by the
    // same path as for a mouse click.
    if (GetFocus() == button && IsWindowEnabled(button)) SendMessageW(button, BM_CLICK, 0, 0);
    return;
  }
  const ControlDefinition* definition = definition_with_id(id);
  if (definition == nullptr) return;
  if (definition->kind == ControlKind::RadioButton && notification == BN_CLICKED) update_radio_tab_stops();
  // The table's event has to match as well as the code: BN_CLICKED and a label's STN_CLICKED are
  // both 0, while STN_DBLCLK is 1. A single click on a DoubleClick row therefore runs nothing.
  const bool bound = (definition->event == ControlEvent::Click && notification == BN_CLICKED) ||
                     (definition->event == ControlEvent::DoubleClick && notification == STN_DBLCLK);
  if (bound) run_handler(*definition);
}

void Tfrm_download::run_handler(const ControlDefinition& definition) noexcept {
  // A row without a handler is valid and does nothing.
  if (definition.handler == nullptr) return;
  // A handler's error ends at the window: the program shows no message of its own.
  try {
    (this->*definition.handler)();
  } catch (...) {
    trace_current_failure(std::string("the handler of ") + definition.name);
  }
}

}  // namespace qiro::ui
