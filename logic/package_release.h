#pragma once
#include <optional>
#include <string>

#include "logic/random_access_bytes.h"
#include "logic/release_manifest.h"

namespace qiro {

// What a package says about itself: its release manifest, or why there is
// none to read.
struct PackageRelease {
  std::optional<Release> release;
  std::string problem;  // when release is empty
};

// Reads the release manifest stored in a package: finds the package's data
// (in front of a certificate table), its trailer and its index, and in the
// index the manifest's entry; refuses an index whose names the stub refuses
// (package::plan_files), a second manifest in any letter case among them. Reads only the PE headers, the trailer, the
// index (at most 16 MiB) and the entry (at most kMaxReleaseManifestSize);
// never the payload's digest, which the signature already covers. Never
// throws: a read that fails or a package of the older format without a
// manifest gives an empty release with the reason.
PackageRelease read_package_release(const RandomAccessBytes& package) noexcept;

}  // namespace qiro
