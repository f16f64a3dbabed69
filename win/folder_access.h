#pragma once
#include <windows.h>

#include <optional>
#include <string>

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
void set_folder_access(const Text& path, FolderAccess access);
std::optional<AccessFacts> read_access_facts(const Text& path);

}  // namespace qiro::win
