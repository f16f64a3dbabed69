// btn_download's picture: greyed for the disabled button, brought smoothly to
// the size of the display scale, and at the design's size exactly the
// design's bitmap.
#include "ui/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/ui/form_fixture.h"
#include "ui/picture_image.h"
#include "ui/resources/resource_ids.h"

namespace qiro::ui {
namespace {

constexpr std::array<std::uint8_t, 3> kMagenta{255, 0, 255};

// A picture from rows of pixels given as blue, green, red; magenta is the key.
KeyedImage image_of(int width, int height, const std::vector<std::array<std::uint8_t, 3>>& pixels) {
  KeyedImage image;
  image.width = width;
  image.height = height;
  image.key = kMagenta;
  for (const auto& pixel : pixels) image.bgr.insert(image.bgr.end(), pixel.begin(), pixel.end());
  return image;
}

std::array<int, 4> pixel_at(const PremultipliedImage& image, int x, int y) {
  const std::uint8_t* p = &image.bgra[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(PictureImage, ResamplingAveragesTheCoveredAreaWithTheKeyTransparent) {
  constexpr std::array<std::uint8_t, 3> kRed{0, 0, 255};
  constexpr std::array<std::uint8_t, 3> kBlue{255, 0, 0};
  struct Case {
    const char* what;
    KeyedImage source;
    int size;
    int x, y;
    std::array<int, 4> premultiplied;  // blue, green, red, alpha
  };
  const Case cases[] = {
      // Half of the area opaque red: half red, half covered.
      {"2x2 to 1", image_of(2, 2, {kRed, kMagenta, kMagenta, kRed}), 1, 0, 0, {0, 0, 128, 128}},
      {"all key", image_of(2, 2, {kMagenta, kMagenta, kMagenta, kMagenta}), 1, 0, 0, {0, 0, 0, 0}},
      // 3 to 2: the first target pixel covers all of the first source pixel
      // and half of the second (2/3 and 1/3 of its area).
      {"3 to 2, left",
       image_of(3, 3, {kRed, kBlue, kMagenta, kRed, kBlue, kMagenta, kRed, kBlue, kMagenta}),
       2,
       0,
       0,
       {85, 0, 170, 255}},
      {"3 to 2, right",
       image_of(3, 3, {kRed, kBlue, kMagenta, kRed, kBlue, kMagenta, kRed, kBlue, kMagenta}),
       2,
       1,
       1,
       {85, 0, 0, 85}},
      // Growing: one pixel covers every target pixel whole.
      {"1 to 3", image_of(1, 1, {kBlue}), 3, 2, 1, {255, 0, 0, 255}},
      {"same size", image_of(2, 1, {kBlue, kMagenta}), 2, 0, 0, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PremultipliedImage result = resampled(c.source, c.size);
    ASSERT_EQ(result.width, c.size);
    ASSERT_EQ(result.height, c.size);
    ASSERT_EQ(result.bgra.size(), static_cast<std::size_t>(c.size * c.size * 4));
    EXPECT_EQ(pixel_at(result, c.x, c.y), c.premultiplied);
  }
}

TEST(PictureImage, GreyingKeepsTheKeyAndLightensByBrightness) {
  const KeyedImage source = image_of(3, 1, {{0, 128, 0}, kMagenta, {255, 255, 255}});
  const KeyedImage grey = greyed(source);
  // Brightness (11 blue + 59 green + 30 red) / 100, halved, above 128.
  EXPECT_EQ(grey.bgr, (std::vector<std::uint8_t>{165, 165, 165, 255, 0, 255, 255, 255, 255}));
  EXPECT_EQ(grey.key, kMagenta);
}

// Pure blue counts 11 parts of 100 and pure red 30: blue greys darker.
TEST(PictureImage, GreyingWeighsRedAboveBlue) {
  const KeyedImage grey = greyed(image_of(2, 1, {{255, 0, 0}, {0, 0, 255}}));
  // Blue: 255 * 11 / 100 = 28, 128 + 14; red: 255 * 30 / 100 = 76, 128 + 38.
  EXPECT_EQ(grey.bgr, (std::vector<std::uint8_t>{142, 142, 142, 166, 166, 166}));
}

// Under a contrast theme the picture is one ink in its own shape, even an
// ink of the key's very colour.
TEST(PictureImage, InkingKeepsTheShape) {
  const KeyedImage source = image_of(3, 1, {{10, 20, 30}, {255, 0, 255}, {200, 100, 50}});
  ASSERT_EQ(source.key, kMagenta);
  const KeyedImage yellow = inked(source, {0, 255, 255});
  EXPECT_EQ(yellow.bgr, (std::vector<std::uint8_t>{0, 255, 255, 255, 0, 255, 0, 255, 255}));
  EXPECT_EQ(yellow.key, kMagenta);
  const KeyedImage magenta = inked(source, kMagenta);
  EXPECT_NE(magenta.key, kMagenta);
  const std::vector<std::uint8_t> shape{255, 0, 255, magenta.key[0], magenta.key[1], magenta.key[2], 255, 0, 255};
  EXPECT_EQ(magenta.bgr, shape);
  EXPECT_THROW(inked(image_of(2, 2, {{1, 2, 3}}), {0, 0, 0}), std::invalid_argument);
}

TEST(PictureImage, RefusesWhatIsNoPicture) {
  EXPECT_THROW(resampled(image_of(1, 1, {{1, 2, 3}}), 0), std::invalid_argument);
  KeyedImage short_of_bytes = image_of(2, 2, {{1, 2, 3}});
  EXPECT_THROW(resampled(short_of_bytes, 4), std::invalid_argument);
  EXPECT_THROW(greyed(short_of_bytes), std::invalid_argument);
  EXPECT_THROW(resampled(KeyedImage{}, 4), std::invalid_argument);
}

// The pixels of a 32-bit bitmap, top-down, blue, green, red, alpha.
std::vector<std::uint8_t> bits_of(HBITMAP bitmap, int size) {
  BITMAPINFO info = test::top_down_32bit(size, size);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(size) * size * 4);
  const win::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  EXPECT_EQ(GetDIBits(dc.get(), bitmap, 0, size, bits.data(), &info, DIB_RGB_COLORS), size);
  return bits;
}

int bitmap_size(HBITMAP bitmap) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) == 0) return -1;
  EXPECT_EQ(info.bmWidth, info.bmHeight);
  EXPECT_EQ(info.bmBitsPixel, 32);
  return info.bmWidth;
}

TEST(ButtonPictures, AtTheDesignSizeTheyAreTheDesignBitmapPixelForPixel) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const KeyedImage design = load_keyed_image(instance, IDB_DOWNLOAD_PICTURE);
  ASSERT_EQ(design.width, 19);
  ASSERT_EQ(design.height, 19);
  EXPECT_EQ(design.key, kMagenta);  // the bottom-left pixel
  const ButtonPictures pictures = make_button_pictures(instance, 19);
  ASSERT_EQ(bitmap_size(pictures.normal.get()), 19);
  ASSERT_EQ(bitmap_size(pictures.disabled.get()), 19);
  const KeyedImage grey = greyed(design);
  const std::vector<std::uint8_t> normal = bits_of(pictures.normal.get(), 19);
  const std::vector<std::uint8_t> disabled = bits_of(pictures.disabled.get(), 19);
  int opaque = 0;
  for (std::size_t pixel = 0; pixel < 19 * 19; ++pixel) {
    const std::uint8_t* source = &design.bgr[pixel * 3];
    const bool key = source[0] == 255 && source[1] == 0 && source[2] == 255;
    opaque += key ? 0 : 1;
    for (int channel = 0; channel < 3; ++channel) {
      ASSERT_EQ(normal[pixel * 4 + channel], key ? 0 : source[channel]) << pixel;
      ASSERT_EQ(disabled[pixel * 4 + channel], key ? 0 : grey.bgr[pixel * 3 + channel]) << pixel;
    }
    ASSERT_EQ(normal[pixel * 4 + 3], key ? 0 : 255) << pixel;
    ASSERT_EQ(disabled[pixel * 4 + 3], key ? 0 : 255) << pixel;
  }
  EXPECT_GT(opaque, 19 * 4);  // an arrow, not an empty picture
}

TEST(ButtonPictures, AtOtherScalesTheyComeFromTheLargeDrawingAtTheScaledSize) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const KeyedImage large = load_keyed_image(instance, IDB_DOWNLOAD_PICTURE_LARGE);
  EXPECT_EQ(large.width, 76);
  EXPECT_EQ(large.height, 76);
  EXPECT_EQ(large.key, kMagenta);
  for (int size : {14, 24, 29, 38, 57, 95}) {
    SCOPED_TRACE(size);
    const ButtonPictures pictures = make_button_pictures(instance, size);
    EXPECT_EQ(pictures.size, size);
    ASSERT_EQ(bitmap_size(pictures.normal.get()), size);
    ASSERT_EQ(bitmap_size(pictures.disabled.get()), size);
    // The corners are see-through, the middle of the arrow's shaft is the
    // drawing's green, whole.
    const std::vector<std::uint8_t> bits = bits_of(pictures.normal.get(), size);
    const auto at = [&](int x, int y) { return &bits[(static_cast<std::size_t>(y) * size + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_EQ(at(size - 1, 0)[3], 0);
    const std::uint8_t* shaft = at(size / 2, size / 4);
    EXPECT_EQ((std::array<int, 4>{shaft[0], shaft[1], shaft[2], shaft[3]}), (std::array<int, 4>{0, 128, 0, 255}));
  }
}

}  // namespace
}  // namespace qiro::ui
