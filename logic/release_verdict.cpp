/*
 * Decides whether a package's release may go over what the product folder holds, and words the
 * outcome for the trace. The package is tested before the installed manifest and the first failure
 * returns, so the order settles which verdict is reported. The installed manifest travels as raw
 * bytes, and each function that needs its content runs the same parser on them, which keeps the
 * texts in line with the decision.
 */
#include "logic/release_verdict.h"

#include <optional>

#include "package/package_format.h"

namespace qiro {
namespace {

const char* verdict_name(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::kAccepted: return "accepted";
    case ReleaseVerdict::kNoRelease: return "no release manifest";
    case ReleaseVerdict::kOtherProduct: return "another product";
    case ReleaseVerdict::kInstalledUnknown: return "installed release unknown";
    case ReleaseVerdict::kOlderThanInstalled: return "older than the installed release";
  }
  return "unknown";
}

std::string shown(const Release& release) { return release.product + " " + release.version.text(); }

}  // namespace

ReleaseVerdict judge_release(const PackageRelease& package, const InstalledManifest& installed,
                             std::string_view product) {
  if (!package.release) return ReleaseVerdict::kNoRelease;
  if (package.release->product != product) return ReleaseVerdict::kOtherProduct;
  switch (installed.state) {
    case InstalledManifest::State::kAbsent: return ReleaseVerdict::kAccepted;
    case InstalledManifest::State::kUnreadable: return ReleaseVerdict::kInstalledUnknown;
    case InstalledManifest::State::kRead: break;
  }
  // Unknown is not "nothing": a damaged manifest must not open the way back
  // to an older release.
  const auto current = parse_release_manifest(installed.bytes);
  if (!current || current->product != product) return ReleaseVerdict::kInstalledUnknown;
  // Only a strictly lower version is refused: 1.9.0 over 1.10.0 compares as -1, while 1.2 over
  // 1.2.0 compares as 0 and goes on to be accepted.
  if (package.release->version.compare(current->version) < 0) return ReleaseVerdict::kOlderThanInstalled;
  return ReleaseVerdict::kAccepted;
}

std::string describe(ReleaseVerdict verdict, const PackageRelease& package, const InstalledManifest& installed) {
  std::string line = "package release: ";
  line += verdict_name(verdict);
  line += " (package ";
  line += package.release ? shown(*package.release) : package.problem;
  line += "; installed ";
  switch (installed.state) {
    case InstalledManifest::State::kAbsent: line += "nothing"; break;
    case InstalledManifest::State::kUnreadable: line += "unreadable: " + installed.problem; break;
    case InstalledManifest::State::kRead: {
      const auto current = parse_release_manifest(installed.bytes);
      line += current ? shown(*current) : std::string("malformed manifest");
      break;
    }
  }
  return line + ")";
}

// Meant for a manifest that judge_release answered with kInstalledUnknown. A manifest that parses
// is therefore taken to name another product, without a comparison here, and kAbsent with its
// default empty bytes would be described as "empty".
std::string damaged_manifest_advice(const InstalledManifest& installed, const Text& product_folder) {
  std::string what;
  if (installed.state == InstalledManifest::State::kUnreadable) {
    what = "unreadable: " + installed.problem;
  } else if (installed.bytes.empty()) {
    what = "empty";
  } else if (installed.bytes.starts_with("\xEF\xBB\xBF")) {
    // The parser refuses these three bytes as non-ASCII, so this test has to come before it;
    // otherwise the mark, which many editors do not show, would be reported only as "malformed".
    what = "it begins with a byte-order mark";
  } else if (const auto current = parse_release_manifest(installed.bytes)) {
    what = "it names another product, " + current->product;
  } else {
    what = "malformed";
  }
  return "the installed release manifest " + text_to_utf8(installed_manifest_path(product_folder)) +
         " cannot tell what is installed (" + what +
         "); every package is refused until it is repaired: delete it to install the current release, or "
         "write the installed release into it as the lines product=<id> and version=<version>";
}

Text installed_manifest_path(const Text& product_folder) {
  // The name comes from the package format's own constant, so the path looked up here follows the
  // entry name.
  return product_folder + u"\\" + utf8_to_text(package::kReleaseEntryName);
}

}  // namespace qiro
