// How the main window follows the display scale: its fonts, picture and
// control places at the window's DPI, and a move to a monitor of another
// scale (WM_GETDPISCALEDSIZE, WM_DPICHANGED).
#include "ui/dpi_scaling.h"
#include "ui/form_internals.h"
#include "ui/picture.h"

namespace qiro::ui {

void Tfrm_download::resize_to_client_area() {
  // The frame's size depends on the DPI as well, which the size the window
  // was given may not have known: correct by what the window really got.
  RECT client{};
  RECT outer{};
  GetClientRect(window_, &client);
  GetWindowRect(window_, &outer);
  const int extra_width = scaled(kClientWidth, dpi_) - (client.right - client.left);
  const int extra_height = scaled(kClientHeight, dpi_) - (client.bottom - client.top);
  if (extra_width != 0 || extra_height != 0) {
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + extra_width,
                 outer.bottom - outer.top + extra_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Tfrm_download::use_dpi(int dpi) {
  // Everything new is made first: a failure leaves the window as it was.
  std::unique_ptr<Fonts> fonts = make_fonts(dpi);
  ButtonPictures pictures = make_pictures(dpi);
  dpi_ = dpi;
  fonts_.swap(fonts);
  download_pictures_ = std::move(pictures);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->find(kDefaultFont)), FALSE);
  for (const ControlDefinition& definition : frm_download_controls()) {
    HWND window = has_window(definition) ? control(definition.id) : nullptr;
    if (window == nullptr) continue;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(definition)), FALSE);
    const Placement place = placement_for(definition);
    SetWindowPos(window, nullptr, place.left, place.top, place.width, place.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // `fonts` now holds the earlier fonts, which no control uses any more.
}

LRESULT Tfrm_download::on_get_dpi_scaled_size(WPARAM wparam, LPARAM lparam) {
  // Asked before WM_DPICHANGED: the outer size that gives the scaled client
  // area exactly (Windows would scale the whole window, frame included).
  const int dpi = static_cast<int>(wparam);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  *reinterpret_cast<SIZE*>(lparam) =
      window_size_for_client(SIZE{scaled(kClientWidth, dpi), scaled(kClientHeight, dpi)}, style, ex_style, dpi);
  return TRUE;
}

LRESULT Tfrm_download::on_dpi_changed(WPARAM wparam, LPARAM lparam) {
  // The window moved to a monitor of another scale, or the user changed the
  // scale: the controls at the new DPI, then the rectangle Windows suggests
  // (taking it keeps the window from being moved back and forth between
  // two monitors).
  use_dpi(LOWORD(wparam));  // the horizontal and vertical DPI are the same on Windows
  const RECT suggested = *reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // The suggestion is exact where Windows asked WM_GETDPISCALEDSIZE first
  // (Windows 10 1703 and later); elsewhere it scales the frame along with
  // the client area, and the client area is put right here.
  resize_to_client_area();
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return 0;
}

}  // namespace qiro::ui
