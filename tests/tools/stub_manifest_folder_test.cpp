// A package replaces the installed release manifest only when it runs from
// the downloader's _download folder, whose parent is then the product
// folder; run from anywhere else it leaves every installed manifest alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/package/stub/manifest_install.h"

namespace qiro::package {
namespace {

TEST(StubManifestFolder, IsTheParentOfTheDownloadFolderAndNothingElse) {
  const struct {
    const wchar_t* program;
    std::optional<std::wstring> folder;
  } cases[] = {
      {L"C:\\qiro_plakor\\_download\\qiro_plakor.exe", L"C:\\qiro_plakor"},
      {L"\\\\?\\D:\\qiro_plakor\\_DOWNLOAD\\qiro_plakor.exe", L"\\\\?\\D:\\qiro_plakor"},
      {L"C:\\Users\\山田\\Desktop\\qiro_plakor\\_Download\\qiro_plakor.exe", L"C:\\Users\\山田\\Desktop\\qiro_plakor"},
      {L"C:\\qiro_plakor\\x_download\\qiro_plakor.exe", std::nullopt},
      {L"C:\\qiro_plakor\\_downloads\\qiro_plakor.exe", std::nullopt},
      {L"C:\\Downloads\\qiro_plakor.exe", std::nullopt},
      {L"_download\\qiro_plakor.exe", std::nullopt},
      {L"qiro_plakor.exe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(installed_manifest_folder(c.program), c.folder) << "program: " << c.program;
}

}  // namespace
}  // namespace qiro::package
