#include "win/win_file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "logic/os_error.h"
#include "tests/support/windows/file_contents.h"
#include "tests/support/windows/temp_folder.h"
#include "win/file_hold.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace {

using qiro::OsError;
using qiro::Text;
using qiro::test::read_whole_file;
using qiro::test::TempFolder;
using qiro::win::wide_ptr;

bool is_folder(const Text& path) {
  const DWORD attributes = GetFileAttributesW(wide_ptr(path));
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // test a missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Another program trying to open the file the way the test needs.
DWORD open_error(const Text& path, DWORD access, DWORD share) {
  qiro::win::UniqueFile file(
      CreateFileW(wide_ptr(path), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file ? ERROR_SUCCESS : GetLastError();
}

// The size as the directory reports it: needs no handle, so it works while
// the package file is open and shared with nobody.
std::optional<std::uint64_t> size_of(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide_ptr(path), GetFileExInfoStandard, &data)) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined: high
  // 1 and low 0 give 4294967296.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Returns a copy of the error so a test can check code, context and message after the throw. Other
// exception types pass through. With no throw the test is marked failed and a blank error with
// code 0 comes back, so the caller's checks still run.
template <typename Action>
OsError caught_os_error(Action action) {
  try {
    action();
  } catch (const OsError& e) {
    return e;
  }
  ADD_FAILURE() << "no OsError raised";
  return OsError("", 0, "");
}

class WinFileSystemTest : public ::testing::Test {
 protected:
  // Handles owned by locals of a test body are closed before this folder's destructor runs, since
  // locals go before fixture members.
  TempFolder temp_{u"qiro files"};
  qiro::win::WinFileSystem files_;
};

TEST_F(WinFileSystemTest, CreatesAFolderWithEveryMissingParent) {
  const Text deep = temp_ / u"ユーザー 1\\qiro_plakor\\_download";
  files_.create_folder_tree(deep);
  EXPECT_TRUE(is_folder(deep));
  files_.create_folder_tree(deep);  // already there: nothing happens
  EXPECT_TRUE(is_folder(deep));
}

TEST_F(WinFileSystemTest, FolderCreationThatCannotWorkIsSilent) {
  files_.write_file(temp_ / u"blocker", "x");
  files_.create_folder_tree(temp_ / u"blocker\\sub");  // a file is in the way; must not throw
  EXPECT_FALSE(is_folder(temp_ / u"blocker\\sub"));
}

TEST_F(WinFileSystemTest, DeletesFilesAndSaysWhenItCannot) {
  const Text path = temp_ / u"old.exe";
  files_.write_file(path, "old");
  EXPECT_TRUE(files_.delete_file(path));
  EXPECT_FALSE(qiro::test::file_exists(path));
  EXPECT_FALSE(files_.delete_file(path));
}

// What others may have planted in the download folder goes, whatever it is;
// the folder itself stays.
TEST_F(WinFileSystemTest, EmptyingAFolderDeletesEverythingInsideItAndKeepsIt) {
  const Text folder = temp_ / u"_download";
  files_.create_folder_tree(folder + u"\\qiro_plakor\\データ\\深い");
  files_.write_file(folder + u"\\update.bat", "planted");
  files_.write_file(folder + u"\\qiro_plakor\\データ\\深い\\planted.dll", "planted");
  files_.write_file(folder + u"\\read only.txt", "x");
  // DeleteFileW refuses a read-only file, so emptying has to deal with the attribute as well.
  ASSERT_TRUE(SetFileAttributesW(wide_ptr(folder + u"\\read only.txt"), FILE_ATTRIBUTE_READONLY));
  files_.empty_folder(folder);
  EXPECT_TRUE(is_folder(folder));
  WIN32_FIND_DATAW found{};
  qiro::win::UniqueFind search(FindFirstFileW(wide_ptr(folder + u"\\*"), &found));
  ASSERT_TRUE(search);
  int entries = 0;
  do ++entries;
  while (FindNextFileW(search.get(), &found));
  EXPECT_EQ(entries, 2) << "only . and .. are left";
  files_.empty_folder(folder);  // an empty one: nothing happens

  // What cannot go is an error that names it.
  files_.write_file(folder + u"\\held.exe", "x");
  // A share mode of 0 also denies deletion to others, so this file cannot go while holder lives.
  qiro::win::UniqueFile holder(CreateFileW(wide_ptr(folder + u"\\held.exe"), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  const OsError e = caught_os_error([&] { files_.empty_folder(folder); });
  EXPECT_NE(std::string(e.what()).find("held.exe"), std::string::npos) << e.what();
  // A missing folder is an error here, whereas deleting a missing file only returns false.
  EXPECT_THROW(files_.empty_folder(temp_ / u"missing"), OsError);
}

TEST_F(WinFileSystemTest, ReplacingPutsTheFileInPlaceOrLeavesBothAsTheyWere) {
  const Text partial = temp_ / u"qiro_plakor.exe.partial";
  const Text package = temp_ / u"qiro_plakor.exe";
  files_.write_file(partial, "checked");
  files_.write_file(package, "an old package");
  files_.replace_file(partial, package);
  EXPECT_EQ(read_whole_file(package), "checked");
  EXPECT_FALSE(qiro::test::file_exists(partial));

  files_.write_file(partial, "next");
  qiro::win::UniqueFile holder(
      CreateFileW(wide_ptr(package), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  const OsError e = caught_os_error([&] { files_.replace_file(partial, package); });
  EXPECT_NE(std::string(e.what()).find("qiro_plakor.exe.partial"), std::string::npos) << e.what();
  // Let go before the reads below, which could not open the package while it is held without
  // sharing.
  holder.reset();
  EXPECT_EQ(read_whole_file(package), "checked");
  EXPECT_EQ(read_whole_file(partial), "next");
}

TEST_F(WinFileSystemTest, PackageFileReplacesAnExistingFileAndSharesWithNobody) {
  const Text path = temp_ / u"qiro_plakor.exe";
  files_.write_file(path, "an older and longer package");
  auto package = files_.create_package_file(path);
  EXPECT_EQ(size_of(path), 0u);

  // This request offers read, write and delete sharing, so the violation can come only from the
  // package handle's own refusal.
  EXPECT_EQ(open_error(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(files_.delete_file(path)) << "an open package must not be deletable";

  package->write("new", 3);
  package->close();
  package->close();  // closing twice is harmless
  // Asking for the file with no sharing fails while another handle reads or writes it, so success
  // shows that close released it.
  EXPECT_EQ(open_error(path, GENERIC_READ, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(read_whole_file(path), "new");
}

// While the package is open nobody else may read it, so the sizes are
// watched from the directory and the bytes are read after closing.
TEST_F(WinFileSystemTest, SetSizeGrowsAndCutsWithoutMovingTheWritePosition) {
  const Text path = temp_ / u"sized.exe";
  auto package = files_.create_package_file(path);
  package->write("abc", 3);
  package->set_size(8);  // an announced length
  EXPECT_EQ(size_of(path), 8u);
  package->write("de", 2);
  // "abc" ends at offset 3, so "de" fills offsets 3 and 4 inside the 8 bytes. Had set_size moved
  // the position to the end, the size would now be 10.
  EXPECT_EQ(size_of(path), 8u) << "the write did not continue where the data ended";
  package->set_size(5);  // the body broke off: cut back to the bytes received
  EXPECT_EQ(size_of(path), 5u);
  package->write("f", 1);
  package->close();
  EXPECT_EQ(read_whole_file(path), "abcdef");

  auto zero_filled = files_.create_package_file(path);
  // The file held "abcdef" a moment ago; the four bytes from offset 2 to 5 must read as zeros and
  // not as the old "cdef".
  zero_filled->write("xy", 2);
  zero_filled->set_size(6);
  zero_filled->close();
  EXPECT_EQ(read_whole_file(path), std::string("xy\0\0\0\0", 6));
}

TEST_F(WinFileSystemTest, RestartEmptiesTheFileAndWritesFromItsStart) {
  const Text path = temp_ / u"restarted.exe";
  auto package = files_.create_package_file(path);
  package->write("redirect body", 13);
  package->set_size(100);
  package->restart();
  EXPECT_EQ(size_of(path), 0u);
  package->write("final", 5);
  package->close();
  // Had the position stayed at 13, the text would follow 13 zero bytes instead of starting the
  // file.
  EXPECT_EQ(read_whole_file(path), "final");
}

// A continued body: the file was sized to the whole length before it broke off.
TEST_F(WinFileSystemTest, KeepCutsAfterTheKeptBytesAndWritesRightAfterThem) {
  const Text path = temp_ / u"kept.exe";
  auto package = files_.create_package_file(path);
  package->write("abcdXY", 6);
  package->set_size(10);
  package->keep(4);
  EXPECT_EQ(size_of(path), 4u);
  package->set_size(8);
  package->write("efgh", 4);
  EXPECT_EQ(caught_os_error([&] { package->keep(9); }).code(), ERROR_HANDLE_EOF) << "bytes the file never held";
  package->close();
  EXPECT_EQ(read_whole_file(path), "abcdefgh");
}

TEST_F(WinFileSystemTest, ASizeTheFileSystemCannotHoldFailsAndKeepsThePosition) {
  const Text path = temp_ / u"huge.exe";
  auto package = files_.create_package_file(path);
  package->write("ab", 2);
  // Far beyond any volume (and beyond a signed 64-bit offset): must fail
  // loudly, not pretend the file now has that length.
  for (const std::uint64_t size : {std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
    // The second value, 2^64 - 1, would be -1 as a signed offset, so a plain conversion would ask
    // for a negative size.
    const OsError e = caught_os_error([&] { package->set_size(size); });
    EXPECT_EQ(e.context(), "setting the size of the package file") << size;
    EXPECT_NE(e.code(), 0) << size;
    EXPECT_EQ(size_of(path), 2u) << size;
  }
  package->write("c", 1);
  package->close();
  // The "c" lands at offset 2, right after "ab", so neither failed call moved the position.
  EXPECT_EQ(read_whole_file(path), "abc");
}

TEST_F(WinFileSystemTest, AClosedPackageFileRefusesWork) {
  auto package = files_.create_package_file(temp_ / u"closed.exe");
  package->close();
  EXPECT_EQ(caught_os_error([&] { package->write("x", 1); }).code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(caught_os_error([&] { package->set_size(1); }).code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(caught_os_error([&] { package->restart(); }).code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(caught_os_error([&] { package->keep(0); }).code(), ERROR_INVALID_HANDLE);
}

TEST_F(WinFileSystemTest, PackageFileCreationFailuresNameTheContextPathAndCode) {
  const Text held = temp_ / u"held.exe";
  files_.write_file(held, "x");
  qiro::win::UniqueFile holder(
      CreateFileW(wide_ptr(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  struct Case {
    const char* what;
    Text path;
    DWORD code;
  };
  // The missing-drive row counts on no drive q: being mapped where the tests run.
  const Case cases[] = {
      {"missing folder", temp_ / u"no such folder\\qiro_plakor.exe", ERROR_PATH_NOT_FOUND},
      {"file in use", held, ERROR_SHARING_VIOLATION},
      {"missing drive", u"q:\\qiro_plakor\\_download\\qiro_plakor.exe", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const OsError e = caught_os_error([&] { files_.create_package_file(c.path); });
    EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
    const std::string message = e.what();
    // With a start of 0, rfind can match only at the beginning, so this is a prefix check. It pins
    // the wording of the message, path included.
    EXPECT_EQ(message.rfind("creating the package file \"" + qiro::text_to_utf8(c.path) + "\": ", 0), 0u) << message;
    EXPECT_NE(message.find("(code " + std::to_string(c.code) + ")"), std::string::npos) << message;
  }
}

TEST_F(WinFileSystemTest, WriteFileReplacesTheWholeFile) {
  const Text path = temp_ / u"update.bat";
  files_.write_file(path, "a long first version\r\n");
  // This puts 7 bytes over 22: if the old file were not cut, its last 15 would remain.
  files_.write_file(path, "short\r\n");
  EXPECT_EQ(read_whole_file(path), "short\r\n");
  files_.write_file(path, "");
  EXPECT_EQ(read_whole_file(path), "");

  const OsError e = caught_os_error([&] { files_.write_file(temp_ / u"missing\\update.bat", "x"); });
  EXPECT_EQ(e.code(), ERROR_PATH_NOT_FOUND);
  EXPECT_NE(e.context().find("update.bat"), std::string::npos) << e.context();
}

TEST_F(WinFileSystemTest, ReadsAFileBackInPiecesWhileOthersMayReadIt) {
  std::string content(200000, '\0');
  // The i * 7 part alone repeats every 256 bytes, so full 65536-byte pieces would look the same.
  // The i / 251 term makes them differ, and a swapped or repeated piece shows up.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  const Text path = temp_ / u"パッケージ.exe";
  files_.write_file(path, content);

  auto reader = files_.open_for_reading(path);
  auto second = files_.open_for_reading(path);  // shared for reading
  std::string got;
  // The 200000 bytes need at least four reads: three full ones leave 3392 for the last.
  char buffer[65536];
  while (const std::size_t n = reader->read(buffer, sizeof buffer)) got.append(buffer, n);
  EXPECT_EQ(got, content);
  EXPECT_EQ(reader->read(buffer, sizeof buffer), 0u);

  const OsError e = caught_os_error([&] { files_.open_for_reading(temp_ / u"none.exe"); });
  EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
}

// Only another program's hold is marked as one that a later try may find
// let go: a sharing violation, or a deletion still pending; never a plain
// access denied.
TEST_F(WinFileSystemTest, TellsAnotherProgramsHoldFromARefusal) {
  const Text held = temp_ / u"held.partial";
  const Text target = temp_ / u"qiro_plakor.exe";
  files_.write_file(held, "package");
  {
    // A scanner's glance: read, shared for reading only.
    qiro::win::UniqueFile scanner(
        CreateFileW(wide_ptr(held), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(scanner);
    const OsError moving = caught_os_error([&] { files_.replace_file(held, target); });
    EXPECT_EQ(moving.code(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(moving.held_by_another());
    EXPECT_TRUE(caught_os_error([&] { files_.delete_if_present(held); }).held_by_another());
    EXPECT_TRUE(caught_os_error([&] { files_.write_file(held, "x"); }).held_by_another());
  }
  EXPECT_NO_THROW(files_.replace_file(held, target));

  // Deleted while another handle keeps it: the file stays until that handle
  // closes. Windows refuses every open meanwhile with an access denied
  // (Wine with the holder's sharing violation): either is a hold.
  const Text pending = temp_ / u"update.bat";
  files_.write_file(pending, "@echo off\r\n");
  {
    qiro::win::UniqueFile holder(CreateFileW(wide_ptr(pending), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(DeleteFileW(wide_ptr(pending)));
    const OsError writing = caught_os_error([&] { files_.write_file(pending, "@echo off\r\n"); });
    EXPECT_TRUE(writing.code() == ERROR_ACCESS_DENIED || writing.code() == ERROR_SHARING_VIOLATION) << writing.what();
    EXPECT_TRUE(writing.held_by_another()) << writing.what();
  }
  EXPECT_NO_THROW(files_.write_file(pending, "@echo off\r\n"));

  // A read-only file refuses to go, and stays refusing: not waited for.
  const Text read_only = temp_ / u"read only.exe";
  files_.write_file(read_only, "package");
  ASSERT_TRUE(SetFileAttributesW(wide_ptr(read_only), FILE_ATTRIBUTE_READONLY));
  const OsError deleting = caught_os_error([&] { files_.delete_if_present(read_only); });
  EXPECT_EQ(deleting.code(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(deleting.held_by_another());
  EXPECT_EQ(qiro::win::file_hold_of(ERROR_ACCESS_DENIED, {&read_only}), qiro::FileHold::None);
  SetFileAttributesW(wide_ptr(read_only), FILE_ATTRIBUTE_NORMAL);
  // Nothing there is nothing to delete.
  EXPECT_NO_THROW(files_.delete_if_present(temp_ / u"never made"));
}

// What tells the checked package from any other file put at its name.
TEST_F(WinFileSystemTest, AFileKeepsItsIdentityUntilItChanges) {
  const Text package = temp_ / u"qiro_plakor.exe";
  files_.write_file(package, "package");
  const auto first = files_.file_identity(package);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 7u);
  {
    // Read while a package file holds it shared with nobody.
    const auto exclusive = files_.create_package_file(temp_ / u"exclusive");
    EXPECT_TRUE(files_.file_identity(temp_ / u"exclusive").has_value());
  }
  EXPECT_EQ(files_.file_identity(package), first);
  const Text moved = temp_ / u"moved.exe";
  files_.replace_file(package, moved);
  EXPECT_EQ(files_.file_identity(moved), first) << "a rename keeps the file";

  files_.write_file(package, "another");  // the same size, another file
  const auto other = files_.file_identity(package);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->file_id, first->file_id);
  EXPECT_TRUE(files_.file_identity(temp_.path()).has_value()) << "a folder has one too";
  EXPECT_FALSE(files_.file_identity(temp_ / u"missing").has_value());
}

}  // namespace
