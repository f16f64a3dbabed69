#pragma once
#include "logic/release_verdict.h"
#include "logic/text.h"

namespace qiro::win {

// Reads the release manifest installed in a product folder
// (R\qiro_plakor\qiro_release.txt): absent when there is no such file (or no such folder),
// its bytes when it is a file of at most kMaxReleaseManifestSize bytes, else
// unreadable with the reason (a folder by that name, a larger file, a read
// error). Never throws.
InstalledManifest read_installed_manifest(const Text& product_folder) noexcept;

}  // namespace qiro::win
