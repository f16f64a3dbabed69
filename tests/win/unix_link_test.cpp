// Reparse points as Wine can show them: Unix symbolic links made by
// make_unix_links.cmake before the run. Neither a check, nor setting
// permissions, nor emptying a folder may follow one to where it leads.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "logic/folder_decision.h"
#include "logic/os_error.h"
#include "tests/support/windows/file_contents.h"
#include "win/win_file_system.h"

namespace {

using qiro::FolderAccess;
using qiro::FolderVerdict;
using qiro::Text;

Text in_links(const char* relative) { return qiro::utf8_to_text(std::string(QIRO_UNIX_LINKS) + "/" + relative); }

class UnixLinks : public ::testing::Test {
 protected:
  qiro::win::WinFileSystem files_;
  const Text link_ = in_links("link");
  const Text victim_ = in_links("victim");
};

TEST_F(UnixLinks, ALinkedFolderIsAReparsePointAndRefusedForEveryUse) {
  const auto facts = files_.access_facts(link_);
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->reparse_point);
  for (const FolderAccess access : {FolderAccess::Inherited, FolderAccess::Product, FolderAccess::Private}) {
    const auto decision = qiro::decide_folder(*facts, access);
    EXPECT_EQ(decision.verdict, FolderVerdict::Refuse) << static_cast<int>(access);
    EXPECT_NE(decision.reason.find("reparse point"), std::string::npos) << decision.reason;
  }
  EXPECT_EQ(qiro::distrust_reason(facts, true), "it is a reparse point (a junction or a symbolic link)");
  const auto victim = files_.access_facts(victim_);
  ASSERT_TRUE(victim.has_value());
  EXPECT_FALSE(victim->reparse_point) << "the folder it leads to is a plain one";
}

// Wine follows the link when it sets a DACL through it, which would change
// the mode bits of the folder it leads to.
TEST_F(UnixLinks, PermissionsAreNeverSetThroughALink) {
  const auto before = files_.access_facts(victim_);
  try {
    files_.set_folder_access(link_, FolderAccess::Private);
    ADD_FAILURE() << "permissions were set through a link";
  } catch (const qiro::OsError& error) {
    EXPECT_NE(std::string(error.what()).find("reparse point"), std::string::npos) << error.what();
  }
  const auto after = files_.access_facts(victim_);
  ASSERT_TRUE(before.has_value() && after.has_value());
  ASSERT_EQ(after->entries.size(), before->entries.size());
  for (std::size_t i = 0; i < before->entries.size(); ++i) EXPECT_EQ(after->entries[i].mask, before->entries[i].mask);
}

// On Windows the link itself is removed; Wine cannot remove a Unix link to a
// folder (it reports the folder it leads to as not empty), so the emptying
// fails there. Either way nothing it leads to is touched.
TEST_F(UnixLinks, EmptyingAFolderNeverEmptiesWhatALinkInItLeadsTo) {
  try {
    files_.empty_folder(in_links("box"));
  } catch (const qiro::OsError&) {
    // Wine; see above.
  }
  EXPECT_EQ(qiro::test::read_whole_file(in_links("victim/keep.txt")), "keep");
}

}  // namespace
