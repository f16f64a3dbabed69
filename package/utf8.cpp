/*
 * Converts UTF-8 to UTF-16 one code point at a time: the lead byte sets the length, the
 * continuation bytes add six bits each, and append_utf16 writes the checked result.
 */
#include "package/utf8.h"

#include <array>
#include <cstdint>

namespace qiro::package {

void append_utf16(char32_t code, std::u16string& out) {
  if (code >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper part 0x3D gives 0xD83D and whose lower part 0x200 gives
    // 0xDE00.
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
}

const char* decode_utf8(std::string_view utf8, std::u16string& out) {
  // Indexed by the number of continuation bytes: E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static constexpr std::array<char32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
  // Enough room, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(out.size() + utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    char32_t code = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      extra = 3;
    } else {
      return "invalid UTF-8 lead byte";
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= utf8.size()) return "truncated UTF-8 sequence";
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return "invalid UTF-8 continuation byte";
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[extra]) return "overlong UTF-8 form";
    if (code >= 0xD800 && code <= 0xDFFF) return "UTF-8 encoded surrogate";
    if (code > 0x10FFFF) return "UTF-8 value past U+10FFFF";
    append_utf16(code, out);
    i += extra + 1;
  }
  return nullptr;
}

}  // namespace qiro::package
