/*
 * Checks that the release reader finds product and version in a package's manifest, and that it
 * answers anything else with a problem text instead of a release. Packages are built in memory by
 * package_of(), then altered, cut short or made unreadable before they go through
 * read_package_release().
 */
#include "logic/package_release.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/logic/package_bytes.h"

namespace qiro {
namespace {

using test::Bytes;
using test::MemoryBytes;
using test::package_of;
using test::PackedFile;

const PackedFile kManifest{"qiro_release.txt", "product=qiro_plakor\r\nversion=1.1.0\r\n"};
const PackedFile kReadme{"config/settings.ini", "[qiro]\r\n"};
const PackedFile kVersion{"version.txt", "1.1.0\r\n"};

// The temporary MemoryBytes lives until the call returns, so the result must not refer back to it.
PackageRelease read(const Bytes& file) { return read_package_release(MemoryBytes(file)); }

TEST(PackageRelease, FindsTheManifestAmongTheFilesSignedOrNot) {
  // The manifest stands in the middle, alone and last, and the certificate table is absent, 1024
  // bytes or only 8 bytes long.
  for (const auto& bytes :
       {package_of({kReadme, kManifest, kVersion}), package_of({kReadme, kManifest, kVersion}, 1024),
        package_of({kManifest}), package_of({kReadme, kVersion, kManifest}, 8)}) {
    const auto found = read(bytes);
    ASSERT_TRUE(found.release.has_value()) << found.problem;
    EXPECT_EQ(found.release->product, "qiro_plakor");
    EXPECT_EQ(found.release->version.text(), "1.1.0");
  }
}

// The largest manifest read, padded with blank lines as the reader allows.
TEST(PackageRelease, ReadsAManifestOfTheLargestSize) {
  std::string largest = kManifest.data;
  // Fills up to exactly the limit, so the limit itself must be accepted. This relies on the
  // manifest being shorter than that; otherwise resize() would cut it.
  largest.resize(kMaxReleaseManifestSize, '\n');
  const auto found = read(package_of({kReadme, {kManifest.name, largest}}));
  ASSERT_TRUE(found.release.has_value()) << found.problem;
  EXPECT_EQ(found.release->version.text(), "1.1.0");
}

// `problem` is a fragment that the reported text must contain, not the whole message.
struct RefusedCase {
  const char* what;
  Bytes bytes;
  const char* problem;
};

TEST(PackageRelease, RefusesPackagesThatDoNotSayWhatTheyAre) {
  Bytes appended = package_of({kManifest});
  appended.push_back(0);
  // The manifest is looked up by its exact spelling, but duplicates are compared without regard to
  // case: "QIRO_RELEASE.TXT" alone is no manifest, yet beside the real one it counts as a second
  // copy. The oversized manifest has 36 + 4096 = 4132 bytes.
  const RefusedCase cases[] = {
      {"older format without a manifest", package_of({kReadme, kVersion}), "no release manifest"},
      {"manifest only in a subfolder", package_of({{"data/qiro_release.txt", kManifest.data}}), "no release manifest"},
      {"manifest name in other case", package_of({{"QIRO_RELEASE.TXT", kManifest.data}}), "no release manifest"},
      {"manifest stored twice", package_of({kManifest, kReadme, kManifest}), "stored twice"},
      // The stub unpacks nothing of these, so the window must not say "done".
      {"manifest also in upper case", package_of({kManifest, {"QIRO_RELEASE.TXT", kManifest.data}}),
       "entry \"QIRO_RELEASE.TXT\" is stored twice"},
      {"another file in two letter cases", package_of({kManifest, kReadme, {"CONFIG/Settings.INI", "x"}}),
       "stored twice"},
      {"a file where a folder is needed", package_of({kManifest, {"data", "x"}, {"DATA/y", "y"}}),
       "both a file and the folder"},
      {"an unsafe name", package_of({kManifest, {"../evil.txt", "x"}}), "unsafe entry name"},
      {"manifest above 4 KiB", package_of({{kManifest.name, kManifest.data + std::string(4096, '\n')}}), "too large"},
      {"malformed manifest", package_of({{kManifest.name, "product=qiro_plakor\r\nversion=1.1-rc\r\n"}}), "malformed"},
      {"empty file", {}, "too short"},
      {"not a package", Bytes(5000, 'x'), "cannot be read"},
      {"one byte appended", appended, "cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = read(c.bytes);
    EXPECT_FALSE(found.release.has_value());
    EXPECT_NE(found.problem.find(c.problem), std::string::npos) << found.problem;
  }
}

// Cut anywhere, a package is refused; only the cut that takes away exactly
// the certificate table leaves the whole package in front of it (which the
// signature check then refuses as unsigned).
TEST(PackageRelease, RefusesEveryTruncation) {
  constexpr std::size_t kTableSize = 64;
  const Bytes whole = package_of({kReadme, kManifest, kVersion}, kTableSize);
  // Without this check, a reader that refused everything would fail below at one size only.
  ASSERT_TRUE(read(whole).release.has_value());
  // Tries every shorter length, from the empty file to one byte missing.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const auto found = read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(found.release.has_value(), size == whole.size() - kTableSize) << size << " of " << whole.size();
  }
}

TEST(PackageRelease, ReportsAFailedReadInsteadOfThrowing) {
  MemoryBytes file(package_of({kManifest}));
  file.fail_reads();
  // Declared outside the macro so that the result is still there for the checks after it.
  PackageRelease found;
  EXPECT_NO_THROW(found = read_package_release(file));
  EXPECT_FALSE(found.release.has_value());
  // The text of the exception thrown by the read must survive in the reported problem.
  EXPECT_NE(found.problem.find("the disk said no"), std::string::npos) << found.problem;
}

}  // namespace
}  // namespace qiro
