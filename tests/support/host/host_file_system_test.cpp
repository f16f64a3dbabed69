/*
 * Checks the host-side fake of a Windows file system through its public calls: how paths map to
 * host folders, which drives exist, how package files resize and restart, and which error code
 * each failure carries. Each test builds its own instance on a fresh temporary root, so no state
 * passes between tests. Results are read back through native_path with ordinary host streams,
 * which keeps the check independent of the fake's own reading code.
 */
#include "tests/support/host/host_file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "logic/os_error.h"

namespace qiro::testing {
namespace {

// A file that cannot be opened gives an empty string instead of an error, so compare the result
// with non-empty contents.
std::string contents_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns 0 when the action throws nothing, so an expected code must be non-zero to prove a
// failure. Exceptions other than OsError pass through and fail the test.
std::int64_t error_code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const OsError& error) {
    return error.code();
  }
  return 0;
}

TEST(HostFileSystem, MapsWindowsPathsIntoItsRoot) {
  HostFileSystem files;
  files.mount('D');
  files.set_current_folder(u"c:\\work");
  const auto& root = files.root();
  // In the dotted case the first ".." cancels "a", the second finds nothing left to remove and
  // stays at the drive, "." is dropped, and c/b/c remains. The set current folder applies to
  // "update.bat" but not to "\top", which starts at the drive's root.
  const struct {
    Text windows;
    std::filesystem::path native;
  } cases[] = {
      {u"c:\\qiro_plakor\\x", root / "c" / "qiro_plakor" / "x"},
      {u"C:\\Users\\A B\\Desktop", root / "c" / "Users" / "A B" / "Desktop"},
      {u"d:\\qiro_plakor", root / "d" / "qiro_plakor"},
      {u"c:\\a\\..\\..\\b\\.\\c", root / "c" / "b" / "c"},  // never above the drive
      {u"update.bat", root / "c" / "work" / "update.bat"},
      {u"\\top", root / "c" / "top"},
      {u"c:\\山田\\デスクトップ",
       root / "c" / std::filesystem::path(u8"山田") / std::filesystem::path(u8"デスクトップ")},
  };
  for (const auto& c : cases) EXPECT_EQ(files.native_path(c.windows), c.native) << text_to_utf8(c.windows);
}

TEST(HostFileSystem, OnlyMountedDrivesExist) {
  HostFileSystem files;
  EXPECT_EQ(error_code_of([&] { files.native_path(u"d:\\qiro_plakor"); }), HostFileSystem::kPathNotFound);
  EXPECT_EQ(error_code_of([&] { files.create_package_file(u"d:\\x.exe"); }), HostFileSystem::kPathNotFound);
  EXPECT_EQ(error_code_of([&] { files.native_path(u"\\\\server\\share\\x"); }), HostFileSystem::kPathNotFound);
  files.create_folder_tree(u"d:\\qiro_plakor\\_download");  // nothing happens, nothing thrown
  EXPECT_FALSE(files.delete_file(u"d:\\x.exe"));
  files.mount('d');
  EXPECT_NO_THROW(files.native_path(u"D:\\qiro_plakor"));
  files.unmount('D');
  EXPECT_EQ(error_code_of([&] { files.native_path(u"d:\\"); }), HostFileSystem::kPathNotFound);
}

TEST(HostFileSystem, PackageFileSizesRestartsAndWritesLikeTheWindowsOne) {
  HostFileSystem files;
  files.create_folder_tree(u"c:\\p\\q");
  auto file = files.create_package_file(u"c:\\p\\q\\f.exe");
  file->set_size(10);  // the write position stays at the start
  file->write("abc", 3);
  // Three bytes written at offset 0 of a ten-byte file leave seven zeros. The explicit length 10
  // is needed because a plain literal would end at the first zero.
  EXPECT_EQ(contents_of(files.native_path(u"c:\\p\\q\\f.exe")), std::string("abc\0\0\0\0\0\0\0", 10));
  file->restart();
  file->write("xy", 2);
  file->set_size(2);
  file->close();
  file->close();  // idempotent
  EXPECT_EQ(contents_of(files.native_path(u"c:\\p\\q\\f.exe")), "xy");
  EXPECT_THROW(file->write("z", 1), OsError);
  EXPECT_THROW(file->keep(0), OsError);

  auto kept = files.create_package_file(u"c:\\p\\q\\k.exe");
  kept->write("abcdXY", 6);
  kept->set_size(10);
  kept->keep(4);  // cut after the kept bytes, written right after them
  kept->write("ef", 2);
  // The file now holds six bytes, "abcd" plus "ef", so 7 is one too many. The contents check after
  // closing also shows that the refused call changed nothing.
  EXPECT_EQ(error_code_of([&] { kept->keep(7); }), 38) << "bytes the file never held";
  kept->close();
  EXPECT_EQ(contents_of(files.native_path(u"c:\\p\\q\\k.exe")), "abcdef");

  // A missing parent folder and a missing file in an existing folder give different codes.
  EXPECT_EQ(error_code_of([&] { files.create_package_file(u"c:\\missing\\f.exe"); }), HostFileSystem::kPathNotFound);
  EXPECT_EQ(error_code_of([&] { files.open_for_reading(u"c:\\p\\nothing"); }), HostFileSystem::kFileNotFound);
}

TEST(HostFileSystem, AnOpenHandleSharesThePathWithNobody) {
  HostFileSystem files;
  const Text path = u"c:\\f.exe";
  files.write_file(path, "old");
  {
    // The handle is never closed explicitly; leaving the block destroys it, which must free the
    // path for the hold below.
    auto file = files.create_package_file(path);
    EXPECT_EQ(error_code_of([&] { files.create_package_file(path); }), HostFileSystem::kSharingViolation);
    EXPECT_EQ(error_code_of([&] { files.open_for_reading(path); }), HostFileSystem::kSharingViolation);
    EXPECT_EQ(error_code_of([&] { files.write_file(path, "x"); }), HostFileSystem::kSharingViolation);
    EXPECT_FALSE(files.delete_file(path));
  }
  {
    auto hold = files.hold(path);
    EXPECT_EQ(error_code_of([&] { files.create_package_file(path); }), HostFileSystem::kSharingViolation);
  }
  // The returned reader is a temporary destroyed within this statement, so it is gone before the
  // delete.
  EXPECT_NO_THROW(files.open_for_reading(path));
  EXPECT_TRUE(files.delete_file(path));
  EXPECT_FALSE(files.delete_file(path));
}

TEST(HostFileSystem, RefusedPathsCannotBeCreatedOrWritten) {
  HostFileSystem files;
  files.refuse_creating(u"C:\\locked.exe");
  EXPECT_EQ(error_code_of([&] { files.create_package_file(u"c:\\locked.exe"); }), HostFileSystem::kAccessDenied);
  EXPECT_EQ(error_code_of([&] { files.write_file(u"c:\\locked.exe", "x"); }), HostFileSystem::kAccessDenied);
  EXPECT_NO_THROW(files.create_package_file(u"c:\\other.exe"));
}

TEST(HostFileSystem, RemovesItsOwnRootOnly) {
  std::filesystem::path root;
  {
    HostFileSystem files;
    // Copied, since root() returns a reference into an object that is destroyed before the last
    // check.
    root = files.root();
    files.write_file(u"c:\\x", "x");
    EXPECT_TRUE(std::filesystem::exists(root / "c" / "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace qiro::testing
