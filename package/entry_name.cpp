/*
 * Turns a stored UTF-8 entry name into checked UTF-16 path components. parse_entry_name decodes
 * the whole name first, then cuts it at '/' or '\' and passes each component through
 * check_component before adding it to the path. A broken rule ends in unsafe, which throws, so a
 * caller gets a fully checked path or none at all. The rules look at the decoded text, while the
 * error quotes the stored bytes through printable.
 */
#include "package/entry_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "package/package_error.h"
#include "package/utf8.h"

namespace qiro::package {
namespace {

// Windows refuses longer components on its file systems.
constexpr std::size_t kMaxComponentUnits = 255;

// The name as it may be shown on a console: control bytes, and with
// ascii_only every byte past ASCII, become \xNN.
std::string printable(std::string_view name, bool ascii_only) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    // The unsigned value matters: a plain char may be negative, and then the range tests and the
    // shift for the hex digit would go wrong. Byte 0x1B is shown as \x1B.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || (ascii_only && byte >= 0x80)) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

// ascii_only is for names that failed to decode: their bytes past ASCII are not valid text, so
// they are shown as hex.
[[noreturn]] void unsafe(std::string_view name, const std::string& rule, bool ascii_only = false) {
  throw PackageError(FailureKind::kUnsafeEntry, "unsafe entry name \"" + printable(name, ascii_only) + "\": " + rule);
}

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Windows opens a device, not a file, for these names, also with any
// extension ("nul.txt") and with spaces before the extension ("CON .txt").
bool is_device_name(std::u16string_view component) {
  // Without a dot, find gives npos and substr keeps the whole component. "nul.txt" is cut to "nul"
  // and then compared as "NUL".
  std::u16string base(component.substr(0, component.find(u'.')));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), ascii_upper);
  static constexpr std::array<std::u16string_view, 7> kNames = {u"CON",    u"PRN",     u"AUX",   u"NUL",
                                                                u"CONIN$", u"CONOUT$", u"CLOCK$"};
  if (std::find(kNames.begin(), kNames.end(), base) != kNames.end()) return true;
  // Exactly four units are needed, so "COM1" is reserved, while "COM10" and "COM0" pass.
  if (base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT"))) {
    // COM1-9 and LPT1-9, and the superscript digits that Windows also maps.
    const char16_t digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
  }
  return false;
}

void check_component(std::string_view name, std::u16string_view component) {
  // This test has to come first, because back() further down needs a component that is not empty.
  if (component.empty()) unsafe(name, "empty folder or file name (absolute, UNC or doubled separator)");
  if (component == u"." || component == u"..") unsafe(name, "\".\" or \"..\" component");
  if (component.size() > kMaxComponentUnits) unsafe(name, "component longer than 255 characters");
  for (const char16_t c : component) {
    if (c < 0x20 || c == 0x7F) unsafe(name, "control character");
    if (c == u':') unsafe(name, "':' (drive letter or alternate data stream)");
    if (std::u16string_view(u"<>\"|?*").find(c) != std::u16string_view::npos)
      unsafe(name, "character not allowed in Windows file names");
  }
  if (component.back() == u'.' || component.back() == u' ') unsafe(name, "ends with a dot or a space");
  if (is_device_name(component)) unsafe(name, "reserved device name");
}

}  // namespace

EntryPath parse_entry_name(std::string_view utf8_name) {
  std::u16string wide;
  if (decode_utf8(utf8_name, wide) != nullptr) unsafe(utf8_name, "not valid UTF-8", true);
  EntryPath path;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = wide.find_first_of(u"/\\", start);
    const std::u16string_view component =
        std::u16string_view(wide).substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // Empty pieces reach the check too: "/a" starts with one, "a//b" has one in the middle and
    // "a/" ends with one, so all three are refused, as is an empty name.
    check_component(utf8_name, component);
    path.components.emplace_back(component);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return path;
}

std::u16string join_components(const EntryPath& path) {
  std::u16string joined;
  for (const auto& component : path.components) {
    // Parsed components are never empty, so joined is empty just before the first one and no
    // separator is lost.
    if (!joined.empty()) joined.push_back(u'\\');
    joined += component;
  }
  return joined;
}

}  // namespace qiro::package
