#pragma once
#include <string>
#include <string_view>

// The one UTF-8 decoder of the program and the stub: entry names in a
// package, certificate names and every other UTF-8 text become UTF-16 here.
namespace qiro::package {

// Decodes strictly: a byte string that is not UTF-8 by the standard's own
// rules (an overlong form, a surrogate, a value past U+10FFFF, a sequence cut
// short) is refused rather than turned into a name that differs from what
// the sender meant. Returns nullptr and appends the text to `out`, or
// returns what is wrong (and `out` holds an unspecified prefix).
const char* decode_utf8(std::string_view utf8, std::u16string& out);

// Appends one Unicode scalar value (not a surrogate, at most U+10FFFF) as
// UTF-16: one unit, or a surrogate pair above U+FFFF.
void append_utf16(char32_t code, std::u16string& out);

}  // namespace qiro::package
