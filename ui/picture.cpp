#include "ui/picture.h"

#include <cstdint>
#include <cstring>

#include "ui/frm_download_definition.h"
#include "ui/resources/resource_ids.h"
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

}  // namespace

KeyedImage load_keyed_image(HINSTANCE instance, int id) {
  const win::UniqueBitmap bitmap(
      static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!bitmap) win::throw_last_error("loading btn_download's picture");
  DIBSECTION dib{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section, hence LR_CREATEDIBSECTION above.
  // The copy below relies on 3 bytes a pixel, so other depths are refused.
  if (GetObjectW(bitmap.get(), sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBits == nullptr ||
      dib.dsBm.bmBitsPixel != 24 || dib.dsBm.bmWidth < 1 || dib.dsBm.bmHeight < 1) {
    win::throw_win32_error("reading btn_download's picture", ERROR_INVALID_DATA);
  }
  KeyedImage image;
  image.width = dib.dsBm.bmWidth;
  image.height = dib.dsBm.bmHeight;
  image.bgr.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
  // Stored rows are padded to a multiple of 4 bytes, those in image.bgr are not: 19 pixels are 57
  // bytes but take 60 in the bitmap.
  const std::size_t stride = static_cast<std::size_t>(dib.dsBm.bmWidthBytes);
  const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
  // A positive height means that the bottom row is stored first: with 19 rows, image row 0 comes
  // from stored row 18.
  const bool bottom_up = dib.dsBmih.biHeight > 0;
  for (int y = 0; y < image.height; ++y) {
    const std::size_t stored_row = static_cast<std::size_t>(bottom_up ? image.height - 1 - y : y);
    std::memcpy(&image.bgr[static_cast<std::size_t>(y) * image.width * 3], bits + stored_row * stride,
                static_cast<std::size_t>(image.width) * 3);
  }
  // The colour that lets the background show through: the bottom-left pixel.
  const std::uint8_t* key = &image.bgr[static_cast<std::size_t>(image.height - 1) * image.width * 3];
  image.key = {key[0], key[1], key[2]};
  return image;
}

win::UniqueBitmap make_alpha_bitmap(const PremultipliedImage& image) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down rows, as the image holds them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win::UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) win::throw_last_error("making btn_download's picture");
  // 32-bit rows need no padding: the image's bytes are the bitmap's.
  std::memcpy(bits, image.bgra.data(), image.bgra.size());
  GdiFlush();
  return bitmap;
}

namespace {

std::array<std::uint8_t, 3> bgr_of(COLORREF colour) {
  return {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
}

}  // namespace

ButtonPictures make_button_pictures(HINSTANCE instance, int size, const PictureInk* ink) {
  const KeyedImage source =
      load_keyed_image(instance, size <= kPictureSize ? IDB_DOWNLOAD_PICTURE : IDB_DOWNLOAD_PICTURE_LARGE);
  ButtonPictures pictures;
  pictures.size = size;
  pictures.normal = make_alpha_bitmap(resampled(ink ? inked(source, bgr_of(ink->normal)) : source, size));
  pictures.disabled = make_alpha_bitmap(resampled(ink ? inked(source, bgr_of(ink->disabled)) : greyed(source), size));
  return pictures;
}

void draw_picture(HDC dc, HBITMAP picture, int left, int top) noexcept {
  BITMAP bitmap{};
  // Only saves the calls below: a bitmap that cannot be read stays 0 by 0
  // here, and blending nothing draws nothing.
  if (picture == nullptr || GetObjectW(picture, sizeof bitmap, &bitmap) == 0) return;
  BitmapDc source(picture);
  if (source.get() == nullptr) return;
  // 255 adds no fading of its own; AC_SRC_ALPHA takes each pixel's alpha and expects colours
  // already multiplied by it.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, left, top, bitmap.bmWidth, bitmap.bmHeight, source.get(), 0, 0, bitmap.bmWidth, bitmap.bmHeight,
             blend);
}

}  // namespace qiro::ui
