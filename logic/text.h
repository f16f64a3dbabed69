#pragma once
#include <string>
#include <string_view>

namespace qiro {

// Text is UTF-16 in memory, as on Windows; conversions happen at the edges.
using Text = std::u16string;

Text utf8_to_text(std::string_view utf8);
std::string text_to_utf8(std::u16string_view text);

}  // namespace qiro
