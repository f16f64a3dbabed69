// The folders a download uses: the descriptors they are made with, the flags
// their permissions are set with, and what access_facts reads back. Wine
// keeps no ACL of its own: it maps an ACL to the Unix mode bits and reads
// back an ACL made from them (SYSTEM and the user full access, Everyone what
// the "other" bits allow), so the effect of each ACE is for real Windows to
// show; the descriptor and the calls are tested here.
#include "win/folder_access.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/folder_decision.h"
#include "logic/os_error.h"
#include "tests/support/windows/temp_folder.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_file_system.h"

namespace {

using qiro::AccessFacts;
using qiro::FolderAccess;
using qiro::FolderVerdict;
using qiro::OsError;
using qiro::Principal;
using qiro::Text;
using qiro::test::TempFolder;
using qiro::win::current_user_sid;
using qiro::win::folder_sddl;
using qiro::win::UniqueLocalMem;
using qiro::win::wide_ptr;

std::vector<unsigned char> well_known_sid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

std::vector<unsigned char> sid_from_string(const std::wstring& text) {
  UniqueLocalMem<void> sid;
  EXPECT_TRUE(ConvertStringSidToSidW(text.c_str(), sid.put()));
  const auto* bytes = static_cast<const unsigned char*>(sid.get());
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid.get()));
}

struct Ace {
  std::vector<unsigned char> sid;
  ACCESS_MASK mask;
  BYTE flags;
  BYTE type;
  bool operator==(const Ace&) const = default;
};

// Who the descriptor lets in, ACE by ACE, and whether its DACL is protected.
struct DescriptorFacts {
  bool protected_dacl = false;
  bool has_owner = false;
  std::vector<Ace> aces;
};

std::vector<Ace> aces_of(const ACL& dacl) {
  std::vector<Ace> aces;
  for (DWORD i = 0; i < dacl.AceCount; ++i) {
    void* raw = nullptr;
    EXPECT_TRUE(GetAce(const_cast<ACL*>(&dacl), i, &raw));
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    const auto* sid = reinterpret_cast<const unsigned char*>(&allowed->SidStart);
    aces.push_back({std::vector<unsigned char>(sid, sid + GetLengthSid(const_cast<unsigned char*>(sid))), allowed->Mask,
                    header->AceFlags, header->AceType});
  }
  return aces;
}

DescriptorFacts facts_of(PSECURITY_DESCRIPTOR descriptor) {
  DescriptorFacts facts;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  facts.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  facts.has_owner = GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  if (present && dacl != nullptr) facts.aces = aces_of(*dacl);
  return facts;
}

// Gives a folder a DACL from SDDL the way another program would, here to make
// it writable by everybody (Wine then sets the "other" write bit).
void give_dacl(const Text& folder, const std::wstring& sddl) {
  UniqueLocalMem<void> descriptor;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr));
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
  std::wstring path = qiro::win::to_wide(folder);
  ASSERT_EQ(
      SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
      static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(FolderAccess, CurrentUserSidIsTheProcessUser) {
  const std::wstring sid = current_user_sid();
  EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << qiro::win::wide_to_utf8(sid);
  EXPECT_FALSE(sid_from_string(sid).empty());
}

// The descriptors the folders get: the DACL protected from the parent's, full
// access for exactly the user, SYSTEM and the administrators, for the product
// folder read and execute for Users as well, inherited by everything made
// inside; nobody else at all. No owner: the folder keeps the one it has.
TEST(FolderAccess, DescriptorsLetOnlyTheUserSystemAndAdministratorsChangeAnything) {
  const std::wstring user = current_user_sid();
  const auto full = [](std::vector<unsigned char> sid) {
    return Ace{std::move(sid), FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ACCESS_ALLOWED_ACE_TYPE};
  };
  const std::vector<Ace> trusted{full(sid_from_string(user)), full(well_known_sid(WinLocalSystemSid)),
                                 full(well_known_sid(WinBuiltinAdministratorsSid))};
  std::vector<Ace> product = trusted;
  product.push_back({well_known_sid(WinBuiltinUsersSid), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                     OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ACCESS_ALLOWED_ACE_TYPE});
  EXPECT_EQ(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, qiro::access_rights::kReadAndExecute);
  EXPECT_EQ(static_cast<std::uint32_t>(FILE_ALL_ACCESS), qiro::access_rights::kFullAccess);

  for (const auto& [access, expected] :
       {std::pair{FolderAccess::Private, trusted}, std::pair{FolderAccess::Product, product}}) {
    SCOPED_TRACE(access == FolderAccess::Private ? "private" : "product");
    UniqueLocalMem<void> descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(folder_sddl(access, user).c_str(), SDDL_REVISION_1,
                                                                     descriptor.put(), nullptr))
        << GetLastError();
    const DescriptorFacts facts = facts_of(descriptor.get());
    EXPECT_TRUE(facts.protected_dacl) << "the parent's permissions must not flow in";
    EXPECT_FALSE(facts.has_owner);
    EXPECT_EQ(facts.aces, expected);
  }
}

// Without PROTECTED_DACL_SECURITY_INFORMATION the new DACL would be merged
// with what the parent passes on (under a drive root: every signed-in
// user's right to change it); the owner is not touched.
TEST(FolderAccess, PermissionsAreSetAsAProtectedDaclAlone) {
  EXPECT_NE(qiro::win::kFolderDaclInformation & PROTECTED_DACL_SECURITY_INFORMATION, 0u);
  EXPECT_NE(qiro::win::kFolderDaclInformation & DACL_SECURITY_INFORMATION, 0u);
  EXPECT_EQ(qiro::win::kFolderDaclInformation & (OWNER_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION),
            0u);
}

// The decision reads every entry: a folder whose very first entry lets
// another account write is not private, whatever follows.
TEST(FolderAccess, EveryEntryCountsTheFirstIncluded) {
  const std::wstring user = current_user_sid();
  UniqueLocalMem<void> descriptor;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      (L"D:P(A;OICI;0x1301bf;;;AU)(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)").c_str(), SDDL_REVISION_1,
      descriptor.put(), nullptr));
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
  ASSERT_NE(dacl, nullptr);
  std::vector<unsigned char> user_sid = sid_from_string(user);
  AccessFacts facts;
  facts.is_folder = true;
  facts.owner = Principal::User;
  facts.entries = qiro::win::access_entries(*dacl, user_sid.data());
  ASSERT_EQ(facts.entries.size(), 3u);
  EXPECT_EQ(facts.entries[0].principal, Principal::Other);
  EXPECT_EQ(facts.entries[0].mask, qiro::access_rights::kModify);
  EXPECT_EQ(facts.entries[1].principal, Principal::User);
  EXPECT_EQ(facts.entries[2].principal, Principal::System);
  EXPECT_EQ(qiro::decide_folder(facts, FolderAccess::Private).verdict, FolderVerdict::MakePrivate);
}

// What set_folder_access hands to the system, recorded on the way through.
struct SecurityCall {
  SECURITY_INFORMATION information = 0;
  bool owner_or_group = false;
  std::vector<Ace> aces;
};
SecurityCall recorded_call;

DWORD WINAPI recording_set_security(HANDLE item, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                                    PSID group, PACL dacl, PACL sacl) {
  recorded_call.information = information;
  recorded_call.owner_or_group = owner != nullptr || group != nullptr;
  recorded_call.aces = dacl ? aces_of(*dacl) : std::vector<Ace>{};
  return SetSecurityInfo(item, type, information, owner, group, dacl, sacl);
}

class FolderAccessOnDisk : public ::testing::Test {
 protected:
  TempFolder temp_{u"qiro folders"};
  qiro::win::WinFileSystem files_;
};

TEST_F(FolderAccessOnDisk, ANewFolderIsTheUsersAndNobodyElseCanChangeIt) {
  for (const FolderAccess access : {FolderAccess::Inherited, FolderAccess::Product, FolderAccess::Private}) {
    const Text folder = temp_ / (u"made " + qiro::utf8_to_text(std::to_string(static_cast<int>(access))));
    files_.create_folder(folder, access);
    const auto facts = files_.access_facts(folder);
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->is_folder);
    EXPECT_FALSE(facts->reparse_point);
    EXPECT_EQ(facts->owner, Principal::User);
    EXPECT_EQ(qiro::decide_folder(*facts, access).verdict, FolderVerdict::Use);
    if (access == FolderAccess::Private) {
      // Made with its own descriptor, not the parent's: nobody else at all.
      for (const auto& entry : facts->entries) EXPECT_NE(entry.principal, Principal::Other) << entry.mask;
    }
    files_.create_folder(folder, access);  // already there: nothing happens
  }
}

TEST_F(FolderAccessOnDisk, CreatingChecksItsResult) {
  try {
    files_.create_folder(temp_ / u"missing parent\\qiro_plakor", FolderAccess::Product);
    ADD_FAILURE() << "a folder without its parent was taken as made";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ERROR_PATH_NOT_FOUND) << error.what();
    EXPECT_NE(std::string(error.what()).find("missing parent"), std::string::npos) << error.what();
  }
  // A file in the way is left for the decision, which refuses it.
  const Text file = temp_ / u"_download";
  files_.write_file(file, "x");
  files_.create_folder(file, FolderAccess::Private);
  const auto facts = files_.access_facts(file);
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->is_folder);
  EXPECT_EQ(qiro::decide_folder(*facts, FolderAccess::Private).verdict, FolderVerdict::Refuse);
  EXPECT_FALSE(files_.access_facts(temp_ / u"nothing here").has_value());
}

// A folder everybody may change (as one made under a drive root by an
// earlier version) is made private and reads back so.
TEST_F(FolderAccessOnDisk, AFolderOthersCanChangeIsMadePrivateAndReadsBackSo) {
  const Text folder = temp_ / u"qiro_plakor";
  files_.create_folder(folder, FolderAccess::Inherited);
  give_dacl(folder, L"D:(A;OICI;FA;;;" + current_user_sid() + L")(A;OICI;0x1301bf;;;AU)(A;OICI;0x1301bf;;;WD)");
  const auto open = files_.access_facts(folder);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(qiro::decide_folder(*open, FolderAccess::Product).verdict, FolderVerdict::MakePrivate);

  files_.set_folder_access(folder, FolderAccess::Product);
  const auto after = files_.access_facts(folder);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(qiro::decide_folder(*after, FolderAccess::Product).verdict, FolderVerdict::Use);
  files_.set_folder_access(folder, FolderAccess::Private);  // again: harmless
  EXPECT_THROW(files_.set_folder_access(temp_ / u"missing", FolderAccess::Private), OsError);
}

// Windows merges a DACL set without PROTECTED_DACL_SECURITY_INFORMATION
// with what the parent passes on (under a drive root: every signed-in
// user's right to change it). Wine keeps no ACL to show that, so the call
// itself is looked at: the protected DACL of the folder's descriptor, alone.
TEST_F(FolderAccessOnDisk, PermissionsGoToTheSystemAsTheProtectedDaclAlone) {
  const Text folder = temp_ / u"qiro_plakor";
  files_.create_folder(folder, FolderAccess::Inherited);
  for (const FolderAccess access : {FolderAccess::Private, FolderAccess::Product}) {
    recorded_call = {};
    qiro::win::set_folder_access(folder, access, &recording_set_security);
    EXPECT_EQ(recorded_call.information, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
    EXPECT_FALSE(recorded_call.owner_or_group);
    UniqueLocalMem<void> descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(folder_sddl(access, current_user_sid()).c_str(),
                                                                     SDDL_REVISION_1, descriptor.put(), nullptr));
    EXPECT_EQ(recorded_call.aces, facts_of(descriptor.get()).aces);
  }
}

TEST_F(FolderAccessOnDisk, OnlyFoldersGetFolderPermissions) {
  const Text file = temp_ / u"a file";
  files_.write_file(file, "x");
  try {
    files_.set_folder_access(file, FolderAccess::Private);
    ADD_FAILURE() << "a file was taken for a folder";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ERROR_DIRECTORY) << error.what();
  }
  EXPECT_THROW(files_.set_folder_access(temp_.path(), FolderAccess::Inherited), OsError);
}

}  // namespace
