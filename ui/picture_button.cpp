#include "ui/picture_button.h"

#include "win/unique_handle.h"

#include <uxtheme.h>
#include <vsstyle.h>

#include <algorithm>

#include "ui/dpi_scaling.h"
#include "ui/frm_download_definition.h"
#include "ui/picture.h"
#include "win/wide_text.h"

namespace qiro::ui {

namespace {

// Design pixels, scaled with the button: between the picture and the text,
// and from the button's edge to its focus rectangle.
constexpr int kPictureTextGap = 4;
constexpr int kFocusInset = 4;

// Draws the button's face; returns the rectangle left for the content.
RECT paint_face(const DRAWITEMSTRUCT& item, bool pressed, bool disabled, bool focused, bool themed) {
  RECT frame = item.rcItem;
  RECT content = frame;
  if (HTHEME theme = themed ? OpenThemeData(item.hwndItem, L"BUTTON") : nullptr) {
    const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : focused ? PBS_DEFAULTED : PBS_NORMAL;
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state)) {
      DrawThemeParentBackground(item.hwndItem, item.hDC, &frame);
    }
    DrawThemeBackground(theme, item.hDC, BP_PUSHBUTTON, state, &frame, nullptr);
    GetThemeBackgroundContentRect(theme, item.hDC, BP_PUSHBUTTON, state, &frame, &content);
    CloseThemeData(theme);
  } else {
    DrawFrameControl(item.hDC, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    InflateRect(&content, -2, -2);
  }
  return content;
}

}  // namespace

void paint_picture_button(const DRAWITEMSTRUCT& item, const Text& text, const PictureButtonLook& look) {
  HDC dc = item.hDC;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const RECT content = paint_face(item, pressed, disabled, focused, look.themed);

  const win::UniqueSelection font = win::select_into(dc, look.font);
  RECT text_size{0, 0, 0, 0};
  DrawTextW(dc, win::wide_ptr(text), static_cast<int>(text.size()), &text_size,
            DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  const int picture_size = scaled(kPictureSize, look.dpi);
  const int gap = scaled(kPictureTextGap, look.dpi);
  const int total_width = picture_size + gap + (text_size.right - text_size.left);
  const int shift = pressed ? 1 : 0;
  // Too wide a text starts at the left edge rather than pushing the picture out.
  const int left = std::max(content.left, content.left + ((content.right - content.left) - total_width) / 2) + shift;
  const int middle = (content.top + content.bottom) / 2 + shift;

  draw_picture(dc, disabled ? look.disabled_picture : look.picture, left, middle - picture_size / 2);

  RECT text_rect{left + picture_size + gap, content.top + shift, content.right, content.bottom + shift};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : look.text_color);
  DrawTextW(dc, win::wide_ptr(text), static_cast<int>(text.size()), &text_rect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);

  if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus_rect = item.rcItem;
    InflateRect(&focus_rect, -scaled(kFocusInset, look.dpi), -scaled(kFocusInset, look.dpi));
    DrawFocusRect(dc, &focus_rect);
  }
}

}  // namespace qiro::ui
