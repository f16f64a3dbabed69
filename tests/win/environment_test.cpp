#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The Wine test session runs with the Japanese locale, as our users' Windows
// does: every conversion and script test below relies on code page 932.
TEST(WineTestEnvironment, UsesTheJapaneseCodePages) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
}

TEST(WineTestEnvironment, HasNoDDriveUnlessATestMapsOne) {
  const UINT type = GetDriveTypeW(L"D:\\");
  EXPECT_TRUE(type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) << "drive type " << type;
}

}  // namespace
