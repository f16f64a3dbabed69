#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qiro::package {

// A payload entry's path inside the unpack folder: its folder names and its
// file name, in order, as UTF-16. Only parse_entry_name makes these, so every
// EntryPath names a place inside the unpack folder.
struct EntryPath {
  std::vector<std::u16string> components;
};

// Checks a stored entry name (UTF-8, '/' or '\' between components) and
// splits it. Throws PackageError(kUnsafeEntry) naming the rule it breaks:
// not UTF-8, absolute or drive paths, UNC, empty components, "." and "..",
// ':' (drives, alternate data streams), control and wildcard characters,
// trailing dots or spaces, device names (CON, NUL, COM1 ...), over-long names.
EntryPath parse_entry_name(std::string_view utf8_name);

// The components joined with backslashes.
std::u16string join_components(const EntryPath& path);

}  // namespace qiro::package
