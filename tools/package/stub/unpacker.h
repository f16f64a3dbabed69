#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/entry_plan.h"
#include "self_file.h"

namespace qiro::package {

// The folder in which `program_path` (a full Win32 path) unpacks:
// "qiro_plakor" beside the program, in the \\?\ form so that deep product
// trees are not cut off at MAX_PATH.
std::wstring unpack_folder_for(const std::wstring& program_path);

// Writes every planned file, in order, with its data read from the package
// starting at `data_offset`, creating the folders it needs. Each file is
// checked for its full length after writing. When anything fails, the files
// and folders this call made are removed again before PackageError
// (kSystemError) is thrown, so the update script finds nothing half-done.
// A file that `set_aside` names is not written (its data is skipped), and a
// leftover of it from an earlier run is deleted from the unpack folder, so
// that nothing copies an old one on.
void unpack_files(const SelfFile& package, std::uint64_t data_offset, const std::vector<PlannedFile>& files,
                  const std::wstring& unpack_folder, const PlannedFile* set_aside = nullptr);

}  // namespace qiro::package
