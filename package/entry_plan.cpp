#include "package/entry_plan.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "package/package_error.h"

namespace qiro::package {
namespace {

struct UpperRun {
  char16_t first;
  char16_t last;
  char16_t step;
  int delta;
};

constexpr UpperRun kUpperRuns[] = {
#include "package/entry_name_case_table.inc"
};

char16_t upper_unit(char16_t unit) {
  // The runs are sorted and do not overlap: the last one starting at or
  // before the unit is the only one that can hold it.
  const auto after = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), unit,
                                      [](char16_t u, const UpperRun& run) { return u < run.first; });
  if (after == std::begin(kUpperRuns)) return unit;
  const UpperRun& run = *std::prev(after);
  if (unit > run.last || (unit - run.first) % run.step != 0) return unit;
  return static_cast<char16_t>(unit + run.delta);
}

}  // namespace

std::u16string fold_entry_name(std::u16string_view name) {
  std::u16string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), upper_unit);
  return folded;
}

std::vector<PlannedFile> plan_files(const std::vector<IndexEntry>& entries) {
  std::vector<PlannedFile> files;
  files.reserve(entries.size());
  std::set<std::u16string> file_keys;
  std::set<std::u16string> folder_keys;
  for (const auto& entry : entries) {
    PlannedFile file{parse_entry_name(entry.name), entry.data_size};
    std::u16string prefix;
    for (std::size_t i = 0; i + 1 < file.path.components.size(); ++i) {
      prefix += fold_entry_name(file.path.components[i]);
      folder_keys.insert(prefix);
      prefix.push_back(u'\\');
    }
    if (!file_keys.insert(fold_entry_name(join_components(file.path))).second)
      throw PackageError(FailureKind::kUnsafeEntry, "entry \"" + entry.name + "\" is stored twice");
    files.push_back(std::move(file));
  }
  for (const auto& key : file_keys) {
    if (folder_keys.count(key) != 0)
      throw PackageError(FailureKind::kUnsafeEntry, "an entry is both a file and the folder of another entry");
  }
  return files;
}

}  // namespace qiro::package
