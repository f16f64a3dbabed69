/*
 * Replaces a folder's DACL with one built from an SDDL string, and throws std::runtime_error if
 * building or applying it fails.
 */
#include "tests/support/windows/open_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>
#include <string>

#include "win/folder_access.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::test {

void let_everybody_change(const Text& folder) {
  // Both entries carry OICI, so files and folders created inside inherit them.
  const std::wstring sddl = L"D:(A;OICI;FA;;;" + win::current_user_sid() + L")(A;OICI;0x1301bf;;;WD)";
  // The DACL pointer obtained below points into this descriptor, which must therefore outlive the
  // call that applies it.
  win::UniqueLocalMem<void> descriptor;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr) ||
      !GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
    throw std::runtime_error("building an open DACL failed");
  }
  std::wstring path = win::to_wide(folder);
  if (SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("opening the folder to everybody failed");
  }
}

}  // namespace qiro::test
