/*
 * Checks how a package's release is judged against the release already installed, and how the
 * outcome is put into words. Small builders make the two inputs, a package release and the raw
 * bytes of an installed manifest, and a table hands each pair to judge_release with the verdict it
 * must give. The manifest text is parsed inside the tested code, so the cases cover damaged
 * content as well as version order. Further tests fix the exact wording of describe and
 * damaged_manifest_advice and the place of the manifest in the product folder.
 */
#include "logic/release_verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace qiro {
namespace {

constexpr char kProduct[] = "qiro_plakor";

// The version must be text that ReleaseVersion::parse accepts, because the optional it returns is
// dereferenced without a check.
PackageRelease package(const char* product, const char* version) {
  return PackageRelease{Release{product, *ReleaseVersion::parse(version)}, {}};
}
// The second field holds the reason for the missing release; describe prints it where product and
// version would stand.
PackageRelease no_manifest() {
  return PackageRelease{std::nullopt, "no release manifest (a package of the older format)"};
}

// The state is kRead whatever the bytes are, so empty or cut-short content gets past the state and
// is refused for what it says.
InstalledManifest installed(std::string bytes) {
  return InstalledManifest{InstalledManifest::State::kRead, std::move(bytes), {}};
}
InstalledManifest installed_version(const char* version) {
  return installed(std::string("product=qiro_plakor\r\nversion=") + version + "\r\n");
}
// Relies on the default state of InstalledManifest meaning that nothing is installed, which is
// different from a manifest that is there but empty.
InstalledManifest nothing_installed() { return InstalledManifest{}; }
InstalledManifest unreadable() { return InstalledManifest{InstalledManifest::State::kUnreadable, {}, "access denied"}; }

struct ReleaseCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use just
  // letters, digits and underscores.
  const char* name;
  PackageRelease package;
  InstalledManifest installed;
  ReleaseVerdict verdict;
};

// gtest finds this overload through the namespace of ReleaseCase, so it has to stay beside the
// type.
void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseVerdictTable : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseVerdictTable, JudgesPackageAgainstWhatIsInstalled) {
  const ReleaseCase& c = GetParam();
  // The message judges a second time so that it describes the verdict really given, not the
  // expected one; gtest evaluates it when the comparison fails.
  EXPECT_EQ(judge_release(c.package, c.installed, kProduct), c.verdict)
      << describe(judge_release(c.package, c.installed, kProduct), c.package, c.installed);
}

// Cases with two problems fix the order of the checks: a missing release or another product is
// reported before the installed manifest is considered, and versions are compared last. Numbers
// count as numbers, so 1.10.0 over 1.9.0 is an upgrade although it sorts lower as text. An equal
// version is accepted, also when written 1.1 against 1.1.0. An installed manifest that is there
// but tells no version of this product gives kInstalledUnknown, not a first install.
INSTANTIATE_TEST_SUITE_P(
    Releases, ReleaseVerdictTable,
    ::testing::Values(
        ReleaseCase{"first_install", package(kProduct, "1.0.0"), nothing_installed(), ReleaseVerdict::kAccepted},
        ReleaseCase{"higher", package(kProduct, "1.1.0"), installed_version("1.0.0"), ReleaseVerdict::kAccepted},
        ReleaseCase{"equal_installs_again", package(kProduct, "1.1.0"), installed_version("1.1.0"),
                    ReleaseVerdict::kAccepted},
        ReleaseCase{"equal_with_a_trailing_zero", package(kProduct, "1.1"), installed_version("1.1.0"),
                    ReleaseVerdict::kAccepted},
        ReleaseCase{"lower", package(kProduct, "1.0.0"), installed_version("1.1.0"),
                    ReleaseVerdict::kOlderThanInstalled},
        ReleaseCase{"ten_after_nine", package(kProduct, "1.10.0"), installed_version("1.9.0"),
                    ReleaseVerdict::kAccepted},
        ReleaseCase{"nine_before_ten", package(kProduct, "1.9.0"), installed_version("1.10.0"),
                    ReleaseVerdict::kOlderThanInstalled},
        ReleaseCase{"another_product", package("qiro_download", "9.0.0"), nothing_installed(),
                    ReleaseVerdict::kOtherProduct},
        ReleaseCase{"product_in_other_case", package("QIRO_PLAKOR", "9.0.0"), nothing_installed(),
                    ReleaseVerdict::kOtherProduct},
        ReleaseCase{"older_format_without_manifest", no_manifest(), nothing_installed(), ReleaseVerdict::kNoRelease},
        ReleaseCase{"no_manifest_wins_over_an_older_version", no_manifest(), installed_version("9.0"),
                    ReleaseVerdict::kNoRelease},
        ReleaseCase{"another_product_wins_over_what_is_installed", package("other", "1.0"), unreadable(),
                    ReleaseVerdict::kOtherProduct},
        ReleaseCase{"installed_manifest_unreadable", package(kProduct, "9.0"), unreadable(),
                    ReleaseVerdict::kInstalledUnknown},
        ReleaseCase{"installed_manifest_malformed", package(kProduct, "9.0"), installed("product=qiro_plakor\r\n"),
                    ReleaseVerdict::kInstalledUnknown},
        ReleaseCase{"installed_manifest_empty", package(kProduct, "9.0"), installed(""),
                    ReleaseVerdict::kInstalledUnknown},
        ReleaseCase{"installed_manifest_of_another_product", package(kProduct, "9.0"),
                    installed("product=other\r\nversion=1.0\r\n"), ReleaseVerdict::kInstalledUnknown}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// Versions appear as they were written: 1.0 is not filled up to 1.0.0.
TEST(ReleaseVerdictDescription, NamesBothReleases) {
  EXPECT_EQ(describe(ReleaseVerdict::kOlderThanInstalled, package(kProduct, "1.0.0"), installed_version("1.1.0")),
            "package release: older than the installed release (package qiro_plakor 1.0.0; installed qiro_plakor "
            "1.1.0)");
  EXPECT_EQ(describe(ReleaseVerdict::kNoRelease, no_manifest(), nothing_installed()),
            "package release: no release manifest (package no release manifest (a package of the older format); "
            "installed nothing)");
  EXPECT_EQ(describe(ReleaseVerdict::kInstalledUnknown, package(kProduct, "1.0"), unreadable()),
            "package release: installed release unknown (package qiro_plakor 1.0; installed unreadable: access "
            "denied)");
}

// A damaged installed manifest refuses every package: the trace names the
// file, what is wrong with it and the way out.
TEST(DamagedManifestAdvice, NamesTheFileTheDamageAndTheRecovery) {
  // The folder goes in as UTF-16 and the advice comes back as a narrow string, so this and the
  // next line must spell the same path. The space and the Japanese characters show that neither is
  // lost on the way.
  const Text folder = u"C:\\Users\\A B\\デスクトップ\\qiro_plakor";
  const std::string file = "C:\\Users\\A B\\デスクトップ\\qiro_plakor\\qiro_release.txt";
  const struct {
    const char* what;
    InstalledManifest installed;
    // The one part of the advice that differs between the cases; it stands in the parentheses
    // after the path.
    const char* damage;
  } cases[] = {
      {"empty", installed(""), "empty"},
      {"byte-order mark", installed("\xEF\xBB\xBFproduct=qiro_plakor\r\nversion=1.0\r\n"),
       "it begins with a byte-order mark"},
      {"another product", installed("product=other\r\nversion=1.0\r\n"), "it names another product, other"},
      {"cut short", installed("product=qiro_plakor\r\nvers"), "malformed"},
      {"unreadable", unreadable(), "unreadable: access denied"},
  };
  for (const auto& c : cases) {
    // The cases share one expectation, so the trace is what tells them apart in a failure.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(damaged_manifest_advice(c.installed, folder),
              "the installed release manifest " + file + " cannot tell what is installed (" + c.damage +
                  "); every package is refused until it is repaired: delete it to install the current release, or "
                  "write the installed release into it as the lines product=<id> and version=<version>");
  }
}

// The folder is given without a closing backslash; the path gets exactly one before the file name.
TEST(ReleasePlaces, ManifestInTheProductFolder) {
  EXPECT_EQ(installed_manifest_path(u"C:\\Users\\A B\\Desktop\\qiro_plakor"),
            u"C:\\Users\\A B\\Desktop\\qiro_plakor\\qiro_release.txt");
}

}  // namespace
}  // namespace qiro
