#include "logic/update_script.h"

#include <initializer_list>
#include <string_view>

#include "logic/install_layout.h"

namespace qiro {

namespace {

constexpr std::u16string_view kQuote = u"\"";

// A line from its pieces, in order, with nothing in between.
Text joined(std::initializer_list<std::u16string_view> pieces) {
  Text line;
  for (const std::u16string_view piece : pieces) line.append(piece);
  return line;
}

Text with_percent_signs_doubled(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    out.push_back(c);
    if (c == u'%') out.push_back(u'%');
  }
  return out;
}

// The code page's default character, which Windows code pages of the
// command interpreter spell as a question mark.
constexpr char kDefaultChar = '?';

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text with best-fit characters, and the default character for every
// character that has not even a best-fit equivalent (the banner lines in
// Japanese on a system whose console code page has no Japanese letters).
std::string encoded_with_default_char(const Text& text, const ScriptCodePage& code_page) {
  if (std::optional<std::string> whole = code_page.encode(text)) return std::move(*whole);
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]) ? 2 : 1;
    const std::optional<std::string> piece = code_page.encode(text.substr(i, length));
    if (piece) {
      bytes += *piece;
    } else {
      bytes += kDefaultChar;
    }
    i += length;
  }
  return bytes;
}

}  // namespace

std::array<Text, kFilledLineCount> filled_script_lines(const std::function<Text()>& root) {
  // One statement per lookup: the roots are asked for in the order they appear.
  std::array<Text, kFilledLineCount> lines;
  lines[0] = joined({kQuote, package_file_in(root()), kQuote});
  const Text copy_from = root();
  const Text copy_to = root();
  lines[1] = joined({u"xcopy /Y /S /C ", kQuote, unpack_folder_in(copy_from), u"\\*.*", kQuote, u" ", kQuote,
                     target_folder_in(copy_to), kQuote});
  lines[2] = joined({u"del /Q /F /S ", kQuote, unpack_folder_in(root()), kQuote});
  lines[3] = joined({u"del ", kQuote, package_file_in(root()), kQuote});
  return lines;
}

Text script_root_spelling(const Text& root, const ScriptCodePage& code_page, ShortPathSource& short_paths) {
  if (code_page.represents_exactly(root)) return with_percent_signs_doubled(root);
  const std::optional<Text> short_form = short_paths.short_path(root);
  if (!short_form || !code_page.represents_exactly(*short_form)) {
    throw UpdateScriptError("the folder path cannot be written in code page " + std::to_string(code_page.code_page()) +
                            ": " + text_to_utf8(root));
  }
  return with_percent_signs_doubled(*short_form);
}

std::string script_file_bytes(const std::vector<Text>& lines, const ScriptCodePage& code_page) {
  std::string bytes;
  for (const Text& line : lines) {
    bytes += encoded_with_default_char(joined({line, u"\r\n"}), code_page);
  }
  return bytes;
}

}  // namespace qiro
