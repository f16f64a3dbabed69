#include "win/file_hold.h"

#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

bool deletion_pending(const Text& path) noexcept {
  // Windows refuses every open of a file whose deletion is pending, even
  // one that asks for no access at all, which a plain lack of rights lets
  // through. Where a handle can be had, the file says so itself.
  UniqueFile file(CreateFileW(wide_ptr(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return GetLastError() == ERROR_ACCESS_DENIED;
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

}  // namespace

FileHold file_hold_of(DWORD code, std::initializer_list<const Text*> paths) noexcept {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return FileHold::HeldByAnother;
  // Only an access denied can hide a pending deletion. Wine 8 lets such a
  // file be opened and reports no pending deletion (the file system tests
  // met its sharing violation instead), so no test under Wine reaches the
  // branch below; Windows refuses the open as deletion_pending expects.
  if (code != ERROR_ACCESS_DENIED) return FileHold::None;
  // Looked at without disturbing the error the caller reports.
  const DWORD saved = GetLastError();
  FileHold hold = FileHold::None;
  for (const Text* path : paths) {
    if (deletion_pending(*path)) hold = FileHold::HeldByAnother;
  }
  SetLastError(saved);
  return hold;
}

void throw_file_error(std::string context, DWORD code, std::initializer_list<const Text*> paths) {
  const FileHold hold = file_hold_of(code, paths);
  throw OsError(std::move(context), static_cast<std::int64_t>(code), system_message(code), hold);
}

}  // namespace qiro::win
