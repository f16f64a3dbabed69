/*
 * Checks how a release manifest's bytes become a product and a version, or are refused, and which
 * strings count as product IDs. Accepted and refused contents come from a shared table named by
 * the macro QIRO_MANIFEST_CASES; shared_cases turns its rows into bytes. The other tests cover the
 * size limit and each cut of one good manifest.
 */
#include "logic/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shared/case_rows.h"

namespace qiro {
namespace {

const std::string kManifest = "product=qiro_plakor\r\nversion=1.10.0\r\n";

TEST(ReleaseManifest, ReadsProductAndVersion) {
  const auto release = parse_release_manifest(kManifest);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->product, "qiro_plakor");
  EXPECT_EQ(release->version.text(), "1.10.0");
}

struct ManifestCase {
  std::string what;
  std::string bytes;
  std::string product;  // empty: refused
  std::string version;
};

// One case a line: what|product|version|bytes in hex.
std::vector<ManifestCase> shared_cases() {
  std::vector<ManifestCase> cases;
  for (const auto& fields : testing::shared_case_rows(QIRO_MANIFEST_CASES)) {
    EXPECT_EQ(fields.size(), 4u) << fields.front();
    // A broken row is reported above and left out, since the code below indexes four fields and
    // reads the hex in pairs.
    if (fields.size() != 4 || fields[3].size() % 2 != 0) continue;
    std::string bytes;
    for (std::size_t at = 0; at < fields[3].size(); at += 2)
      bytes += static_cast<char>(std::stoi(fields[3].substr(at, 2), nullptr, 16));
    cases.push_back({fields[0], bytes, fields[1], fields[2]});
  }
  return cases;
}

// The same table decides what the publishing tools sign and pack.
TEST(ReleaseManifest, AcceptsWhatPublishersWriteAndRefusesTheRest) {
  const std::vector<ManifestCase> cases = shared_cases();
  // With no rows the loop would pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto release = parse_release_manifest(c.bytes);
    if (c.product.empty()) {
      EXPECT_FALSE(release.has_value());
      continue;
    }
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->product, c.product);
    EXPECT_EQ(release->version.text(), c.version);
  }
}

TEST(ReleaseManifest, TakesExactly4KiB) {
  std::string bytes = "product=p\r\nversion=1\r\nnote=";
  // The text so far is 27 bytes, and the filler takes the rest up to the limit.
  bytes += std::string(kMaxReleaseManifestSize - bytes.size(), 'x');
  EXPECT_TRUE(parse_release_manifest(bytes).has_value());
  EXPECT_FALSE(parse_release_manifest(bytes + "x").has_value());
}

// A manifest cut anywhere before its last line is complete names no version
// or a shorter one; never more than was written.
TEST(ReleaseManifest, EveryTruncationIsRefusedOrAPrefixOfTheVersion) {
  for (std::size_t size = 0; size < kManifest.size(); ++size) {
    SCOPED_TRACE(size);
    const auto release = parse_release_manifest(kManifest.substr(0, size));
    // The version key starts at 21, so sizes below 30 hold no character of the version itself.
    // From 30 on, a cut that ends in "1." may be refused or read; both are accepted.
    if (size < kManifest.find("version=") + 9) {
      EXPECT_FALSE(release.has_value());
    } else if (release) {
      EXPECT_EQ(release->product, "qiro_plakor");
      // No digit comes before the version, so a first match at 29 means the text read is a prefix
      // of 1.10.0.
      EXPECT_EQ(kManifest.find(release->version.text()), kManifest.find("version=") + 8);
    }
  }
}

TEST(ProductId, FollowsTheBuildSettingsRule) {
  EXPECT_TRUE(is_product_id("qiro_plakor"));
  EXPECT_TRUE(is_product_id("9"));
  EXPECT_TRUE(is_product_id(std::string(kMaxProductIdLength, 'p')));
  EXPECT_FALSE(is_product_id(std::string(kMaxProductIdLength + 1, 'p')));
  EXPECT_FALSE(is_product_id(""));
  EXPECT_FALSE(is_product_id("_qiro"));
  EXPECT_FALSE(is_product_id("-qiro"));
  EXPECT_FALSE(is_product_id("qiro/plakor"));
  EXPECT_FALSE(is_product_id("キロ"));
}

}  // namespace
}  // namespace qiro
