// The package as the update script uses it: cmd.exe runs it by its quoted
// path, waits for it, and xcopy takes the unpacked files into the product
// folder. The script's text itself is built elsewhere; these are the same
// commands in the same shape, on a desktop-like path with spaces and
// Japanese letters.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package_fixtures.h"
#include "test_files.h"
#include "test_process.h"

namespace qiro::test {
namespace {

// cmd.exe reads a batch file in the console's (OEM) code page.
std::vector<std::uint8_t> oem_bytes(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<char*>(bytes.data()),
                      size, nullptr, nullptr);
  return bytes;
}

TEST(UpdateCommands, CopyEverythingThePackageUnpackedIntoTheProductFolder) {
  const std::wstring root = win_path(kWorkDir) + L"\\UpdateCommands\\デスクトップ 山田 太郎";
  remove_tree(win_path(kWorkDir) + L"\\UpdateCommands");
  const std::wstring product = root + L"\\qiro_plakor";
  const std::wstring download = product + L"\\_download";
  make_folders(download);
  write_file(download + L"\\qiro_plakor.exe", read_file(win_path(kDemoPackage)));

  const std::wstring q = L"\"";
  const std::wstring script = L"@echo off\r\n" + q + download + L"\\qiro_plakor.exe" + q + L"\r\n" +
                              L"xcopy /Y /S /C " + q + download + L"\\qiro_plakor\\*.*" + q + L" " + q + product + q +
                              L"\r\n" + L"del /Q /F /S " + q + download + L"\\qiro_plakor" + q + L"\r\n" + L"del " + q +
                              download + L"\\qiro_plakor.exe" + q + L"\r\n";
  const std::wstring script_path = download + L"\\update.bat";
  write_file(script_path, oem_bytes(script));

  wchar_t system_folder[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const std::wstring cmd = std::wstring(system_folder) + L"\\cmd.exe";
  const ProcessResult result = run_command(cmd, L"cmd.exe /c \"" + q + script_path + q + L"\"", root);
  EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;

  // The release manifest is installed with the product's files: it then
  // says what is installed there.
  const std::wstring source = win_path(kDemoFilesDir);
  std::vector<std::wstring> expected = packed_tree(source);
  for (const auto& item : std::vector<std::wstring>(expected)) {
    if (item.back() == L'\\') expected.push_back(L"_download\\qiro_plakor\\" + item);  // del leaves folders
  }
  for (const auto& item : {L"_download\\", L"_download\\qiro_plakor\\", L"_download\\update.bat"})
    expected.push_back(item);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_tree(product), expected) << result.out << result.err;
  for (const auto& item : list_tree(source)) {
    if (item.back() == L'\\') continue;
    SCOPED_TRACE(narrow(item));
    EXPECT_EQ(read_file(product + L"\\" + item), read_file(source + L"\\" + item));
  }
  EXPECT_EQ(read_file(product + L"\\" + kReleaseManifest), release_manifest_bytes("1.0.0"));
}

}  // namespace
}  // namespace qiro::test
