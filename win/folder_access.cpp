#include "win/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {

std::wstring private_folder_sddl(const std::wstring& user_sid) {
  // FA: full access; OICI: inherited by files and subfolders made later.
  return L"O:" + user_sid + L"D:P(A;OICI;FA;;;" + user_sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

std::wstring current_user_sid() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) throw_last_error("opening the process token");
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) throw_last_error("reading the process user");
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    throw_last_error("reading the process user");
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  UniqueLocalMem<wchar_t> text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.put())) throw_last_error("writing the user's SID as text");
  return text.get();
}

void make_folder_private(const Text& folder) {
  const std::string context = "making the download folder \"" + text_to_utf8(folder) + "\" private";
  const DWORD attributes = GetFileAttributesW(wide_ptr(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES) throw_last_error(context);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) throw_win32_error(context, ERROR_DIRECTORY);

  UniqueLocalMem<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(private_folder_sddl(current_user_sid()).c_str(),
                                                            SDDL_REVISION_1, descriptor.put(), nullptr)) {
    throw_last_error(context);
  }
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  PACL dacl = nullptr;
  BOOL dacl_present = FALSE;
  BOOL dacl_defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.get(), &owner, &owner_defaulted) ||
      !GetSecurityDescriptorDacl(descriptor.get(), &dacl_present, &dacl, &dacl_defaulted)) {
    throw_last_error(context);
  }
  // Taking ownership too: a folder that someone else made before us (and
  // so owns) would otherwise let its owner rewrite the DACL at any time.
  std::wstring path = to_wide(folder);
  const DWORD error = SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  if (error != ERROR_SUCCESS) throw_win32_error(context, error);
}

}  // namespace qiro::win
