#pragma once
#include <windows.h>

#include "ui/picture_image.h"
#include "win/unique_handle.h"

// btn_download's picture: a 24-bit bitmap resource whose bottom-left pixel
// names the colour that lets the button face show through, made ready for
// drawing at the size that the display scale asks for.
namespace qiro::ui {

// The picture's bitmap resource `id` as plain pixels. Throws OsError.
KeyedImage load_keyed_image(HINSTANCE instance, int id);

// A 32-bit bitmap of `image` (premultiplied alpha) for draw_picture.
// Throws OsError.
win::UniqueBitmap make_alpha_bitmap(const PremultipliedImage& image);

// btn_download's picture and its disabled look, `size` pixels square.
struct ButtonPictures {
  int size = 0;
  win::UniqueBitmap normal;
  win::UniqueBitmap disabled;
};

// The two colours of the picture under a contrast theme.
struct PictureInk {
  COLORREF normal;
  COLORREF disabled;
};

// Made from the design's 19-pixel bitmap when `size` is 19 or less, else
// from the larger drawing of the same picture, each smoothly brought to
// `size`. At 19 pixels the result is the design's bitmap pixel for pixel.
// With an ink, each is that ink's colour in the picture's shape.
// Throws OsError.
ButtonPictures make_button_pictures(HINSTANCE instance, int size, const PictureInk* ink = nullptr);

// Draws a bitmap of make_alpha_bitmap at (left, top), its own size, over
// what is there.
void draw_picture(HDC dc, HBITMAP picture, int left, int top) noexcept;

}  // namespace qiro::ui
