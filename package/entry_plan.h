#pragma once
#include <cstdint>
#include <functional>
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

// How the target file system compares names (Windows: case-insensitive).
using CaseFold = std::function<std::u16string(std::u16string_view)>;

// Checks every entry before anything is written: each name must be safe
// (parse_entry_name), no file may be stored twice, and no file may sit where
// another entry needs a folder ("x" and "x/y"). Throws PackageError(kUnsafeEntry).
std::vector<PlannedFile> plan_files(const std::vector<IndexEntry>& entries, const CaseFold& fold_case);

}  // namespace qiro::package
