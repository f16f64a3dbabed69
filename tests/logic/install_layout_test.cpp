/*
 * Checks how a destination becomes the set of paths an install uses, and where the update script
 * goes. A table runs each destination through install_layout() and update_script_file() with fake
 * sources for the desktop folder and the program's own path. Both fakes count their calls, so the
 * tests also pin when a lookup happens, not just what it yields. The remaining tests cover lookup
 * failure, the drive roots, the rerun script and the cutting of a program path to its folder.
 */
#include "logic/install_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/host/fake_desktop_folder_source.h"

namespace qiro {
namespace {

using testing::FakeDesktopFolderSource;

// The running program's path, counting how often it is asked.
class FixedExecutable final : public ExecutablePathSource {
 public:
  explicit FixedExecutable(Text path) : path_(std::move(path)) {}
  Text executable_path() override {
    // Counted so that a test can prove the path was not asked for at all.
    ++calls_;
    return path_;
  }
  int calls() const { return calls_; }

 private:
  Text path_;
  int calls_ = 0;
};

// The paths a destination implies, the update script's included.
struct ExpectedPaths {
  Text target_folder;
  Text download_folder;
  Text package_file;
  Text unpack_folder;
  Text update_script_file;
};

// One row of the table. `program_folder` is empty or ends in a backslash, because the test appends
// the program's file name directly to it. `desktop` is filled in for the drives too, where none of
// the expected paths may contain it.
struct LayoutCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  Destination destination;
  Text desktop;
  Text program_folder;
  ExpectedPaths expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class InstallLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(InstallLayoutTable, BuildsEveryPathByPlainConcatenation) {
  const LayoutCase& c = GetParam();
  FakeDesktopFolderSource desktop(c.desktop);

  // The folder "E:\tools\" gives "E:\tools\qiro_download.exe"; an empty folder gives the bare file
  // name, a program path without any folder.
  FixedExecutable executable(c.program_folder + u"qiro_download.exe");

  const InstallLayout layout = install_layout(c.destination, desktop);
  EXPECT_EQ(layout.destination, c.destination);
  EXPECT_EQ(layout.target_folder, c.expected.target_folder);
  EXPECT_EQ(layout.download_folder, c.expected.download_folder);
  EXPECT_EQ(layout.package_file, c.expected.package_file);
  // The partial file and its resume record have no column of their own: for every destination they
  // are the package path plus a fixed suffix.
  EXPECT_EQ(layout.partial_package_file, c.expected.package_file + u".partial");
  EXPECT_EQ(layout.resume_record_file, c.expected.package_file + u".partial.resume");
  EXPECT_EQ(layout.unpack_folder, c.expected.unpack_folder);
  // The only call that is given `executable`, so the count checked next is entirely its doing.
  EXPECT_EQ(update_script_file(layout, executable), c.expected.update_script_file);
  // Only the drives' script lies in the program folder.
  EXPECT_EQ(executable.calls(), c.destination == Destination::Desktop ? 0 : 1);
}

// Desktop rows expect the script in the download folder, drive rows beside the program, or as a
// bare "update.bat" when the program folder is empty. The share "\\server\share\" keeps its own
// backslash and gains the joining one, hence the doubled backslash before qiro_plakor. The
// function at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Destinations, InstallLayoutTable,
    ::testing::Values(
        LayoutCase{"DesktopWithSpace",
                   Destination::Desktop,
                   u"C:\\Users\\A B\\Desktop",
                   u"E:\\tools\\",
                   {u"C:\\Users\\A B\\Desktop\\qiro_plakor", u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download",
                    u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor",
                    u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat"}},
        LayoutCase{
            "DesktopJapanese",
            Destination::Desktop,
            u"C:\\Users\\山田\\デスクトップ",
            u"",
            {u"C:\\Users\\山田\\デスクトップ\\qiro_plakor", u"C:\\Users\\山田\\デスクトップ\\qiro_plakor\\_download",
             u"C:\\Users\\山田\\デスクトップ\\qiro_plakor\\_download\\qiro_plakor.exe",
             u"C:\\Users\\山田\\デスクトップ\\qiro_plakor\\_download\\qiro_plakor",
             u"C:\\Users\\山田\\デスクトップ\\qiro_plakor\\_download\\update.bat"}},
        // A desktop path with a trailing backslash is used exactly as the shell gives it.
        LayoutCase{"DesktopTrailingBackslash",
                   Destination::Desktop,
                   u"\\\\server\\share\\",
                   u"E:\\tools\\",
                   {u"\\\\server\\share\\\\qiro_plakor", u"\\\\server\\share\\\\qiro_plakor\\_download",
                    u"\\\\server\\share\\\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"\\\\server\\share\\\\qiro_plakor\\_download\\qiro_plakor",
                    u"\\\\server\\share\\\\qiro_plakor\\_download\\update.bat"}},
        LayoutCase{"CDriveScriptInProgramFolder",
                   Destination::CDrive,
                   u"C:\\Users\\A B\\Desktop",
                   u"E:\\tools\\",
                   {u"c:\\qiro_plakor", u"c:\\qiro_plakor\\_download", u"c:\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"c:\\qiro_plakor\\_download\\qiro_plakor", u"E:\\tools\\update.bat"}},
        LayoutCase{"DDriveScriptInProgramFolder",
                   Destination::DDrive,
                   u"C:\\Users\\A B\\Desktop",
                   u"C:\\Program Files\\キロ\\",
                   {u"d:\\qiro_plakor", u"d:\\qiro_plakor\\_download", u"d:\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"d:\\qiro_plakor\\_download\\qiro_plakor", u"C:\\Program Files\\キロ\\update.bat"}},
        LayoutCase{"CDriveNoProgramFolder",
                   Destination::CDrive,
                   u"C:\\Users\\A B\\Desktop",
                   u"",
                   {u"c:\\qiro_plakor", u"c:\\qiro_plakor\\_download", u"c:\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"c:\\qiro_plakor\\_download\\qiro_plakor", u"update.bat"}},
        LayoutCase{"DDriveNoProgramFolder",
                   Destination::DDrive,
                   u"C:\\Users\\A B\\Desktop",
                   u"",
                   {u"d:\\qiro_plakor", u"d:\\qiro_plakor\\_download", u"d:\\qiro_plakor\\_download\\qiro_plakor.exe",
                    u"d:\\qiro_plakor\\_download\\qiro_plakor", u"update.bat"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Follows the fake's call counter: each desktop layout adds one lookup, while script paths and
// drive layouts add none.
TEST(InstallLayout, LooksTheDesktopUpAfreshAtEachUseAndOnlyForTheDesktop) {
  FakeDesktopFolderSource desktop(u"C:\\Users\\A B\\Desktop");
  EXPECT_EQ(install_layout(Destination::Desktop, desktop).download_folder,
            u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download");
  // A path remembered from the first layout would show up here as the old folder.
  desktop.set_path(u"D:\\Moved\\Desktop");
  const InstallLayout moved = install_layout(Destination::Desktop, desktop);
  EXPECT_EQ(moved.package_file, u"D:\\Moved\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe");
  // One lookup for each of the two layouts, although every layout holds several paths built on the
  // desktop folder.
  EXPECT_EQ(desktop.calls(), 2);

  // The layout keeps what the one lookup gave: its script path asks no more.
  FixedExecutable executable(u"E:\\tools\\qiro_download.exe");
  // Changed once more so that a second lookup would give itself away in the path as well as in the
  // count.
  desktop.set_path(u"F:\\Elsewhere");
  EXPECT_EQ(update_script_file(moved, executable), u"D:\\Moved\\Desktop\\qiro_plakor\\_download\\update.bat");
  EXPECT_EQ(desktop.calls(), 2);

  // Asks for the script path too, so neither step for a drive may touch the desktop source.
  for (const Destination drive : {Destination::CDrive, Destination::DDrive}) {
    update_script_file(install_layout(drive, desktop), executable);
  }
  EXPECT_EQ(desktop.calls(), 2);
}

// The same failing source serves both checks: the desktop layout lets the OsError through, and the
// C drive layout still succeeds because it never asks.
TEST(InstallLayout, DesktopLookupFailurePassesToTheCaller) {
  FakeDesktopFolderSource desktop;
  desktop.set_failing();
  EXPECT_THROW(install_layout(Destination::Desktop, desktop), OsError);
  EXPECT_EQ(install_layout(Destination::CDrive, desktop).package_file, u"c:\\qiro_plakor\\_download\\qiro_plakor.exe");
}

// The one place the drive destinations are spelt: the layout above and the
// update script both take their root from here.
TEST(InstallLayout, DriveRootsAreLowerCaseDriveLettersAndTheDesktopHasNone) {
  const struct {
    Destination destination;
    Text root;
  } cases[] = {{Destination::CDrive, u"c:"}, {Destination::DDrive, u"d:"}};
  // The root has no trailing backslash: "c:" followed by "\qiro_plakor" is the target folder the
  // table expects.
  for (const auto& c : cases) EXPECT_EQ(drive_root(c.destination), c.root);
  // The desktop's root is known only by lookup, so asking for it here counts as a programming
  // error and not as an OsError.
  EXPECT_THROW(drive_root(Destination::Desktop), std::logic_error);
}

// The comparison is case-sensitive, so this pins the capital C, whereas the C drive layout spells
// the same download folder with "c:". The path takes no input and does not depend on where the
// program lies.
TEST(InstallLayout, RerunScriptPathIsFixedWithUpperCaseDrive) {
  EXPECT_EQ(rerun_script_file(), u"C:\\qiro_plakor\\_download\\update.bat");
}

// The backslash itself is kept, so a file name can be appended directly. Without any backslash the
// folder is empty, and a path that already ends in one comes back unchanged.
TEST(ProgramFolder, KeepsEverythingUpToTheLastBackslash) {
  const struct {
    Text executable;
    Text folder;
  } cases[] = {
      {u"E:\\tools\\qiro_download.exe", u"E:\\tools\\"},
      {u"qiro_download.exe", u""},
      {u"", u""},
      {u"E:\\tools\\", u"E:\\tools\\"},
      {u"\\", u"\\"},
      {u"C:\\Program Files\\キロ プラ\\qiro_download.exe", u"C:\\Program Files\\キロ プラ\\"},
      {u"\\\\server\\share\\qiro_download.exe", u"\\\\server\\share\\"},
      {u"E:/tools/qiro_download.exe", u""},  // only a backslash separates
  };
  for (const auto& c : cases) {
    // Prints the input path with a failure, since the rows have no names.
    EXPECT_EQ(program_folder_of(c.executable), c.folder) << text_to_utf8(c.executable);
  }
}

// Ties the two halves together: the path comes from the source and is then cut as in the test
// above.
TEST(ProgramFolder, ExePathGetAsksTheExecutablePath) {
  FixedExecutable executable(u"E:\\tools\\qiro_download.exe");
  EXPECT_EQ(exe_path_get(executable), u"E:\\tools\\");
}

}  // namespace
}  // namespace qiro
