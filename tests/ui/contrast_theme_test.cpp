// The window under a contrast theme. Wine has none (SPI_SETHIGHCONTRAST
// fails with 1439), so the test says "on" through the window's seam and
// gives the system the colours of a contrast theme (SetSysColors, which
// sends WM_SYSCOLORCHANGE as a theme switch does); the window is switched
// while open, both ways, and its pixels compared with the system's colours.
#include "ui/contrast_theme.h"

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "logic/download_display.h"
#include "tests/ui/form_fixture.h"
#include "ui/control_ids.h"

namespace qiro::ui {
namespace {

using test::capture_client_area;
using test::pump_until;
using test::rect_in_parent;

// One colour for each role, none of them the design's, so that a pixel
// tells which role it was drawn in.
const std::vector<std::pair<int, COLORREF>> kContrastColours{
    {COLOR_WINDOW, RGB(0, 0, 0)},        {COLOR_WINDOWTEXT, RGB(255, 255, 0)}, {COLOR_BTNFACE, RGB(32, 32, 32)},
    {COLOR_BTNTEXT, RGB(255, 255, 255)}, {COLOR_HIGHLIGHT, RGB(26, 235, 255)}, {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
    {COLOR_GRAYTEXT, RGB(63, 242, 63)},
};

std::uint32_t pixel_of(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}
std::uint32_t system_pixel(int index) { return pixel_of(GetSysColor(index)); }
constexpr std::uint32_t rgb_pixel(int red, int green, int blue) {
  return (static_cast<std::uint32_t>(red) << 16) | (green << 8) | blue;
}

// The client area's pixels with the rectangles of the window's controls.
struct Picture {
  int width = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int count(const RECT& area, std::uint32_t colour) const {
    int found = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) found += at(x, y) == colour ? 1 : 0;
    }
    return found;
  }
};

// Written where the test runs (the build tree), to be looked at.
void save_bmp(const Picture& picture, const char* name) {
  const int height = static_cast<int>(picture.pixels.size()) / picture.width;
  BITMAPINFOHEADER info = test::top_down_32bit(picture.width, height).bmiHeader;
  const auto data_bytes = static_cast<DWORD>(picture.pixels.size() * 4);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + data_bytes;
  if (FILE* out = std::fopen(name, "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(picture.pixels.data(), 4, picture.pixels.size(), out);
    std::fclose(out);
  }
}

class ContrastThemeTest : public test::FormTest {
 protected:
  void SetUp() override {
    for (const auto& [index, colour] : kContrastColours) saved_.emplace_back(index, GetSysColor(index));
    SetCursorPos(0, 0);  // no tooltip over the window while it is captured
    test::FormTest::SetUp();
    form->show(SW_SHOWNORMAL);
    DownloadDisplay display;
    form->show_changes(display.status(DownloadStatus::failed()));
  }
  void TearDown() override {
    set_contrast_theme_for_tests(std::nullopt);
    set_system_colours(saved_);
    test::FormTest::TearDown();
  }
  static void set_system_colours(const std::vector<std::pair<int, COLORREF>>& colours) {
    std::vector<int> indices;
    std::vector<COLORREF> values;
    for (const auto& [index, colour] : colours) {
      indices.push_back(index);
      values.push_back(colour);
    }
    SetSysColors(static_cast<int>(indices.size()), indices.data(), values.data());
  }
  // The theme switched while the window is open: the system's colours and
  // WM_SYSCOLORCHANGE, then WM_SETTINGCHANGE for SPI_SETHIGHCONTRAST.
  void switch_theme(bool on) {
    set_contrast_theme_for_tests(on);
    set_system_colours(on ? kContrastColours : saved_);
    SendMessageW(form->handle(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    pump_until([] { return false; }, std::chrono::milliseconds(100));
  }
  Picture picture() const {
    RECT client{};
    GetClientRect(form->handle(), &client);
    return Picture{client.right, capture_client_area(form->handle())};
  }
  RECT inner_rect(int id) const {
    RECT rect = rect_in_parent(control(id));
    InflateRect(&rect, -2, -2);  // inside any edge
    return rect;
  }

  std::vector<std::pair<int, COLORREF>> saved_;
};

TEST_F(ContrastThemeTest, EveryTextAndBackgroundTakesTheSystemsColoursAndTheDesignsComeBack) {
  constexpr std::uint32_t kDesignPanel = rgb_pixel(41, 115, 150);
  constexpr std::uint32_t kDarkBlue = rgb_pixel(0, 0, 160);
  constexpr std::uint32_t kRadioBlue = rgb_pixel(0, 0, 255);
  constexpr std::uint32_t kGreen = rgb_pixel(0, 128, 0);
  const RECT panel = inner_rect(kIdPanelDownloadSize);
  const RECT label = rect_in_parent(control(kIdLabel1));
  const RECT radio = rect_in_parent(control(kIdRbDesktop));
  const RECT button = inner_rect(kIdBtnDownload);

  const Picture design = picture();
  EXPECT_EQ(design.at(panel.left + 1, (panel.top + panel.bottom) / 2), kDesignPanel);
  EXPECT_GT(design.count(label, kDarkBlue), 0);

  switch_theme(true);
  const Picture contrast = picture();
  save_bmp(contrast, "ui_contrast_theme_on.bmp");
  // Panel: highlighted text.
  EXPECT_EQ(contrast.at(panel.left + 1, (panel.top + panel.bottom) / 2), system_pixel(COLOR_HIGHLIGHT));
  EXPECT_GT(contrast.count(panel, system_pixel(COLOR_HIGHLIGHTTEXT)), 0) << "the status's text";
  EXPECT_EQ(contrast.count(panel, kDesignPanel), 0);
  // The window and its labels: window text on the window's colour.
  EXPECT_EQ(contrast.at(810, 5), system_pixel(COLOR_WINDOW));
  EXPECT_EQ(contrast.at(label.right - 1, label.top), system_pixel(COLOR_WINDOW));
  EXPECT_GT(contrast.count(label, system_pixel(COLOR_WINDOWTEXT)), 0);
  EXPECT_EQ(contrast.count(label, kDarkBlue), 0);
  EXPECT_GT(contrast.count(radio, system_pixel(COLOR_WINDOWTEXT)), 0);
  EXPECT_EQ(contrast.count(radio, kRadioBlue), 0);
  // The button: button text (and its picture in that ink) on the button face.
  EXPECT_GT(contrast.count(button, system_pixel(COLOR_BTNFACE)), 0);
  EXPECT_GT(contrast.count(button, system_pixel(COLOR_BTNTEXT)), 0);
  EXPECT_EQ(contrast.count(button, kGreen), 0);
  // The bar's empty part in the classic bar's button face.
  const RECT bar = inner_rect(kIdProgressBar1);
  EXPECT_EQ(contrast.at(bar.right - 2, (bar.top + bar.bottom) / 2), system_pixel(COLOR_BTNFACE));

  switch_theme(false);
  const Picture back = picture();
  save_bmp(back, "ui_contrast_theme_off.bmp");
  EXPECT_EQ(back.pixels, design.pixels) << "the design's colours, every pixel as before";
}

// Counts the WM_SYSCOLORCHANGE messages a control gets.
LRESULT CALLBACK count_colour_changes(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR count) {
  if (message == WM_SYSCOLORCHANGE) ++*reinterpret_cast<int*>(count);
  return DefSubclassProc(window, message, wparam, lparam);
}

// Only top-level windows hear of new system colours; the common controls
// (the progress bar) take them only when their window passes the news on.
TEST_F(ContrastThemeTest, TheProgressBarHearsOfNewColoursFromTheWindow) {
  const HWND bar = control(kIdProgressBar1);
  int heard = 0;
  ASSERT_TRUE(SetWindowSubclass(bar, count_colour_changes, 1, reinterpret_cast<DWORD_PTR>(&heard)));
  SendMessageW(form->handle(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_EQ(heard, 0) << "a setting is no colour";
  SendMessageW(form->handle(), WM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(heard, 1);
  RemoveWindowSubclass(bar, count_colour_changes, 1);
}

}  // namespace
}  // namespace qiro::ui
