#include "logic/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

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
  const char* what;
  std::string bytes;
  const char* product;  // nullptr: refused
  const char* version;
};

TEST(ReleaseManifest, AcceptsWhatPublishersWriteAndRefusesTheRest) {
  const ManifestCase cases[] = {
      {"line feeds only", "product=qiro_plakor\nversion=1.0.0\n", "qiro_plakor", "1.0.0"},
      {"no final line break", "product=qiro_plakor\r\nversion=1.0.0", "qiro_plakor", "1.0.0"},
      {"version first", "version=2.0\r\nproduct=qiro_plakor\r\n", "qiro_plakor", "2.0"},
      {"blank lines", "\r\nproduct=qiro_plakor\r\n\r\nversion=1\r\n\r\n", "qiro_plakor", "1"},
      {"unknown keys are left for later releases", "product=p\r\nbuilt=2026-12-01\r\nversion=1\r\n", "p", "1"},
      {"product id with dot, dash, underscore", "product=Qiro.plakor-2_x\nversion=1\n", "Qiro.plakor-2_x", "1"},
      {"printable ASCII from space to tilde in an unknown key's value", "product=p\r\nnote= ~\r\nversion=1\r\n", "p",
       "1"},
      {"empty", "", nullptr, nullptr},
      {"no product", "version=1.0.0\r\n", nullptr, nullptr},
      {"no version", "product=qiro_plakor\r\n", nullptr, nullptr},
      {"product twice", "product=qiro_plakor\r\nproduct=other\r\nversion=1\r\n", nullptr, nullptr},
      {"version twice, same value", "product=p\r\nversion=1\r\nversion=1\r\n", nullptr, nullptr},
      {"malformed version", "product=p\r\nversion=1.2-beta\r\n", nullptr, nullptr},
      {"empty version", "product=p\r\nversion=\r\n", nullptr, nullptr},
      {"empty product", "product=\r\nversion=1\r\n", nullptr, nullptr},
      {"space in the product", "product=qiro plakor\r\nversion=1\r\n", nullptr, nullptr},
      {"space around the equals sign", "product = p\r\nversion=1\r\n", nullptr, nullptr},
      {"key in upper case", "PRODUCT=p\r\nversion=1\r\n", nullptr, nullptr},
      {"line without an equals sign", "product=p\r\nversion=1\r\nhello\r\n", nullptr, nullptr},
      {"line with an empty key", "product=p\r\nversion=1\r\n=x\r\n", nullptr, nullptr},
      {"NUL after the product", std::string("product=p\0x\r\nversion=1\r\n", 24), nullptr, nullptr},
      {"byte-order mark", "\xEF\xBB\xBFproduct=p\r\nversion=1\r\n", nullptr, nullptr},
      {"tab before the version", "product=p\r\nversion=\t1\r\n", nullptr, nullptr},
      {"bare carriage returns", "product=p\rversion=1\r", nullptr, nullptr},
      {"DEL in an unknown key's value", "product=p\r\nversion=1\r\nnote=\x7F\r\n", nullptr, nullptr},
      {"non-ASCII in an unknown key's value", "product=p\r\nversion=1\r\nnote=\xE6\x97\xA5\r\n", nullptr, nullptr},
      {"larger than 4 KiB", "product=p\r\nversion=1\r\nnote=" + std::string(4096, 'x') + "\r\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto release = parse_release_manifest(c.bytes);
    if (c.product == nullptr) {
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
    if (size < kManifest.find("version=") + 9) {
      EXPECT_FALSE(release.has_value());
    } else if (release) {
      EXPECT_EQ(release->product, "qiro_plakor");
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
