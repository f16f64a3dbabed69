/*
 * Cuts a text into lines at each CR LF and joins lines again; a split followed by a join gives the
 * same text, except that one final CR LF is lost.
 */
#include "ui/memo_lines.h"

namespace qiro::ui {

std::vector<Text> split_lines(const Text& text) {
  std::vector<Text> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(u"\r\n", start);
    if (end == Text::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

Text join_lines(const std::vector<Text>& lines) {
  Text text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += u"\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace qiro::ui
