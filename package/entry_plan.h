#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/entry_name.h"
#include "package/package_format.h"

namespace qiro::package {

struct PlannedFile {
  EntryPath path;
  std::uint64_t data_size = 0;
};

// A name as Windows compares file names: each UTF-16 unit upper-cased on its
// own, one for one (no "ß" -> "SS", no width or normalisation folding, units
// of a surrogate pair unchanged), as the file systems' upper-case tables do.
// pack.py and qiro-publish fold by the same table (tools/package/entry_names.py
// makes it), so no tool makes a package that the stub stops on.
std::u16string fold_entry_name(std::u16string_view name);

// Checks every entry before anything is written: each name must be safe
// (parse_entry_name), no file may be stored twice in any letter case, and no
// file may sit where another entry needs a folder ("x" and "X/y"). The stub
// unpacks by this plan and the downloader refuses a package it refuses.
// Throws PackageError(kUnsafeEntry).
std::vector<PlannedFile> plan_files(const std::vector<IndexEntry>& entries);

}  // namespace qiro::package
