#pragma once
#include <string>
#include <string_view>

// Header names, URL schemes and cookie attributes are ASCII and compared
// without regard to case; these helpers never look at the locale, so a
// Turkish or Japanese system folds them the same way.
namespace qiro::http {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
// Without the spaces and tabs that header syntax allows around a value.
std::string_view trim_blanks(std::string_view s);

}  // namespace qiro::http
