#pragma once

#include <string>

namespace qiro::e2e {

// Writes the whole screen, as the display shows it now, to a 24-bit BMP
// file. Used at the exact moment a status text appears, which a separate
// screenshot tool started afterwards could miss.
void capture_screen_to_bmp(const std::wstring& path);

}  // namespace qiro::e2e
