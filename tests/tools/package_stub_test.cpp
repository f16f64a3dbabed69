// Runs real packages under Windows: the demo package, damaged copies of it,
// and packages with hostile entry names built by pack.py at build time.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "package_fixtures.h"
#include "signing_fixtures.h"

// Names the fixture in ctest's test list instead of dumping its bytes.
void PrintTo(const UnsafeFixture& fixture, std::ostream* out) { *out << fixture.tag; }
#include "test_files.h"
#include "test_process.h"

namespace qiro::test {
namespace {

constexpr unsigned long kExitDamaged = 1;
constexpr unsigned long kExitUnsafeEntry = 2;
constexpr unsigned long kExitSystemError = 3;
constexpr std::size_t kTrailerSize = 64;

// A fresh folder per test under the build tree, named after the test.
std::wstring fresh_work_folder(const std::wstring& sub = L"") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (auto& c : name)
    if (c == '/') c = '_';
  std::wstring folder = win_path(kWorkDir) + L"\\" + widen(name);
  remove_tree(folder);
  if (!sub.empty()) folder += L"\\" + sub;
  make_folders(folder);
  return folder;
}

// Copies the package bytes into `folder` as qiro_plakor.exe and runs it from
// a different current folder, so that it must find its place by itself.
ProcessResult run_package_in(const std::wstring& folder, const std::vector<std::uint8_t>& package) {
  const std::wstring program = folder + L"\\qiro_plakor.exe";
  write_file(program, package);
  return run_program(program, win_path(kWorkDir));
}

std::vector<std::wstring> only_the_package() { return {L"qiro_plakor.exe"}; }

// Every file of `source` (the demo files unless told), byte for byte, and
// the release manifest of `version`, in `folder`\qiro_plakor, and nothing
// else beside the package.
void expect_demo_unpacked_in(const std::wstring& folder, const std::wstring& source = win_path(kDemoFilesDir),
                             const std::string& version = "1.0.0") {
  const std::wstring unpacked = folder + L"\\qiro_plakor";
  const auto expected = packed_tree(source);
  ASSERT_EQ(list_tree(unpacked), expected);
  EXPECT_EQ(read_file(unpacked + L"\\" + kReleaseManifest), release_manifest_bytes(version));
  for (const auto& item : list_tree(source)) {
    if (item.back() == L'\\') continue;
    SCOPED_TRACE(narrow(item));
    EXPECT_EQ(read_file(unpacked + L"\\" + item), read_file(source + L"\\" + item));
  }
  std::vector<std::wstring> beside = {L"qiro_plakor.exe", L"qiro_plakor\\"};
  for (const auto& item : expected) beside.push_back(L"qiro_plakor\\" + item);
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(list_tree(folder), beside) << "nothing else is written beside the package";
}

class DemoPackage : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(DemoPackage, UnpacksEveryFileByteForByteBesideItself) {
  const std::wstring folder = fresh_work_folder(GetParam());
  const ProcessResult result = run_package_in(folder, read_file(win_path(kDemoPackage)));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");
  expect_demo_unpacked_in(folder);
}

TEST(DemoPackageDeep, UnpacksFilesWhosePathsPassMaxPath) {
  // The package itself stays below MAX_PATH (Windows starts no program past
  // it), while the unpacked files' full paths go beyond 260 characters.
  // Wine does not enforce MAX_PATH, so there this passes with or without
  // the stub's \\?\ paths; on Windows it is what checks them.
  std::wstring folder = fresh_work_folder();
  while (folder.size() < 222) folder += L"\\deep_folder_name";
  folder += L"\\" + std::wstring(240 - folder.size() - 1, L'd');  // 240 characters in all
  make_folders(folder);
  ASSERT_GT(folder.size() + std::wstring(L"\\qiro_plakor\\config\\settings.ini").size(), 260u);
  const ProcessResult result = run_package_in(folder, read_file(win_path(kDemoPackage)));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  expect_demo_unpacked_in(folder);
}

TEST(SizesPackage, UnpacksFilesAtEveryEdgeOfTheCopyBufferWhole) {
  // Empty, one byte, one 1 MiB buffer, two buffers and one byte: each copy
  // and the payload's digest must walk the package buffer by buffer.
  const std::wstring folder = fresh_work_folder();
  const ProcessResult result = run_package_in(folder, read_file(win_path(kFixtureDir) + L"\\sizes.exe"));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  expect_demo_unpacked_in(folder, win_path(kSizesFilesDir));
}

INSTANTIATE_TEST_SUITE_P(Folders, DemoPackage,
                         ::testing::Values(L"plain", L"with spaces と 日本語 フォルダ\\キロプラコル 更新"),
                         [](const auto& info) { return info.index == 0 ? "Plain" : "SpacesAndJapanese"; });

TEST(DemoPackageAgain, ReplacesLeftoversOfAnEarlierRun) {
  // The update script deletes the unpacked files but leaves their folders;
  // a later run must fill them again, and replace files that are still there.
  const std::wstring folder = fresh_work_folder();
  const auto package = read_file(win_path(kDemoPackage));
  ASSERT_EQ(run_package_in(folder, package).exit_code, 0u);
  const std::wstring settings = folder + L"\\qiro_plakor\\config\\settings.ini";
  write_file(settings, {'o', 'l', 'd'});
  DeleteFileW((folder + L"\\qiro_plakor\\version.txt").c_str());

  const ProcessResult again = run_package_in(folder, package);
  EXPECT_EQ(again.exit_code, 0u) << again.err;
  EXPECT_EQ(read_file(settings), read_file(win_path(kDemoFilesDir) + L"\\config\\settings.ini"));
  EXPECT_EQ(list_tree(folder + L"\\qiro_plakor"), packed_tree(win_path(kDemoFilesDir)));
}

struct Damage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> apply;
};

std::uint64_t payload_offset_of(const std::vector<std::uint8_t>& package) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = (value << 8) | package[package.size() - kTrailerSize + 8 + i];
  return value;
}

TEST(DamagedPackage, IsRejectedBeforeAnythingIsWritten) {
  const auto good = read_file(win_path(kDemoPackage));
  const std::size_t payload_at = payload_offset_of(good);
  const std::size_t trailer_at = good.size() - kTrailerSize;
  ASSERT_LT(payload_at, trailer_at);
  const Damage cases[] = {
      {"bit flipped in the file data", [&](auto& p) { p[(payload_at + trailer_at) / 2] ^= 0x01; }},
      {"bit flipped in the index", [&](auto& p) { p[payload_at + 6] ^= 0x20; }},
      {"last data byte changed", [&](auto& p) { p[trailer_at - 1] ^= 0xFF; }},
      {"digest changed", [&](auto& p) { p.back() ^= 0x01; }},
      {"trailer magic changed", [&](auto& p) { p[trailer_at] ^= 0x01; }},
      {"payload size changed", [&](auto& p) { p[trailer_at + 16] ^= 0x01; }},
      {"last byte missing", [](auto& p) { p.pop_back(); }},
      {"cut inside the payload", [&](auto& p) { p.resize((payload_at + trailer_at) / 2); }},
      {"trailer missing", [](auto& p) { p.resize(p.size() - kTrailerSize); }},
      {"one byte appended", [](auto& p) { p.push_back(0x00); }},
      {"the stub alone", [](auto& p) { p = read_file(win_path(kBareStub)); }},
      {"damaged by the packer", [](auto& p) { p = read_file(win_path(kFixtureDir) + L"\\corrupt_payload.exe"); }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& damage = cases[i];
    SCOPED_TRACE(damage.what);
    const std::wstring folder = fresh_work_folder(L"case" + std::to_wstring(i));
    auto package = good;
    damage.apply(package);
    const ProcessResult result = run_package_in(folder, package);
    EXPECT_EQ(result.exit_code, kExitDamaged) << result.err;
    EXPECT_NE(result.err.find("qiro_plakor: error: "), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(list_tree(folder), only_the_package());
  }
}

// The signed demo packages of the build. The stub unpacks each whoever
// signed it (choosing whom to trust is the downloader's job); what matters
// here is that it finds its trailer in front of every kind of certificate
// table, time-stamped ones included.
struct SignedCase {
  const char* tag;
  const char* folder;     // under kSignedDir
  const char* files_dir;  // what it must unpack
  const char* version = "1.0.0";
};
void PrintTo(const SignedCase& signed_case, std::ostream* out) { *out << signed_case.tag; }

class SignedPackage : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedPackage, UnpacksFromInFrontOfItsCertificateTable) {
  const auto package = read_file(win_path(kSignedDir) + L"\\" + win_path(GetParam().folder) + L"\\qiro_plakor.exe");
  ASSERT_GT(package.size(), read_file(win_path(kDemoPackage)).size()) << "the package carries no signature";
  const std::wstring folder = fresh_work_folder();
  const ProcessResult result = run_package_in(folder, package);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");
  expect_demo_unpacked_in(folder, win_path(GetParam().files_dir), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Signers, SignedPackage,
                         ::testing::Values(SignedCase{"v1", "v1", kDemoFilesDir},
                                           SignedCase{"v2", "v2", kDemoFilesV2Dir, "1.1.0"},
                                           SignedCase{"expired_timestamped", "expired_timestamped", kDemoFilesDir},
                                           SignedCase{"self_signed", "refused/self_signed", kDemoFilesDir},
                                           SignedCase{"untrusted_ca", "refused/untrusted_ca", kDemoFilesDir},
                                           SignedCase{"other_publisher", "refused/other_publisher", kDemoFilesDir},
                                           SignedCase{"expired", "refused/expired", kDemoFilesDir}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(SignedPackageDamaged, IsRejectedBeforeAnythingIsWritten) {
  // A payload byte changed after signing (the build's tampered fixture), and
  // data appended behind the certificate table, which moves the table away
  // from the end of the file.
  auto appended = read_file(win_path(kSignedDir) + L"\\v1\\qiro_plakor.exe");
  appended.push_back(0x00);
  const std::vector<std::uint8_t> cases[] = {read_file(win_path(kSignedDir) + L"\\refused\\tampered\\qiro_plakor.exe"),
                                             appended};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i == 0 ? "tampered after signing" : "byte appended after the signature");
    const std::wstring folder = fresh_work_folder(L"case" + std::to_wstring(i));
    const ProcessResult result = run_package_in(folder, cases[i]);
    EXPECT_EQ(result.exit_code, kExitDamaged) << result.err;
    EXPECT_NE(result.err.find("qiro_plakor: error: "), std::string::npos) << result.err;
    EXPECT_EQ(list_tree(folder), only_the_package());
  }
}

class UnsafePackage : public ::testing::TestWithParam<UnsafeFixture> {};

TEST_P(UnsafePackage, IsRejectedWithNothingWrittenAnywhere) {
  // The package sits two folders down, so that an entry climbing out of the
  // unpack folder would land inside this test's folder, where we look.
  const std::wstring case_folder = fresh_work_folder();
  const std::wstring folder = case_folder + L"\\inner\\pkg";
  make_folders(folder);
  const ProcessResult result =
      run_package_in(folder, read_file(win_path(kFixtureDir) + L"\\" + widen(GetParam().file_name)));
  EXPECT_EQ(result.exit_code, kExitUnsafeEntry) << result.err;
  EXPECT_NE(result.err.find("qiro_plakor: error: "), std::string::npos) << result.err;
  const std::vector<std::wstring> untouched = {L"inner\\", L"inner\\pkg\\", L"inner\\pkg\\qiro_plakor.exe"};
  EXPECT_EQ(list_tree(case_folder), untouched);
  EXPECT_FALSE(exists(L"C:\\qiro_evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafePackage, ::testing::ValuesIn(kUnsafeFixtures),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(FailedWrite, TakesBackWhatItWrote) {
  // A folder where the package wants a file: the files written before it
  // must go again, and the folders this run made with them.
  const std::wstring folder = fresh_work_folder();
  make_folders(folder + L"\\qiro_plakor\\version.txt");
  const ProcessResult result = run_package_in(folder, read_file(win_path(kDemoPackage)));
  EXPECT_EQ(result.exit_code, kExitSystemError) << result.err;
  EXPECT_NE(result.err.find("version.txt"), std::string::npos) << result.err;
  const std::vector<std::wstring> as_before = {L"qiro_plakor.exe", L"qiro_plakor\\", L"qiro_plakor\\version.txt\\"};
  EXPECT_EQ(list_tree(folder), as_before);
}

// Run where the downloader puts it (R\qiro_plakor\_download), the package
// puts its manifest straight over the installed one by a rename, and leaves
// none in the unpack folder for the script's copy to write over it: a copy
// cut short then leaves a manifest the next download reads.
TEST(DownloadedPackage, InstallsItsManifestInOneRenameAndLeavesNoneToCopy) {
  const std::wstring product = fresh_work_folder(L"qiro_plakor");
  const std::wstring download = product + L"\\_download";
  make_folders(download + L"\\qiro_plakor");
  const std::vector<std::uint8_t> old_manifest = release_manifest_bytes("0.9.0");
  write_file(product + L"\\" + kReleaseManifest, old_manifest);
  // A manifest an earlier, interrupted run left in the unpack folder.
  write_file(download + L"\\qiro_plakor\\" + kReleaseManifest, old_manifest);

  const ProcessResult result = run_package_in(download, read_file(win_path(kDemoPackage)));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(read_file(product + L"\\" + kReleaseManifest), release_manifest_bytes("1.0.0"));
  std::vector<std::wstring> copied = packed_tree(win_path(kDemoFilesDir));
  copied.erase(std::find(copied.begin(), copied.end(), std::wstring(kReleaseManifest)));
  EXPECT_EQ(list_tree(download + L"\\qiro_plakor"), copied) << "the copy must find no manifest";
  const std::vector<std::wstring> beside = {kReleaseManifest};
  std::vector<std::wstring> product_items;
  for (const auto& item : list_tree(product))
    if (!item.starts_with(L"_download\\")) product_items.push_back(item);
  EXPECT_EQ(product_items, beside) << "no new manifest is left beside the installed one";
}

// When the rename cannot happen (here a folder stands at the manifest's
// name), the run fails, the new file goes again, and what was there stays.
TEST(DownloadedPackage, LeavesTheInstalledManifestAsItWasWhenItCannotReplaceIt) {
  const std::wstring product = fresh_work_folder(L"qiro_plakor");
  const std::wstring download = product + L"\\_download";
  make_folders(download);
  make_folders(product + L"\\" + kReleaseManifest);
  const ProcessResult result = run_package_in(download, read_file(win_path(kDemoPackage)));
  EXPECT_EQ(result.exit_code, kExitSystemError) << result.err;
  EXPECT_NE(result.err.find("qiro_release.txt"), std::string::npos) << result.err;
  EXPECT_TRUE(exists(product + L"\\" + kReleaseManifest));
  EXPECT_TRUE(list_tree(product + L"\\" + kReleaseManifest).empty());
  EXPECT_FALSE(exists(product + L"\\" + kReleaseManifest + L".new"));
}

}  // namespace
}  // namespace qiro::test
