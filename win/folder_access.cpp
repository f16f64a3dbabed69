#include "win/folder_access.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

std::string about(const char* doing, const Text& path) {
  std::string context(doing);
  context += " \"";
  context += text_to_utf8(path);
  context += '"';
  return context;
}

// The process user's SID, in the buffer it lives in.
class ProcessUser {
 public:
  ProcessUser() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) throw_last_error("opening the process token");
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) throw_last_error("reading the process user");
    buffer_.resize(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer_.data(), size, &size))
      throw_last_error("reading the process user");
  }
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }

 private:
  std::vector<unsigned char> buffer_;
};

UniqueLocalMem<void> folder_descriptor(FolderAccess access, const std::string& context) {
  UniqueLocalMem<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(folder_sddl(access, current_user_sid()).c_str(),
                                                            SDDL_REVISION_1, descriptor.put(), nullptr)) {
    throw_last_error(context);
  }
  return descriptor;
}

// The item itself, never where a link leads; shared with everybody, so that
// looking never gets in anybody's way.
UniqueFile open_item(const Text& path, DWORD access) {
  return UniqueFile(CreateFileW(wide_ptr(path), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The attributes of the opened item together with those the path reports:
// Wine shows a Unix symbolic link as a reparse point through the path only.
DWORD attributes_of(const Text& path, HANDLE item, const std::string& context) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(item, &info)) throw_last_error(context);
  const DWORD path_attributes = GetFileAttributesW(wide_ptr(path));
  return info.dwFileAttributes | (path_attributes == INVALID_FILE_ATTRIBUTES ? 0 : path_attributes);
}

Principal principal_of(PSID sid, PSID user) {
  if (sid == nullptr || !IsValidSid(sid)) return Principal::Other;
  if (EqualSid(sid, user)) return Principal::User;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return Principal::System;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Principal::Administrators;
  if (IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) return Principal::Owner;
  return Principal::Other;
}

// One entry of a DACL. Object entries carry up to two GUIDs before their SID;
// an entry of a kind not known here counts as full access for someone else.
AccessEntry entry_of(const ACE_HEADER* header, PSID user) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
      const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
      const bool allows =
          header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
      return {principal_of(const_cast<DWORD*>(&ace->SidStart), user), allows, ace->Mask};
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
      const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
      auto sid = reinterpret_cast<const unsigned char*>(&ace->ObjectType);
      if (ace->Flags & ACE_OBJECT_TYPE_PRESENT) sid += sizeof(GUID);
      if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) sid += sizeof(GUID);
      const bool allows = header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                          header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
      return {principal_of(const_cast<unsigned char*>(sid), user), allows, ace->Mask};
    }
    default: return {Principal::Other, true, access_rights::kFullAccess};
  }
}

}  // namespace

std::wstring folder_sddl(FolderAccess access, const std::wstring& user_sid) {
  // FA: full access; OICI: inherited by files and subfolders made later;
  // 0x1200a9: read and execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + user_sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  if (access == FolderAccess::Product) sddl += L"(A;OICI;0x1200a9;;;BU)";
  return sddl;
}

std::wstring current_user_sid() {
  const ProcessUser user;
  UniqueLocalMem<wchar_t> text;
  if (!ConvertSidToStringSidW(user.sid(), text.put())) throw_last_error("writing the user's SID as text");
  return text.get();
}

void create_folder(const Text& path, FolderAccess access) {
  const std::string context = about("creating the folder", path);
  // With its descriptor from the start: there is no moment in which the
  // parent's permissions (everybody's, under a drive root) apply to it.
  UniqueLocalMem<void> descriptor;
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (access != FolderAccess::Inherited) {
    descriptor = folder_descriptor(access, context);
    security.lpSecurityDescriptor = descriptor.get();
  }
  if (CreateDirectoryW(wide_ptr(path), descriptor ? &security : nullptr)) return;
  const DWORD code = GetLastError();
  // Whatever stands there is for the caller to judge.
  if (code != ERROR_ALREADY_EXISTS) throw_win32_error(context, code);
}

void set_folder_access(const Text& path, FolderAccess access, SetSecurityInfoCall set_security) {
  const std::string context = about("setting the permissions of", path);
  if (access == FolderAccess::Inherited) throw_win32_error(context, ERROR_INVALID_PARAMETER);
  // The handle holds the very folder that is checked and changed: one that
  // is swapped for a link meanwhile is not followed.
  const UniqueFile item = open_item(path, WRITE_DAC);
  if (!item) throw_last_error(context);
  const DWORD attributes = attributes_of(path, item.get(), context);
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) throw OsError(context, ERROR_ACCESS_DENIED, "it is a reparse point");
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) throw_win32_error(context, ERROR_DIRECTORY);

  const UniqueLocalMem<void> descriptor = folder_descriptor(access, context);
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) throw_last_error(context);
  // The owner stays: it is the user, SYSTEM or the administrators, or the
  // folder is refused before it gets here.
  const DWORD error = set_security(item.get(), SE_FILE_OBJECT, kFolderDaclInformation, nullptr, nullptr, dacl, nullptr);
  if (error != ERROR_SUCCESS) throw_win32_error(context, error);
}

std::optional<AccessFacts> read_access_facts(const Text& path) {
  const std::string context = about("reading the permissions of", path);
  if (GetFileAttributesW(wide_ptr(path)) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw_win32_error(context, code);
  }
  const UniqueFile item = open_item(path, 0);
  if (!item) throw_last_error(context);

  AccessFacts facts;
  const DWORD attributes = attributes_of(path, item.get(), context);
  facts.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  PSID owner = nullptr;
  PACL dacl = nullptr;
  UniqueLocalMem<void> descriptor;
  const DWORD error =
      GetSecurityInfo(item.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, descriptor.put());
  if (error != ERROR_SUCCESS) throw_win32_error(context, error);
  const ProcessUser user;
  facts.owner = principal_of(owner, user.sid());
  facts.has_dacl = dacl != nullptr;
  if (dacl != nullptr) facts.entries = access_entries(*dacl, user.sid());
  return facts;
}

std::vector<AccessEntry> access_entries(const ACL& dacl, PSID user) {
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < dacl.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(&dacl), i, &ace)) throw_last_error("reading an access entry");
    entries.push_back(entry_of(static_cast<const ACE_HEADER*>(ace), user));
  }
  return entries;
}

}  // namespace qiro::win
