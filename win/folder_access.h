#pragma once
#include <windows.h>
#include <aclapi.h>

#include <optional>
#include <string>
#include <vector>

#include "logic/access_facts.h"
#include "logic/text.h"

namespace qiro::win {

// What a folder's permissions are set with: the DACL, protected, so that
// nothing the parent allows flows in. Without the protection a folder under
// a drive root would keep every signed-in user's right to change it.
inline constexpr SECURITY_INFORMATION kFolderDaclInformation =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

// The security descriptor, in SDDL, that a folder of ours gets (Product or
// Private; Inherited has none): a protected DACL with full access for the
// user, SYSTEM and the administrators, and for Product read and execute for
// Users; files and folders made inside inherit it.
std::wstring folder_sddl(FolderAccess access, const std::wstring& user_sid);

// The current process user's SID in its string form (S-1-5-21-...).
std::wstring current_user_sid();

// FileSystem::create_folder, set_folder_access and access_facts through the
// Win32 API; errors are OsError naming the folder.
void create_folder(const Text& path, FolderAccess access);
std::optional<AccessFacts> read_access_facts(const Text& path);

// SetSecurityInfo's shape: set_folder_access takes the call as a parameter
// so that a test can see the flags and the DACL it hands to the system
// (Wine keeps no folder ACL to read back).
using SetSecurityInfoCall = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
void set_folder_access(const Text& path, FolderAccess access, SetSecurityInfoCall set_security = &SetSecurityInfo);

// Every entry of `dacl`, from the first, as the folder decisions see it;
// `user` is the process user's SID.
std::vector<AccessEntry> access_entries(const ACL& dacl, PSID user);

}  // namespace qiro::win
