#pragma once
#include <windows.h>

#include "win/unique_handle.h"

// btn_download's picture: a 24-bit bitmap resource whose bottom-left pixel
// names the colour that lets the button face show through.
namespace qiro::ui {

// Loads the bitmap resource `id` as a DIB section. Throws OsError.
win::UniqueBitmap load_picture(HINSTANCE instance, int id);

// A greyed copy for the disabled button; the see-through colour is kept.
// Throws OsError.
win::UniqueBitmap make_disabled_picture(HBITMAP picture);

// Draws the picture at (left, top) with its see-through colour left out.
void draw_picture(HDC dc, HBITMAP picture, int left, int top) noexcept;

}  // namespace qiro::ui
