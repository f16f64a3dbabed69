// Making a destination's folders ready, against this platform's real file
// system (host stand-in on Linux, win/ under Wine). Owners and entries that
// the platform cannot make for real are pretended by the recording double.
#include "logic/download_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "logic/folder_decision.h"
#include "logic/install_layout.h"
#include "tests/logic/download_controller_fixture.h"

namespace qiro::testing {
namespace {

using Calls = std::vector<RecordingFileSystem::Call>;

const Text kProduct = u"c:\\qiro_plakor";
const Text kDownload = u"c:\\qiro_plakor\\_download";

AccessFacts open_folder(Principal owner = Principal::User) {
  return AccessFacts{.is_folder = true,
                     .owner = owner,
                     .entries = {{Principal::User, true, access_rights::kFullAccess},
                                 {Principal::Other, true, access_rights::kModify}}};
}

class DownloadFolders : public ::testing::Test {
 protected:
  void SetUp() override { remove_drive_folders(); }
  void TearDown() override { remove_drive_folders(); }
  void remove_drive_folders() {
#ifdef _WIN32
    test::remove_tree(kProduct);
#endif
  }

  // The step on a layout made as the download makes it: one desktop lookup.
  void prepare_layout(Destination destination) {
    const InstallLayout layout = install_layout(destination, *desktop_.source);
    prepare_download_folder(layout, *files_);
    EXPECT_EQ(layout.download_folder, download_folder(destination));
  }
  // Runs the step; the refusal's text, or empty when it succeeded.
  std::string prepare(Destination destination) {
    try {
      prepare_layout(destination);
      return {};
    } catch (const FolderRefused& refused) {
      return refused.what();
    }
  }
  Text download_folder(Destination destination) {
    return destination == Destination::Desktop ? desktop_.path + u"\\qiro_plakor\\_download" : kDownload;
  }
  bool decided_private(const Text& folder, FolderAccess access) {
    const auto facts = services_.files->access_facts(folder);
    return facts && decide_folder(*facts, access).verdict == FolderVerdict::Use;
  }

  TestServices services_ = make_test_services();
  std::shared_ptr<RecordingFileSystem> files_ = std::make_shared<RecordingFileSystem>(services_.files);
  TestDesktop desktop_;
};

TEST_F(DownloadFolders, FreshFoldersAreMadeWithTheirPermissionsAndChecked) {
  EXPECT_EQ(prepare(Destination::CDrive), "");
  EXPECT_EQ(files_->calls(), (Calls{{"create_folder", kProduct},
                                    {"access_facts", kProduct},
                                    {"create_folder", kDownload},
                                    {"access_facts", kDownload}}));
  EXPECT_TRUE(decided_private(kProduct, FolderAccess::Product));
  EXPECT_TRUE(decided_private(kDownload, FolderAccess::Private));

  files_->clear();
  const Text product = desktop_.path + u"\\qiro_plakor";
  EXPECT_EQ(prepare(Destination::Desktop), "");
  EXPECT_EQ(files_->calls(), (Calls{{"create_folder_tree", desktop_.path},
                                    {"create_folder", product},
                                    {"access_facts", product},
                                    {"create_folder", product + u"\\_download"},
                                    {"access_facts", product + u"\\_download"}}));
  EXPECT_EQ(desktop_.source->calls(), 1);
}

// Folders an earlier version made under a drive root: every signed-in user
// could change them, so they are made private and whatever lies in the
// download folder goes (a file in its unpack folder would be copied into
// the product by the script).
TEST_F(DownloadFolders, FoldersOthersCouldChangeAreMadePrivateAndTheDownloadFolderEmptied) {
  for (const bool product_open : {true, false}) {
    SCOPED_TRACE(product_open ? "product folder open" : "download folder open");
    services_.files->create_folder_tree(kDownload + u"\\qiro_plakor\\data");
    services_.files->write_file(kDownload + u"\\update.bat", "planted");
    services_.files->write_file(kDownload + u"\\qiro_plakor\\data\\planted.dll", "planted");
    const Text open = product_open ? kProduct : kDownload;
    services_.let_everybody_change(open);
    files_->clear();

    EXPECT_EQ(prepare(Destination::CDrive), "");
    const auto calls = files_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), RecordingFileSystem::Call{"set_folder_access", open}), 1);
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.operation == "set_folder_access"; }), 1);
    EXPECT_EQ(calls.back(), (RecordingFileSystem::Call{"empty_folder", kDownload}));
    EXPECT_TRUE(decided_private(open, product_open ? FolderAccess::Product : FolderAccess::Private));
    EXPECT_FALSE(services_.exists(kDownload + u"\\update.bat"));
    EXPECT_FALSE(services_.exists(kDownload + u"\\qiro_plakor\\data\\planted.dll"));
    EXPECT_TRUE(services_.folder_exists(kDownload));
    remove_drive_folders();
  }
}

struct RefusalCase {
  const char* name;
  Text pretended;
  AccessFacts facts;
  std::string message;
  bool refuse_setting = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DownloadFolderRefused : public DownloadFolders, public ::testing::WithParamInterface<RefusalCase> {};

// A refused folder ends the step at once, with a message that names the
// folder and the reason; nothing below it is made or changed.
TEST_P(DownloadFolderRefused, EndsTheStepNamingTheFolderAndTheReason) {
  const RefusalCase& c = GetParam();
  files_->pretend_facts(c.pretended, c.facts);
  if (c.refuse_setting) files_->refuse_privacy();
  if (c.refuse_setting) {
    EXPECT_THROW(prepare_layout(Destination::CDrive), OsError);
  } else {
    EXPECT_EQ(prepare(Destination::CDrive), c.message);
  }
  const auto calls = files_->calls();
  const bool product = c.pretended == kProduct;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), RecordingFileSystem::Call{"create_folder", kDownload}),
            product ? 0 : 1);
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.operation == "empty_folder"; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFolderRefused,
    ::testing::Values(
        RefusalCase{
            "ProductFolderIsAJunction", kProduct,
            AccessFacts{.is_folder = true,
                        .reparse_point = true,
                        .owner = Principal::User,
                        .entries = {{Principal::User, true, access_rights::kFullAccess}}},
            "the folder \"c:\\qiro_plakor\" is not used: it is a reparse point (a junction or a symbolic link)"},
        RefusalCase{"DownloadFolderMadeByAnotherUser", kDownload, open_folder(Principal::Other),
                    "the folder \"c:\\qiro_plakor\\_download\" is not used: it is owned by another account than the "
                    "user, SYSTEM or the administrators"},
        // A system that accepts the new DACL but keeps reading back the old.
        RefusalCase{"PermissionsThatDoNotTake", kProduct, open_folder(),
                    "the folder \"c:\\qiro_plakor\" is not used: its permissions did not change: other accounts may "
                    "change it"},
        RefusalCase{"PermissionsThatCannotBeSet", kDownload, open_folder(), "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's product folder lies in the user's own profile and keeps its
// permissions; only a link there is refused.
TEST_F(DownloadFolders, DesktopProductFolderKeepsItsPermissionsButNoLinkIsFollowed) {
  const Text product = desktop_.path + u"\\qiro_plakor";
  files_->pretend_facts(product, open_folder());
  EXPECT_EQ(prepare(Destination::Desktop), "");
  const auto calls = files_->calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& call) {
                            return call.operation == "set_folder_access" || call.operation == "empty_folder";
                          }),
            0);

  AccessFacts link = open_folder();
  link.reparse_point = true;
  files_->pretend_facts(product, link);
  EXPECT_NE(prepare(Destination::Desktop).find("reparse point"), std::string::npos);
}

TEST_F(DownloadFolders, AMissingDriveCannotHoldTheFolders) {
  ASSERT_FALSE(services_.folder_exists(u"d:\\")) << "this test needs a machine without d:";
  EXPECT_THROW(prepare_layout(Destination::DDrive), OsError);
  EXPECT_EQ(files_->calls(), (Calls{{"create_folder", u"d:\\qiro_plakor", false}}));
}

}  // namespace
}  // namespace qiro::testing
