#pragma once
#include <array>
#include <cstdint>
#include <vector>

// btn_download's picture as plain pixels, and what the window does to it
// before drawing: grey it for the disabled button and bring it to the size
// that the display scale asks for. No Windows types: the conversions from and
// to bitmaps live in ui/picture.cpp.
namespace qiro::ui {

// A 24-bit picture whose pixels of one colour (the key) let the background
// show through. Rows top-down, 3 bytes a pixel: blue, green, red.
struct KeyedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
  std::array<std::uint8_t, 3> key{};  // blue, green, red
};

// A picture with an alpha channel whose colours are premultiplied by it,
// as AlphaBlend takes them. Rows top-down, 4 bytes a pixel: blue, green,
// red, alpha.
struct PremultipliedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

// The disabled look: every pixel but the key becomes a light grey of its
// own brightness.
KeyedImage greyed(const KeyedImage& image);

// The picture in one colour (blue, green, red), its shape kept: for a
// contrast theme, whose colours alone may be drawn.
KeyedImage inked(const KeyedImage& image, std::array<std::uint8_t, 3> ink);

// The picture at width and height `size`, each target pixel the average of
// the source area it covers (key pixels count as fully transparent), so
// edges come out smooth rather than stepped. At the source's own size every
// pixel is exactly the source's (opaque) or transparent (key).
PremultipliedImage resampled(const KeyedImage& image, int size);

}  // namespace qiro::ui
