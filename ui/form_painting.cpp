// How the main window colours and paints its controls: in the design's
// colours, or in the system's while a contrast theme is on.
#include "ui/form_internals.h"

#include <uxtheme.h>

#include "trace/failure_trace.h"
#include "ui/contrast_theme.h"
#include "ui/dpi_scaling.h"
#include "ui/picture.h"
#include "ui/picture_button.h"

namespace qiro::ui {

LRESULT Tfrm_download::on_control_color(HDC dc, HWND control_window) {
  const ControlDefinition* definition = definition_with_id(GetDlgCtrlID(control_window));
  // The panel paints its own background, in the design's colour or as the
  // highlighted text of the contrast theme.
  const bool own_background = definition && definition->background;
  if (contrast_) {
    // Labels and radio buttons stand on the window's background.
    const int text = own_background ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
    const int background = own_background ? COLOR_HIGHLIGHT : COLOR_WINDOW;
    SetTextColor(dc, GetSysColor(text));
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
  }
  const COLORREF text_color =
      (definition && definition->text_color) ? to_colorref(*definition->text_color) : GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text_color);
  if (own_background) {
    SetBkColor(dc, to_colorref(*definition->background));
    return reinterpret_cast<LRESULT>(panel_brush_.get());
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT Tfrm_download::on_erase_background(HDC dc) {
  // The design's window is button-face (the class's brush); a contrast
  // theme's window colour goes with its window-text labels.
  if (!contrast_) return DefWindowProcW(window_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  return TRUE;
}

void Tfrm_download::draw_picture_button(const DRAWITEMSTRUCT& item) {
  const ControlDefinition& definition = definition_of(kIdBtnDownload);
  // Under a contrast theme the face is drawn by the system in its own
  // colours, not by the visual style.
  const PictureButtonLook look{font_for(definition),
                               contrast_ ? GetSysColor(COLOR_BTNTEXT) : to_colorref(*definition.text_color),
                               download_pictures_.normal.get(),
                               download_pictures_.disabled.get(),
                               dpi_,
                               !contrast_};
  paint_picture_button(item, window_text(item.hwndItem), look);
}

void Tfrm_download::follow_contrast(HWND progress_bar) const noexcept {
  // The bar draws itself: a visual style keeps its own colours (Wine's
  // does under a contrast theme too), the classic bar takes the system's.
  // A class list that names no class turns the style off; Wine takes an
  // empty one for none given, so it is a space.
  if (progress_bar != nullptr) SetWindowTheme(progress_bar, contrast_ ? L" " : nullptr, contrast_ ? L" " : nullptr);
}

ButtonPictures Tfrm_download::make_pictures(int dpi) const {
  if (!contrast_) return make_button_pictures(instance_, scaled(kPictureSize, dpi));
  const PictureInk ink{GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_GRAYTEXT)};
  return make_button_pictures(instance_, scaled(kPictureSize, dpi), &ink);
}

LRESULT Tfrm_download::on_colours_changed(UINT message, WPARAM wparam, LPARAM lparam) {
  // The common controls take the new colours only when told.
  if (message == WM_SYSCOLORCHANGE) {
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
    }
  }
  // A contrast theme comes with both messages; either may come alone.
  contrast_ = contrast_theme_on();
  follow_contrast(control(kIdProgressBar1));
  // The picture's ink follows the system's colours as well. A failure keeps
  // the pictures of before: only their colours would be off.
  try {
    download_pictures_ = make_pictures(dpi_);
  } catch (...) {
    trace_current_failure("making btn_download's picture in the new colours");
  }
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace qiro::ui
