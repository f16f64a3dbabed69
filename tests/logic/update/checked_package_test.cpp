/*
 * Checks when a package that was already verified may be taken as unchanged. CheckedPackageRecord
 * notes the identities of the package file and its download folder for one layout, and
 * still_stands later compares them with what the file system reports. FakeFiles supplies those
 * identities from a map, so a test swaps, alters or removes a file by editing an entry between the
 * two calls.
 */
#include "logic/checked_package.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/logic/update/update_fakes.h"

namespace qiro::testing {
namespace {

const FileIdentity kPackage{.volume_serial = 7, .file_id = 100, .size = 4096, .last_write_time = 5000};
const FileIdentity kFolder{.volume_serial = 7, .file_id = 99, .size = 0, .last_write_time = 4000};

// Works on its own copy, so the shared constants stay as they were for the next case.
FileIdentity changed(FileIdentity identity, const std::function<void(FileIdentity&)>& change) {
  change(identity);
  return identity;
}

// One way the disk can differ after recording; apply edits the fake's identities for the layout it
// is given.
struct Change {
  const char* name;
  std::function<void(FakeFiles&, const InstallLayout&)> apply;
};

// The hand-over runs a package unhashed only when it is the very file the
// download checked, at the same path, in the same folder.
TEST(CheckedPackageRecord, StandsOnlyForTheVeryFileRecordedAndUnchanged) {
  auto log = std::make_shared<EventLog>();
  FakeDesktop desktop(u"C:\\Users\\A B\\Desktop");
  const InstallLayout c_drive = install_layout(Destination::CDrive, desktop);
  const InstallLayout on_desktop = install_layout(Destination::Desktop, desktop);
  const Change changes[] = {
      {"rewritten, another size",
       [](FakeFiles& f, const InstallLayout& l) {
         // Only the size moves, 4096 to 4097, while the write time stays at 5000. Each identity
         // case alters a single field, so a comparison that skipped that field would fail its
         // case.
         f.identities[l.package_file] = changed(kPackage, [](FileIdentity& i) { i.size += 1; });
       }},
      {"rewritten, the same size",
       [](FakeFiles& f, const InstallLayout& l) {
         f.identities[l.package_file] = changed(kPackage, [](FileIdentity& i) { i.last_write_time += 1; });
       }},
      {"another file put there",
       [](FakeFiles& f, const InstallLayout& l) {
         f.identities[l.package_file] = changed(kPackage, [](FileIdentity& i) { i.file_id += 1; });
       }},
      {"another volume mounted there",
       [](FakeFiles& f, const InstallLayout& l) {
         f.identities[l.package_file] = changed(kPackage, [](FileIdentity& i) { i.volume_serial += 1; });
       }},
      {"the folder swapped for another",
       [](FakeFiles& f, const InstallLayout& l) {
         // The package's own identity is left alone here, so only the folder comparison can notice
         // the swap.
         f.identities[l.download_folder] = changed(kFolder, [](FileIdentity& i) { i.file_id += 1; });
       }},
      {"the package gone", [](FakeFiles& f, const InstallLayout& l) { f.identities.erase(l.package_file); }},
      {"the folder unreadable", [](FakeFiles& f, const InstallLayout& l) { f.identities.erase(l.download_folder); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Fresh files and a fresh record for each change keep one case's edits out of the next.
    FakeFiles files(log);
    files.identities = {{c_drive.package_file, kPackage}, {c_drive.download_folder, kFolder}};
    CheckedPackageRecord record;
    record.record(c_drive, files);
    // Must hold before the change is applied; otherwise the final check would pass even if nothing
    // had been recorded.
    EXPECT_TRUE(record.still_stands(c_drive, files));
    EXPECT_FALSE(record.still_stands(on_desktop, files)) << "another destination";
    change.apply(files, c_drive);
    EXPECT_FALSE(record.still_stands(c_drive, files));
  }
}

TEST(CheckedPackageRecord, RecordsNothingItCannotReadAndForgetsOnANewAttempt) {
  auto log = std::make_shared<EventLog>();
  FakeDesktop desktop(u"C:\\Users\\A B\\Desktop");
  const InstallLayout layout = install_layout(Destination::CDrive, desktop);
  FakeFiles files(log);
  CheckedPackageRecord record;
  EXPECT_FALSE(record.still_stands(layout, files)) << "nothing recorded yet";

  files.identities[layout.package_file] = kPackage;  // the folder's identity unreadable
  record.record(layout, files);
  // The folder becomes readable only after recording. The incomplete record must not be completed
  // or accepted afterwards, although both identities can now be read.
  files.identities[layout.download_folder] = kFolder;
  EXPECT_FALSE(record.still_stands(layout, files)) << "recorded without its folder";

  record.record(layout, files);
  // Stops the test here if the record does not stand, since the check after forget() would then
  // prove nothing.
  ASSERT_TRUE(record.still_stands(layout, files));
  record.forget();
  EXPECT_FALSE(record.still_stands(layout, files));
  // A later record that cannot be read replaces the earlier one.
  record.record(layout, files);
  files.identities.erase(layout.package_file);
  record.record(layout, files);
  // Puts back the very identity recorded earlier. Had the failed record() kept the old entry, it
  // would match again and still_stands would return true.
  files.identities[layout.package_file] = kPackage;
  EXPECT_FALSE(record.still_stands(layout, files));
}

}  // namespace
}  // namespace qiro::testing
