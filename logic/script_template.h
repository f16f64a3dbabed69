#pragma once
#include <vector>

#include "logic/text.h"

namespace qiro {

// The update script as the window holds it in Memo_bat: 17 lines, addressed
// from 0. Lines 7 to 10 are placeholders that the update routine overwrites
// with the chosen destination's paths before the script is written.
inline constexpr int kFirstFilledLine = 7;
inline constexpr int kFilledLineCount = 4;

// The template with its placeholders, one entry per line, no line ends.
std::vector<Text> script_template_lines();

}  // namespace qiro
