#pragma once
#include <string>

#include "logic/text.h"

namespace qiro::win {

// The security descriptor, in SDDL, that a private download folder gets:
// owned by the user, with a protected DACL (nothing inherited from the
// parent, whose ACL under a drive root lets every signed-in user write) that
// gives full access to the user, SYSTEM and the administrators and nothing to
// anyone else; files and folders made inside inherit it.
std::wstring private_folder_sddl(const std::wstring& user_sid);

// The current process user's SID in its string form (S-1-5-21-...).
std::wstring current_user_sid();

// Gives an existing folder the descriptor above. Throws OsError when the
// folder is missing or its owner or DACL cannot be set.
void make_folder_private(const Text& folder);

}  // namespace qiro::win
