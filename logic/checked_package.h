#pragma once
#include <mutex>
#include <optional>

#include "logic/install_layout.h"
#include "logic/os_services.h"

namespace qiro {

// The package this run checked and put in place, as the file it was then:
// the update hand-over runs that very file without hashing it a second
// time, and checks any other. Shared by the download's worker, which
// records, and the UI thread, which asks.
class CheckedPackageRecord {
 public:
  // Right after the checked package was put at the layout's package path.
  // Records nothing when the identities cannot be read: the hand-over then
  // checks the package again.
  void record(const InstallLayout& layout, FileSystem& files) noexcept;
  // A new attempt replaces the package: nothing it fetches counts as checked
  // until it has been.
  void forget() noexcept;
  // True when the layout's package is the recorded file at the same path,
  // unchanged (same volume and file number, size and last write time), in
  // the same private folder.
  bool still_stands(const InstallLayout& layout, FileSystem& files) const noexcept;

 private:
  struct Checked {
    Text package_file;
    FileIdentity package;
    FileIdentity folder;  // the private download folder the package lies in
  };
  mutable std::mutex mutex_;
  std::optional<Checked> checked_;
};

}  // namespace qiro
