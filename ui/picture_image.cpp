#include "ui/picture_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace qiro::ui {

namespace {

// How much of each source pixel one target pixel covers along one axis:
// target pixel t spans [t * from / to, (t + 1) * from / to) in source pixels;
// the weights of one target pixel add up to 1.
struct Share {
  int source;
  double weight;
};

// From 3 to 2 the span is 1.5: target 0 takes source 0 at 2/3 and source 1 at 1/3, target 1 takes
// source 1 at 1/3 and source 2 at 2/3. `to` must be at least 1, which resampled checks.
std::vector<std::vector<Share>> shares(int from, int to) {
  std::vector<std::vector<Share>> result(static_cast<std::size_t>(to));
  const double span = static_cast<double>(from) / to;
  for (int target = 0; target < to; ++target) {
    const double begin = target * span;
    const double end = begin + span;
    // The test against `from` keeps a rounding error in `end` from naming a pixel past the last
    // one.
    for (int source = static_cast<int>(begin); source < from && source < end; ++source) {
      const double covered = std::min(end, source + 1.0) - std::max(begin, static_cast<double>(source));
      if (covered > 0) result[static_cast<std::size_t>(target)].push_back(Share{source, covered / span});
    }
  }
  return result;
}

// Without the clamp, a sum of 255.6 would round to 256 and wrap to 0.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

bool is_key(const std::uint8_t* pixel, const std::array<std::uint8_t, 3>& key) {
  return pixel[0] == key[0] && pixel[1] == key[1] && pixel[2] == key[2];
}

void check(const KeyedImage& image) {
  if (image.width < 1 || image.height < 1 ||
      image.bgr.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
    throw std::invalid_argument("a picture of " + std::to_string(image.width) + " by " + std::to_string(image.height) +
                                " pixels with " + std::to_string(image.bgr.size()) + " bytes");
  }
}

}  // namespace

KeyedImage greyed(const KeyedImage& image) {
  check(image);
  KeyedImage result = image;
  for (std::size_t at = 0; at < result.bgr.size(); at += 3) {
    std::uint8_t* pixel = &result.bgr[at];
    if (is_key(pixel, image.key)) continue;
    // The weights follow the blue, green, red byte order and add up to 100. Pure red gives 76, and
    // so a grey of 128 + 38 = 166.
    const int luminance = (pixel[0] * 11 + pixel[1] * 59 + pixel[2] * 30) / 100;
    // Maps black to 128 and white to 128 + 127 = 255, so no grey is darker than the middle.
    const auto grey = static_cast<std::uint8_t>(128 + luminance / 2);
    pixel[0] = pixel[1] = pixel[2] = grey;
  }
  return result;
}

KeyedImage inked(const KeyedImage& image, std::array<std::uint8_t, 3> ink) {
  check(image);
  KeyedImage result = image;
  // An ink of the key's own colour would make the whole picture see-through:
  // the key moves to a neighbouring colour then.
  if (ink == image.key) result.key[0] ^= 1;
  // Whole pixels only (check() made sure there are no others).
  for (std::size_t at = 0; at + 3 <= result.bgr.size(); at += 3) {
    std::uint8_t* pixel = &result.bgr[at];
    const std::array<std::uint8_t, 3>& colour = is_key(&image.bgr[at], image.key) ? result.key : ink;
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
  }
  return result;
}

PremultipliedImage resampled(const KeyedImage& image, int size) {
  check(image);
  if (size < 1) throw std::invalid_argument("a picture size of " + std::to_string(size) + " pixels");
  const auto columns = shares(image.width, size);
  const auto rows = shares(image.height, size);
  PremultipliedImage result{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  std::uint8_t* out = result.bgra.data();
  for (const std::vector<Share>& row : rows) {
    for (const std::vector<Share>& column : columns) {
      double blue = 0, green = 0, red = 0, alpha = 0;
      for (const Share& y : row) {
        for (const Share& x : column) {
          const std::uint8_t* pixel =
              &image.bgr[(static_cast<std::size_t>(y.source) * image.width + static_cast<std::size_t>(x.source)) * 3];
          if (is_key(pixel, image.key)) continue;  // transparent: adds nothing
          // The covered area is width times height: half a column and half a row make a quarter.
          const double weight = y.weight * x.weight;
          blue += weight * pixel[0];
          green += weight * pixel[1];
          red += weight * pixel[2];
          // Alpha grows by the same weights as the colours, which leaves them premultiplied: half
          // key and half pure red give 127.5 for both red and alpha, rounded to 128.
          alpha += weight * 255;
        }
      }
      *out++ = to_byte(blue);
      *out++ = to_byte(green);
      *out++ = to_byte(red);
      *out++ = to_byte(alpha);
    }
  }
  return result;
}

}  // namespace qiro::ui
