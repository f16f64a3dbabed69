#pragma once
#include <windows.h>

#include "ui/frm_download_definition.h"

// The window's design gives pixels at 96 DPI (100 %). At another display
// scale every design value (the client area, each control's place and size,
// each font's height, btn_download's picture) is multiplied by dpi / 96 and
// rounded as MulDiv rounds (halves away from zero): 96 DPI draws the design
// exactly, and every other scale draws it at the size the user chose, with
// each text in a room grown with its font.
namespace qiro::ui {

inline constexpr int kDesignDpi = 96;

// One design value at `dpi`.
inline int scaled(int design_value, int dpi) noexcept { return MulDiv(design_value, dpi, kDesignDpi); }

// A control's place and size in the window's client area.
struct Placement {
  int left;
  int top;
  int width;
  int height;
};

// Where the table puts `definition` at `dpi`.
Placement scaled_placement(const ControlDefinition& definition, int dpi) noexcept;

// The DPI that Windows draws `window` at: its monitor's, for a per-monitor
// aware program. Windows before 10 (1607) lack GetDpiForWindow; there the
// screen's DPI stands in.
int dpi_of_window(HWND window) noexcept;

// The outer size of a window of this style whose client area is `client`
// at `dpi` (the frame and title bar grow with the DPI too).
SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, int dpi) noexcept;

}  // namespace qiro::ui
