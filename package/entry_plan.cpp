/*
 * Turns the index entries into a list of files to write, in index order, and throws before
 * returning anything if two of them would collide under fold_case.
 */
#include "package/entry_plan.h"

#include <set>

#include "package/package_error.h"

namespace qiro::package {

std::vector<PlannedFile> plan_files(const std::vector<IndexEntry>& entries, const CaseFold& fold_case) {
  std::vector<PlannedFile> files;
  files.reserve(entries.size());
  std::set<std::u16string> file_keys;
  std::set<std::u16string> folder_keys;
  for (const auto& entry : entries) {
    PlannedFile file{parse_entry_name(entry.name), entry.data_size};
    std::u16string prefix;
    // The last component is the file itself, so "a/b/c" adds the folder keys "a" and "a\b",
    // folded.
    for (std::size_t i = 0; i + 1 < file.path.components.size(); ++i) {
      prefix += fold_case(file.path.components[i]);
      folder_keys.insert(prefix);
      prefix.push_back(u'\\');
    }
    if (!file_keys.insert(fold_case(join_components(file.path))).second)
      throw PackageError(FailureKind::kUnsafeEntry, "entry \"" + entry.name + "\" is stored twice");
    files.push_back(std::move(file));
  }
  // Compared after all entries are read, so "x" clashes with "x/y" whichever comes first.
  for (const auto& key : file_keys) {
    if (folder_keys.count(key) != 0)
      throw PackageError(FailureKind::kUnsafeEntry, "an entry is both a file and the folder of another entry");
  }
  return files;
}

}  // namespace qiro::package
