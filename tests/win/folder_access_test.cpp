#include "win/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/os_error.h"
#include "tests/support/windows/temp_folder.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace {

using qiro::OsError;
using qiro::Text;
using qiro::test::TempFolder;
using qiro::win::current_user_sid;
using qiro::win::private_folder_sddl;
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
};

// Who the descriptor lets in, ACE by ACE, and whether its DACL is protected.
struct DescriptorFacts {
  bool protected_dacl = false;
  std::vector<unsigned char> owner;
  std::vector<Ace> aces;
};

DescriptorFacts facts_of(PSECURITY_DESCRIPTOR descriptor) {
  DescriptorFacts facts;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  facts.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner) {
    const auto* bytes = static_cast<const unsigned char*>(owner);
    facts.owner.assign(bytes, bytes + GetLengthSid(owner));
  }
  PACL dacl = nullptr;
  BOOL present = FALSE;
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  if (!present || dacl == nullptr) return facts;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &raw));
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    const auto* sid = reinterpret_cast<const unsigned char*>(&allowed->SidStart);
    facts.aces.push_back({std::vector<unsigned char>(sid, sid + GetLengthSid(const_cast<unsigned char*>(sid))),
                          allowed->Mask, header->AceFlags, header->AceType});
  }
  return facts;
}

TEST(PrivateFolder, CurrentUserSidIsTheProcessUser) {
  const std::wstring sid = current_user_sid();
  EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << qiro::win::wide_to_utf8(sid);
  EXPECT_FALSE(sid_from_string(sid).empty());
}

// The descriptor the folder gets: owned by the user, DACL protected from
// the parent's, full access for exactly the user, SYSTEM and the
// administrators, inherited by everything made inside; nobody else at all.
TEST(PrivateFolder, DescriptorLetsOnlyTheUserSystemAndAdministratorsIn) {
  const std::wstring user = current_user_sid();
  UniqueLocalMem<void> descriptor;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(private_folder_sddl(user).c_str(), SDDL_REVISION_1,
                                                                   descriptor.put(), nullptr))
      << GetLastError();
  const DescriptorFacts facts = facts_of(descriptor.get());
  EXPECT_TRUE(facts.protected_dacl) << "the parent's permissions must not flow in";
  EXPECT_EQ(facts.owner, sid_from_string(user));
  const std::vector<std::vector<unsigned char>> expected_sids{sid_from_string(user), well_known_sid(WinLocalSystemSid),
                                                              well_known_sid(WinBuiltinAdministratorsSid)};
  ASSERT_EQ(facts.aces.size(), expected_sids.size());
  for (std::size_t i = 0; i < facts.aces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(facts.aces[i].sid, expected_sids[i]);
    EXPECT_EQ(facts.aces[i].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(facts.aces[i].mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    EXPECT_EQ(facts.aces[i].flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  }
}

TEST(PrivateFolder, IsSetOnAnExistingFolderAgainAndAgain) {
  TempFolder temp(u"qiro private");
  const Text folder = temp / u"qiro_plakor\\_download";
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, wide_ptr(folder), nullptr), ERROR_SUCCESS);
  EXPECT_NO_THROW(qiro::win::make_folder_private(folder));
  EXPECT_NO_THROW(qiro::win::make_folder_private(folder)) << "a folder left from an earlier run";
  // Wine accepts the new DACL but does not keep it on this file system (it
  // reads back a DACL of its own making), so the effect itself is for real
  // Windows to show; what Wine can show is that the call succeeds and that
  // the folder stays usable for the package.
  HANDLE file = CreateFileW(wide_ptr(folder + u"\\qiro_plakor.exe"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

TEST(PrivateFolder, FailsForAMissingFolderOrAFile) {
  TempFolder temp(u"qiro private");
  try {
    qiro::win::make_folder_private(temp / u"missing");
    ADD_FAILURE() << "a missing folder was accepted";
  } catch (const OsError& error) {
    EXPECT_TRUE(error.code() == ERROR_FILE_NOT_FOUND || error.code() == ERROR_PATH_NOT_FOUND) << error.what();
    EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
  }
  const Text file = temp / u"a file";
  HANDLE handle = CreateFileW(wide_ptr(file), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  try {
    qiro::win::make_folder_private(file);
    ADD_FAILURE() << "a file was taken for a folder";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ERROR_DIRECTORY) << error.what();
  }
}

}  // namespace
