#include "logic/checked_package.h"

namespace qiro {

void CheckedPackageRecord::record(const InstallLayout& layout, FileSystem& files) noexcept {
  const auto package = files.file_identity(layout.package_file);
  const auto folder = files.file_identity(layout.download_folder);
  const std::lock_guard lock(mutex_);
  try {
    checked_ = Checked{layout.package_file, package.value(), folder.value()};
  } catch (...) {
    // An identity that could not be read, or no memory for the path: the
    // record holds nothing, so the hand-over checks the package again.
    checked_.reset();
  }
}

void CheckedPackageRecord::forget() noexcept {
  const std::lock_guard lock(mutex_);
  checked_.reset();
}

bool CheckedPackageRecord::still_stands(const InstallLayout& layout, FileSystem& files) const noexcept {
  // Looked at under the lock: the record cannot change between the path's
  // comparison and the identities'.
  const std::lock_guard lock(mutex_);
  return checked_ && checked_->package_file == layout.package_file &&
         files.file_identity(layout.package_file) == checked_->package &&
         files.file_identity(layout.download_folder) == checked_->folder;
}

}  // namespace qiro
