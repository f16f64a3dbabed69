#include "ui/picture.h"

#include <cstdint>
#include <cstring>

#include "win/unique_handle.h"
#include "win/win_error.h"

namespace qiro::ui {

namespace {

// A memory DC holding `bitmap` for as long as it lives. The selection is
// declared after the DC, so it is put back before the DC is deleted.
struct BitmapDc {
  explicit BitmapDc(HBITMAP bitmap) noexcept
      : dc(CreateCompatibleDC(nullptr)), selection(win::select_into(dc.get(), bitmap)) {}
  HDC get() const noexcept { return dc.get(); }

  win::UniqueMemoryDc dc;
  win::UniqueSelection selection;
};

DIBSECTION dib_of(HBITMAP picture) {
  DIBSECTION dib{};
  if (GetObjectW(picture, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBits == nullptr || dib.dsBm.bmBitsPixel != 24) {
    win::throw_win32_error("reading btn_download's picture", ERROR_INVALID_DATA);
  }
  return dib;
}

// The colour that lets the background show through: the bottom-left pixel.
COLORREF see_through_color(HDC dc, const BITMAP& bitmap) { return GetPixel(dc, 0, bitmap.bmHeight - 1); }

}  // namespace

win::UniqueBitmap load_picture(HINSTANCE instance, int id) {
  win::UniqueBitmap picture(
      static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!picture) win::throw_last_error("loading btn_download's picture");
  return picture;
}

win::UniqueBitmap make_disabled_picture(HBITMAP picture) {
  const DIBSECTION source = dib_of(picture);
  const int width = source.dsBm.bmWidth;
  const int height = source.dsBm.bmHeight;
  BITMAPINFO info{};
  info.bmiHeader = source.dsBmih;
  info.bmiHeader.biSizeImage = 0;
  void* bits = nullptr;
  win::UniqueBitmap copy(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!copy || bits == nullptr) win::throw_last_error("making btn_download's disabled picture");

  const std::size_t stride = static_cast<std::size_t>(source.dsBm.bmWidthBytes);
  const auto* from = static_cast<const std::uint8_t*>(source.dsBm.bmBits);
  auto* to = static_cast<std::uint8_t*>(bits);
  std::memcpy(to, from, stride * static_cast<std::size_t>(height));
  // Rows are stored bottom-up for a positive height: the bottom-left pixel
  // is then the first of the data.
  const std::uint8_t* key = source.dsBmih.biHeight > 0 ? from : from + stride * static_cast<std::size_t>(height - 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = to + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = row + 3 * x;  // blue, green, red
      if (std::memcmp(pixel, key, 3) == 0) continue;
      const int luminance = (pixel[0] * 11 + pixel[1] * 59 + pixel[2] * 30) / 100;
      const auto grey = static_cast<std::uint8_t>(128 + luminance / 2);
      pixel[0] = pixel[1] = pixel[2] = grey;
    }
  }
  GdiFlush();
  return copy;
}

void draw_picture(HDC dc, HBITMAP picture, int left, int top) noexcept {
  BITMAP bitmap{};
  if (picture == nullptr || GetObjectW(picture, sizeof bitmap, &bitmap) == 0) return;
  BitmapDc source(picture);
  if (source.get() == nullptr) return;
  TransparentBlt(dc, left, top, bitmap.bmWidth, bitmap.bmHeight, source.get(), 0, 0, bitmap.bmWidth, bitmap.bmHeight,
                 see_through_color(source.get(), bitmap));
}

}  // namespace qiro::ui
