#include "manifest_install.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "package/package_error.h"
#include "package/package_format.h"
#include "win_handle.h"
#include "win_text.h"

namespace qiro::package {
namespace {

constexpr wchar_t kDownloadFolderName[] = L"_download";
constexpr wchar_t kNewSuffix[] = L".new";
// A manifest is a few lines; the downloader refuses one above 4 KiB.
constexpr std::uint64_t kMaxManifestBytes = 1u << 20;

[[noreturn]] void system_error(const std::string& what) {
  throw PackageError(FailureKind::kSystemError, describe_last_error(what));
}

std::string shown_path(const std::wstring& path) { return wide_to_utf8(without_long_path_prefix(path)); }

// The entry name is ASCII: widened character by character.
template <typename String>
String manifest_name() {
  const std::string_view name = kReleaseEntryName;
  return String(name.begin(), name.end());
}

// All bytes written and flushed: on disk in full before the rename makes
// them count.
bool written_whole(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  DWORD written = 0;
  if (!bytes.empty() && !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    return false;
  if (written != bytes.size()) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return FlushFileBuffers(file) != FALSE;
}

}  // namespace

std::optional<std::wstring> installed_manifest_folder(const std::wstring& program_path) {
  const std::size_t file_at = program_path.find_last_of(L'\\');
  if (file_at == std::wstring::npos || file_at == 0) return std::nullopt;
  const std::size_t folder_at = program_path.find_last_of(L'\\', file_at - 1);
  if (folder_at == std::wstring::npos) return std::nullopt;
  const std::wstring folder = program_path.substr(folder_at + 1, file_at - folder_at - 1);
  const std::wstring expected = kDownloadFolderName;
  if (fold_entry_name(std::u16string(folder.begin(), folder.end())) !=
      fold_entry_name(std::u16string(expected.begin(), expected.end())))
    return std::nullopt;
  return program_path.substr(0, folder_at);
}

bool is_release_manifest(const PlannedFile& file) {
  return file.path.components.size() == 1 && file.path.components.front() == manifest_name<std::u16string>();
}

void install_release_manifest(const SelfFile& package, std::uint64_t offset, std::uint64_t size,
                              const std::wstring& product_folder) {
  const std::wstring installed = product_folder + L"\\" + manifest_name<std::wstring>();
  const std::wstring fresh = installed + kNewSuffix;
  if (size > kMaxManifestBytes) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    system_error("installing " + shown_path(installed));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  package.read_exact(offset, bytes);
  DWORD error = ERROR_SUCCESS;
  {
    UniqueFile file(
        CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) system_error("creating " + shown_path(fresh));
    if (!written_whole(file.get(), bytes) || !CloseHandle(file.release())) error = GetLastError();
  }  // closed here on every path
  if (error != ERROR_SUCCESS) {
    // Only a full disk or a failing device gets here, which no test brings
    // about; a part of a manifest must not stay beside the installed one.
    DeleteFileW(fresh.c_str());
    SetLastError(error);
    system_error("writing " + shown_path(fresh));
  }
  // The rename replaces the old manifest in one step: whoever reads the
  // folder finds the old one or the new one, never a part.
  if (!MoveFileExW(fresh.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = GetLastError();
    DeleteFileW(fresh.c_str());
    SetLastError(move_error);
    system_error("putting " + shown_path(installed) + " in place");
  }
}

}  // namespace qiro::package
