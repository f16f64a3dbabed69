#pragma once
#include <windows.h>

#include "logic/text.h"

namespace qiro::ui {

// How btn_download looks: its font, its text colour, its two pictures (of
// make_button_pictures, scaled(kPictureSize, dpi) pixels square) and the DPI
// that they and the font are made for.
struct PictureButtonLook {
  HFONT font;
  COLORREF text_color;
  HBITMAP picture;
  HBITMAP disabled_picture;
  int dpi;
  bool themed;  // the visual style's face where one is active; false: the system's classic face
};

// Paints an owner-drawn push button (WM_DRAWITEM) with the picture left of
// the text, the two centred together; themed when a theme is active.
void paint_picture_button(const DRAWITEMSTRUCT& item, const Text& text, const PictureButtonLook& look);

}  // namespace qiro::ui
