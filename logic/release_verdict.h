#pragma once
#include <string>
#include <string_view>

#include "logic/package_release.h"
#include "logic/text.h"

// The release check that follows a passed signature: a package the
// publisher signed may still be the wrong one for this user (an older
// release with its old flaws, another product, the downloader itself), and
// on plain HTTP the network chooses which signed file arrives.
namespace qiro {

// The installed manifest in the destination's product folder, as read.
struct InstalledManifest {
  enum class State {
    kAbsent,      // no such file: nothing installed there yet
    kRead,        // its bytes are in `bytes`
    kUnreadable,  // there, but it could not be read (see `problem`)
  };
  State state = State::kAbsent;
  std::string bytes;
  std::string problem;
};

enum class ReleaseVerdict {
  kAccepted,
  kNoRelease,           // the package carries no readable manifest (the older format)
  kOtherProduct,        // the package belongs to another product
  kInstalledUnknown,    // what is installed cannot be told (unreadable, malformed, another product's)
  kOlderThanInstalled,  // a lower version than the one installed
};

// Accepted when the package names `product` and a version not lower than the
// installed one; nothing installed accepts any version, an equal version
// installs again.
ReleaseVerdict judge_release(const PackageRelease& package, const InstalledManifest& installed,
                             std::string_view product);

// One line for the support trace.
std::string describe(ReleaseVerdict verdict, const PackageRelease& package, const InstalledManifest& installed);

// For the support trace when the installed manifest cannot tell what is
// installed (kInstalledUnknown): the file, what is wrong with it (empty, a
// byte-order mark, another product, ...) and how to recover, since every
// package is refused until it is repaired or deleted.
std::string damaged_manifest_advice(const InstalledManifest& installed, const Text& product_folder);

// The installed manifest's path: the manifest's file name in the product folder.
Text installed_manifest_path(const Text& product_folder);

}  // namespace qiro
