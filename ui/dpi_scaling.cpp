/*
 * Converts design measurements to a window's DPI and finds the outer size for a wanted client
 * area. The newer user32 functions are looked up on first use and kept in function-local statics;
 * where one is absent or fails, an older call takes over.
 */
#include "ui/dpi_scaling.h"

#include "win/unique_handle.h"

namespace qiro::ui {

namespace {

// Looked up at run time, so that the program still starts on Windows
// versions without them (GetDpiForWindow and AdjustWindowRectExForDpi came
// with Windows 10 1607).
template <typename Function>
Function user32_function(const char* name) noexcept {
  // This neither loads the library nor adds a reference, so there is nothing to release.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr ? nullptr
                           : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

}  // namespace

// Each value is rounded on its own: at 120 DPI, 75 becomes 94 (from 93.75).
Placement scaled_placement(const ControlDefinition& definition, int dpi) noexcept {
  return Placement{scaled(definition.left, dpi), scaled(definition.top, dpi), scaled(definition.width, dpi),
                   scaled(definition.height, dpi)};
}

int dpi_of_window(HWND window) noexcept {
  static const auto get_dpi_for_window = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    // Zero means the window handle was invalid; the screen's DPI is tried next, then kDesignDpi.
    if (dpi != 0) return static_cast<int>(dpi);
  }
  const win::UniqueWindowDc screen = win::get_window_dc(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen.get().dc, LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : kDesignDpi;
}

SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, int dpi) noexcept {
  static const auto adjust_for_dpi = user32_function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, client.cx, client.cy};
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&frame, style, FALSE, ex_style, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  // Adjusting moves left and top below zero, so the size is a difference: -8 to 408 gives 416.
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace qiro::ui
