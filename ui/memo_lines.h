#pragma once
#include <vector>

#include "logic/text.h"

// The lines of a multi-line text control without word wrap, as its text
// holds them: CR LF between lines.
namespace qiro::ui {

// An empty last line (text ending in CR LF) is not a line of its own; empty
// text has no lines.
std::vector<Text> split_lines(const Text& text);

// The lines with CR LF between them and none after the last.
Text join_lines(const std::vector<Text>& lines);

}  // namespace qiro::ui
