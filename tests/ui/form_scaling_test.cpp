// The window at other display scales: WM_DPICHANGED (the window moved to a
// monitor of another scale) lays the controls out again at the new DPI,
// makes the fonts and btn_download's picture again and takes the rectangle
// Windows suggests; every text keeps fitting its control. The window as it
// opens at each scale is tested end to end (tests/e2e/window_cases.py).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logic/status_texts.h"
#include "tests/ui/expected_controls.h"
#include "tests/ui/form_fixture.h"
#include "ui/control_ids.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using test::ExpectedControl;
using test::ExpectedKind;
using test::rect_in_parent;
using test::text_of;

// A design value at `dpi`, as the design asks: rounded as MulDiv rounds.
int at_dpi(int design_value, int dpi) { return MulDiv(design_value, dpi, 96); }

RECT client_rect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

// GetTextExtentPoint32W of `text` in the font the control uses.
SIZE text_extent(HWND control, const std::wstring& text) {
  const win::UniqueWindowDc dc = win::get_window_dc(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const win::UniqueSelection selected = win::select_into(dc.get().dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc.get().dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

// The room a control gives its text at `dpi`: a radio button the part right
// of its check glyph (the larger of Windows' menu check mark and the
// 12 * dpi / 96 + 1 pixels Wine draws) and half a digit's gap; btn_download
// the part inside its 2-pixel frame right of the picture and the gap; a
// label and the panel their client area.
SIZE text_room(HWND control, ExpectedKind kind, int dpi) {
  const RECT client = client_rect(control);
  SIZE room{client.right, client.bottom};
  if (kind == ExpectedKind::RadioButton) {
    const int glyph = std::max(GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi)), 12 * dpi / 96 + 1);
    room.cx -= glyph + text_extent(control, L"0").cx / 2;
  } else if (kind == ExpectedKind::PictureButton) {
    room.cx -= 2 * 2 + at_dpi(19, dpi) + at_dpi(4, dpi);
    room.cy -= 2 * 2;
  } else if (kind == ExpectedKind::Button) {
    room.cx -= 2 * 2;
    room.cy -= 2 * 2;
  }
  return room;
}

void expect_fits(HWND control, ExpectedKind kind, const std::wstring& text, int dpi) {
  const SIZE extent = text_extent(control, text);
  const SIZE room = text_room(control, kind, dpi);
  EXPECT_LE(extent.cx, room.cx) << win::wide_to_utf8(text) << " at " << dpi << " DPI";
  EXPECT_LE(extent.cy, room.cy) << win::wide_to_utf8(text) << " at " << dpi << " DPI";
}

// The window's controls, fonts and texts as the design puts them at `dpi`.
void expect_layout_at(const Tfrm_download& form, int dpi) {
  const RECT client = client_rect(form.handle());
  EXPECT_EQ(client.right, at_dpi(814, dpi));
  EXPECT_EQ(client.bottom, at_dpi(387, dpi));
  for (const ExpectedControl& expected : test::kExpectedControls) {
    SCOPED_TRACE(expected.name);
    HWND control = form.control(expected.id);
    const RECT rect = rect_in_parent(control);
    EXPECT_EQ(rect.left, at_dpi(expected.left, dpi));
    EXPECT_EQ(rect.top, at_dpi(expected.top, dpi));
    EXPECT_EQ(rect.right - rect.left, at_dpi(expected.width, dpi));
    EXPECT_EQ(rect.bottom - rect.top, at_dpi(expected.height, dpi));

    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_NE(GetObjectW(handle, sizeof font, &font), 0) << "the control's font was deleted";
    EXPECT_EQ(font.lfHeight, -at_dpi(expected.font_height, dpi));
    EXPECT_EQ(font.lfWeight, expected.bold ? FW_BOLD : FW_NORMAL);
    if (expected.text != nullptr) expect_fits(control, expected.kind, expected.text, dpi);
  }
}

// btn_download as the window paints it (WM_DRAWITEM into a bitmap of ours),
// measured from the left edge inward, in columns that hold more than the
// button face: where the focus rectangle is (painted focused), and the
// width of the picture's drawn part and of the gap from it to the text
// (painted unfocused).
struct ButtonColumns {
  int focus_left;
  int picture_width;
  int gap_to_text;
};

ButtonColumns button_columns(const Tfrm_download& form) {
  HWND button = form.control(kIdBtnDownload);
  const RECT rect = client_rect(button);
  const BITMAPINFO info = test::top_down_32bit(rect.right, rect.bottom);
  void* bits = nullptr;
  const win::UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const win::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  // From the first column inside the 2-pixel frame: the first run of
  // columns of `drawn` (true) or of face (false); returns where it ends.
  const auto run_end = [&](int x, bool drawn) {
    const std::uint32_t face = pixels[(rect.bottom / 2) * rect.right + 2];
    for (; x < rect.right - 2; ++x) {
      bool column_drawn = false;
      for (int y = 2; y < rect.bottom - 2 && !column_drawn; ++y) column_drawn = pixels[y * rect.right + x] != face;
      if (column_drawn != drawn) break;
    }
    return x;
  };
  const auto paint = [&](UINT state) {
    const win::UniqueSelection selected = win::select_into(dc.get(), bitmap.get());
    DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(kIdBtnDownload), 0, ODA_DRAWENTIRE, state, button, dc.get(), rect,
                        0};
    SendMessageW(form.handle(), WM_DRAWITEM, kIdBtnDownload, reinterpret_cast<LPARAM>(&item));
    GdiFlush();
  };
  ButtonColumns columns{};
  paint(ODS_FOCUS);
  columns.focus_left = run_end(2, false);
  paint(0);
  const int picture_left = run_end(2, false);
  const int picture_right = run_end(picture_left, true);
  columns.picture_width = picture_right - picture_left;
  columns.gap_to_text = run_end(picture_right, false) - picture_right;
  return columns;
}

class FormScalingTest : public test::FormTest {
 protected:
  void change_dpi(int dpi, RECT suggested) {
    SendMessageW(form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }
  RECT window_rect() const {
    RECT rect{};
    GetWindowRect(form->handle(), &rect);
    return rect;
  }
};

TEST_F(FormScalingTest, DpiChangeLaysTheWindowOutAgainAtTheNewScale) {
  form->show(SW_SHOWNORMAL);
  const ButtonColumns at_design = button_columns(*form);
  EXPECT_EQ(at_design.focus_left, 4);
  EXPECT_EQ(at_design.picture_width, 15);  // the arrow's tray spans 15 of the 19 pixels
  EXPECT_GE(at_design.gap_to_text, 6);     // the picture's 2 clear columns and the 4-pixel gap
  for (int dpi : {144, 120, 192, 96}) {
    SCOPED_TRACE(dpi);
    // Windows suggests a size with a frame scaled along with the client area
    // where it did not ask WM_GETDPISCALEDSIZE first: the place is taken,
    // the client area is made the design's at the new scale.
    const RECT suggested{dpi, 40, dpi + 700, 40 + 300};
    change_dpi(dpi, suggested);
    EXPECT_EQ(window_rect().left, suggested.left);
    EXPECT_EQ(window_rect().top, suggested.top);
    expect_layout_at(*form, dpi);
    const ButtonColumns columns = button_columns(*form);
    EXPECT_EQ(columns.focus_left, at_dpi(4, dpi));
    EXPECT_NEAR(columns.picture_width, at_dpi(at_design.picture_width, dpi), 2);
    EXPECT_NEAR(columns.gap_to_text, at_dpi(at_design.gap_to_text, dpi), 2);

    // A suggestion of the right size is taken whole.
    RECT moved = window_rect();
    OffsetRect(&moved, 13, 7);
    change_dpi(dpi, moved);
    const RECT now = window_rect();
    EXPECT_TRUE(EqualRect(&now, &moved));
  }
  const ButtonColumns back_at_design = button_columns(*form);
  EXPECT_EQ(back_at_design.picture_width, at_design.picture_width);
  EXPECT_EQ(back_at_design.gap_to_text, at_design.gap_to_text);
}

TEST_F(FormScalingTest, StatusTextsFitThePanelAtEveryScale) {
  HWND panel = form->control(kIdPanelDownloadSize);
  // The size text for a package of a terabyte, more than any release.
  const std::u16string texts[] = {kStatusStarted,   kStatusReconnecting, kStatusChecking,
                                  kStatusCompleted, kStatusFailed,       size_status_text(INT64_C(999999999999))};
  for (int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    change_dpi(dpi, RECT{0, 0, 900, 500});
    for (const std::u16string& text : texts) {
      form->set_status(text);
      EXPECT_EQ(text_of(panel), win::to_wide(text));
      expect_fits(panel, ExpectedKind::Panel, win::to_wide(text), dpi);
    }
  }
}

TEST_F(FormScalingTest, AskedForItsSizeAtAScaleTheWindowNamesTheScaledClientAreaWithItsFrame) {
  // At the window's own scale the answer is the size it has.
  SIZE size{1, 1};
  EXPECT_TRUE(SendMessageW(form->handle(), WM_GETDPISCALEDSIZE, 96, reinterpret_cast<LPARAM>(&size)));
  const RECT outer = window_rect();
  EXPECT_EQ(size.cx, outer.right - outer.left);
  EXPECT_EQ(size.cy, outer.bottom - outer.top);
  // At twice the scale the client area doubles and the frame does not shrink.
  SIZE doubled{1, 1};
  EXPECT_TRUE(SendMessageW(form->handle(), WM_GETDPISCALEDSIZE, 192, reinterpret_cast<LPARAM>(&doubled)));
  EXPECT_GE(doubled.cx - 2 * 814, size.cx - 814);
  EXPECT_GE(doubled.cy - 2 * 387, size.cy - 387);
  EXPECT_LE(doubled.cx - 2 * 814, 2 * (size.cx - 814) + 2);
}

}  // namespace
}  // namespace qiro::ui
