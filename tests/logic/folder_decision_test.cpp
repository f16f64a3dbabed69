/*
 * Checks, on hand-built AccessFacts and without a file system, how decide_folder turns owner,
 * entries and intended access into use, make private or refuse, with a reason text. A table of
 * cases drives one parameterised test; the plain tests after it try rights one at a time and call
 * distrust_reason directly, which returns the reason alone, or nullopt when there is none. Reasons
 * are compared word for word, so the strings here must change together with the wording in the
 * logic.
 */
#include "logic/folder_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiro {
namespace {

using access_rights::kFullAccess;
using access_rights::kModify;
using access_rights::kReadAndExecute;

// The entries Windows gives a folder made under a drive root, and those this
// program gives its own.
const std::vector<AccessEntry> kDriveRootDefault{
    {Principal::System, true, kFullAccess},
    {Principal::Administrators, true, kFullAccess},
    {Principal::Owner, true, access_rights::kGenericAll},
    {Principal::Other, true, kReadAndExecute},  // Users
    {Principal::Other, true, kModify},          // Authenticated Users
};
// Other stops at read and execute here. That is the difference that matters from the drive-root
// list, where Other also has kModify: with an accepted owner this list gives Use, the other one
// MakePrivate.
const std::vector<AccessEntry> kProductEntries{{Principal::User, true, kFullAccess},
                                               {Principal::System, true, kFullAccess},
                                               {Principal::Administrators, true, kFullAccess},
                                               {Principal::Other, true, kReadAndExecute}};

// Always a folder, with has_dacl left at its default; the cases for a file or a missing DACL build
// their AccessFacts directly.
AccessFacts folder(Principal owner, std::vector<AccessEntry> entries, bool reparse_point = false) {
  return AccessFacts{.is_folder = true, .reparse_point = reparse_point, .owner = owner, .entries = std::move(entries)};
}

// `reason` is expected for MakePrivate as well as for Refuse, and is empty for Use.
struct DecisionCase {
  const char* name;
  AccessFacts facts;
  FolderAccess access;
  FolderVerdict verdict;
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecisionCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class FolderDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(FolderDecision, UsesMakesPrivateOrRefusesWithItsReason) {
  const DecisionCase& c = GetParam();
  const auto decision = decide_folder(c.facts, c.access);
  EXPECT_EQ(decision.verdict, c.verdict);
  EXPECT_EQ(decision.reason, c.reason);
}

const std::string kOpen = "other accounts may change it";
const std::string kReparse = "it is a reparse point (a junction or a symbolic link)";
const std::string kOtherOwner = "it is owned by another account than the user, SYSTEM or the administrators";

// The cases also fix which check wins. AJunctionThatIsAlsoOpen has a foreign owner and open
// entries, yet only the reparse reason comes back. A deny entry does not cancel an allow entry for
// Other, since that one value covers several accounts: denied kFullAccess plus allowed kModify
// still gives MakePrivate. Inherited skips the owner and the entries but still refuses links and
// files. The names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderDecision,
    ::testing::Values(
        DecisionCase{"OursAsMade", folder(Principal::User, kProductEntries), FolderAccess::Product, FolderVerdict::Use,
                     ""},
        DecisionCase{"OwnedBySystem", folder(Principal::System, kProductEntries), FolderAccess::Private,
                     FolderVerdict::Use, ""},
        DecisionCase{"OwnedByAdministrators", folder(Principal::Administrators, kProductEntries), FolderAccess::Private,
                     FolderVerdict::Use, ""},
        DecisionCase{"MadeByAnEarlierVersionUnderADriveRoot", folder(Principal::User, kDriveRootDefault),
                     FolderAccess::Product, FolderVerdict::MakePrivate, kOpen},
        DecisionCase{"AdministratorsFolderOthersCanChange", folder(Principal::Administrators, kDriveRootDefault),
                     FolderAccess::Private, FolderVerdict::MakePrivate, kOpen},
        DecisionCase{"NoDaclAtAll", AccessFacts{.is_folder = true, .owner = Principal::User, .has_dacl = false},
                     FolderAccess::Private, FolderVerdict::MakePrivate, kOpen},
        DecisionCase{
            "OthersDeniedWriteStillCounts",
            folder(Principal::User, {{Principal::Other, false, kFullAccess}, {Principal::Other, true, kModify}}),
            FolderAccess::Private, FolderVerdict::MakePrivate, kOpen},
        DecisionCase{
            "ADenyEntryAloneIsHarmless",
            folder(Principal::User, {{Principal::User, true, kFullAccess}, {Principal::Other, false, kModify}}),
            FolderAccess::Private, FolderVerdict::Use, ""},
        DecisionCase{
            "CreatorOwnerIsWhoeverOwns",
            folder(Principal::User, {{Principal::Owner, true, kFullAccess}, {Principal::User, true, kFullAccess}}),
            FolderAccess::Private, FolderVerdict::Use, ""},
        DecisionCase{"OwnedByAnotherUser", folder(Principal::Other, kProductEntries), FolderAccess::Product,
                     FolderVerdict::Refuse, kOtherOwner},
        DecisionCase{"AJunction", folder(Principal::User, kProductEntries, true), FolderAccess::Private,
                     FolderVerdict::Refuse, kReparse},
        DecisionCase{"AJunctionThatIsAlsoOpen", folder(Principal::Other, kDriveRootDefault, true),
                     FolderAccess::Product, FolderVerdict::Refuse, kReparse},
        DecisionCase{"AFileWhereTheFolderGoes",
                     AccessFacts{.is_folder = false, .owner = Principal::User, .entries = kProductEntries},
                     FolderAccess::Private, FolderVerdict::Refuse, "it is not a folder"},
        // The desktop's folder keeps the permissions of the user's profile.
        DecisionCase{"DesktopFolderWhateverItsPermissions", folder(Principal::Other, kDriveRootDefault),
                     FolderAccess::Inherited, FolderVerdict::Use, ""},
        DecisionCase{"DesktopFolderThatIsALink", folder(Principal::User, kProductEntries, true),
                     FolderAccess::Inherited, FolderVerdict::Refuse, kReparse},
        DecisionCase{"DesktopFileWhereTheFolderGoes",
                     AccessFacts{.is_folder = false, .owner = Principal::User, .entries = kProductEntries},
                     FolderAccess::Inherited, FolderVerdict::Refuse, "it is not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every right that lets someone change a folder or what is in it counts,
// alone; reading, listing and running count for nothing.
TEST(FolderDecisionRights, EachChangingRightAloneMakesTheFolderPrivate) {
  // Tried one at a time because a combined mask such as kModify would still pass if the logic
  // forgot one of its bits.
  const std::uint32_t changing[] = {
      access_rights::kWriteData,   access_rights::kAppendData,      access_rights::kWriteExtendedAttributes,
      access_rights::kDeleteChild, access_rights::kWriteAttributes, access_rights::kDelete,
      access_rights::kWriteDac,    access_rights::kWriteOwner,      access_rights::kGenericAll,
      access_rights::kGenericWrite};
  for (const std::uint32_t right : changing) {
    SCOPED_TRACE(right);
    // The user's own full access stands beside the tested right to show that only the entry for
    // Other decides.
    const auto facts = folder(Principal::User, {{Principal::User, true, kFullAccess}, {Principal::Other, true, right}});
    EXPECT_EQ(decide_folder(facts, FolderAccess::Private).verdict, FolderVerdict::MakePrivate);
    // The second argument says that a folder is expected. The reason is the same one decide_folder
    // gives along with MakePrivate.
    EXPECT_EQ(distrust_reason(facts, true), kOpen);
  }
  const std::uint32_t harmless[] = {kReadAndExecute, 0x80000000u /* GENERIC_READ */, 0x20000000u /* GENERIC_EXECUTE */};
  for (const std::uint32_t rights : harmless) {
    // Traced in decimal: a failure on GENERIC_READ shows 2147483648.
    SCOPED_TRACE(rights);
    // No entry for the user this time, and the verdict is still Use: a missing grant to the user
    // is no ground for distrust.
    const auto facts = folder(Principal::User, {{Principal::Other, true, rights}});
    EXPECT_EQ(decide_folder(facts, FolderAccess::Private).verdict, FolderVerdict::Use);
  }
}

// What the hidden re-run runs from: the same test, but nothing is mended.
TEST(FolderDecisionRerun, OnlyTheUsersOwnItemIsTrusted) {
  // A file with the product's entries: others may read and run it but not change it, so as a file
  // it passes.
  AccessFacts script{.is_folder = false, .owner = Principal::User, .entries = kProductEntries};
  EXPECT_EQ(distrust_reason(script, false), std::nullopt);
  // Absent facts stand for an item that is not there, which is a reason of its own and not a pass.
  EXPECT_EQ(distrust_reason(std::nullopt, false), "it does not exist");
  // A mismatch of kind counts in both directions: a file where a folder is expected, and a folder
  // where a file is.
  EXPECT_EQ(distrust_reason(script, true), "it is not a folder");
  EXPECT_EQ(distrust_reason(folder(Principal::User, kProductEntries), false), "it is a folder");
  // Where decide_folder would answer MakePrivate, the caller here gets a plain reason to distrust,
  // with no verdict that offers a repair.
  EXPECT_EQ(distrust_reason(folder(Principal::User, kDriveRootDefault), true), kOpen);
  EXPECT_EQ(distrust_reason(folder(Principal::Other, kProductEntries), true), kOtherOwner);
  EXPECT_EQ(distrust_reason(folder(Principal::User, kProductEntries, true), true), kReparse);
}

}  // namespace
}  // namespace qiro
