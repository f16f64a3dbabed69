#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "logic/release_version.h"

// The release manifest: a small text file that names a package's product
// and version. pack.py stores it in every package (entry "qiro_release.txt",
// see tools/package/FORMAT.md), inside the signed bytes; the update script
// copies it into the product folder with the other files, where it then says
// what is installed there. Lines of key=value, ASCII, CR LF or LF:
//
//   product=qiro_plakor
//   version=1.1.0
//
// Other keys are allowed and ignored, so later releases can add some.
namespace qiro {

inline constexpr std::size_t kMaxReleaseManifestSize = 4096;
inline constexpr std::size_t kMaxProductIdLength = 64;

struct Release {
  std::string product;
  ReleaseVersion version;
};

// 1 to kMaxProductIdLength ASCII letters, digits, '.', '_' or '-', starting
// with a letter or a digit.
bool is_product_id(std::string_view text);

// nullopt unless the bytes are at most kMaxReleaseManifestSize printable
// ASCII characters in key=value lines, with exactly one well-formed
// `product` and exactly one well-formed `version`.
std::optional<Release> parse_release_manifest(std::string_view bytes);

}  // namespace qiro
