/*
 * Writes the planned files from consecutive byte ranges of the package into the unpack folder, and
 * takes back what it made when it cannot finish. unpack_files walks the plan with a running
 * offset, prepares parent folders through ensure_folder and copies data through write_file; both
 * report what they make to one MadeSoFar. An exception on the way destroys that record, which then
 * deletes everything in it; only keep, after the last file, prevents this. The plan's order and
 * sizes must match the layout of the data, since nothing else says where a file begins.
 */
#include "unpacker.h"

#include <algorithm>
#include <set>

#include "package/package_error.h"
#include "win_text.h"

namespace qiro::package {
namespace {

[[noreturn]] void system_error(const std::string& what) {
  throw PackageError(FailureKind::kSystemError, describe_last_error(what));
}

std::string shown_path(const std::wstring& path) { return wide_to_utf8(without_long_path_prefix(path)); }

// What this run has made so far, to be taken back if it cannot finish.
class MadeSoFar {
 public:
  MadeSoFar() = default;
  MadeSoFar(const MadeSoFar&) = delete;
  MadeSoFar& operator=(const MadeSoFar&) = delete;
  // Also runs while a PackageError unwinds. write_file's handle is closed by then, so its
  // exclusive open does not block the delete, and the error text is already built, so the calls in
  // undo cannot change it.
  ~MadeSoFar() {
    if (!kept_) undo();
  }

  void folder(const std::wstring& path) { folders_.push_back(path); }
  void file(const std::wstring& path) { files_.push_back(path); }
  void keep() { kept_ = true; }

 private:
  void undo() noexcept {
    // Files go first because RemoveDirectoryW removes only empty folders. Failures are ignored: a
    // folder that holds something else simply stays.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileW(it->c_str());
    // Newest first, so that children go before their parents.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
  }

  std::vector<std::wstring> folders_;
  std::vector<std::wstring> files_;
  bool kept_ = false;
};

void ensure_folder(const std::wstring& path, MadeSoFar& made) {
  if (CreateDirectoryW(path.c_str(), nullptr)) {
    // Only a folder created here is recorded; one that already existed is never removed by undo.
    made.folder(path);
    return;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) system_error("creating the folder " + shown_path(path));
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the attributes decide.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    system_error("creating the folder " + shown_path(path) + " (a file of that name is in the way)");
  }
}

void write_file(const SelfFile& package, std::uint64_t offset, std::uint64_t size, const std::wstring& path,
                std::vector<std::uint8_t>& buffer, MadeSoFar& made) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) system_error("creating " + shown_path(path));
  // Recorded before the first byte is written, so that a partly written file is removed too.
  // CREATE_ALWAYS also empties an existing file, which is recorded in the same way.
  made.file(path);
  std::uint64_t left = size;
  while (left > 0) {
    // With the 1 MiB buffer, a file of 2.5 MiB is copied as 1, 1 and 0.5 MiB. A size of 0 skips
    // the loop and leaves an empty file.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    package.read_exact(offset, std::span(buffer.data(), chunk));
    std::size_t written_total = 0;
    while (written_total < chunk) {
      DWORD written = 0;
      if (!WriteFile(file.get(), buffer.data() + written_total, static_cast<DWORD>(chunk - written_total), &written,
                     nullptr))
        system_error("writing " + shown_path(path));
      // A write that succeeds with zero bytes would repeat forever and leaves no error code of its
      // own, so one is set for the message.
      if (written == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        system_error("writing " + shown_path(path));
      }
      written_total += written;
    }
    offset += chunk;
    left -= chunk;
  }
  LARGE_INTEGER written_size{};
  if (!GetFileSizeEx(file.get(), &written_size)) system_error("checking " + shown_path(path));
  if (static_cast<std::uint64_t>(written_size.QuadPart) != size) {
    SetLastError(ERROR_WRITE_FAULT);
    system_error("checking " + shown_path(path) + " (" + std::to_string(written_size.QuadPart) + " of " +
                 std::to_string(size) + " bytes on disk)");
  }
  // Closing may be where a network drive or full disk first reports.
  if (!CloseHandle(file.release())) system_error("closing " + shown_path(path));
}

std::wstring path_in(const std::wstring& folder, const PlannedFile& file) {
  std::wstring path = folder;
  for (const auto& component : file.path.components) {
    path += L'\\';
    path += to_wide(component);
  }
  return path;
}

void remove_leftover(const std::wstring& unpack_folder, const PlannedFile& file) {
  const std::wstring path = path_in(unpack_folder, file);
  if (DeleteFileW(path.c_str())) return;
  const DWORD error = GetLastError();
  // No file, or no folder to hold it, both mean there is no leftover.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  system_error("deleting the leftover " + shown_path(path));
}

}  // namespace

std::wstring unpack_folder_for(const std::wstring& program_path) {
  const std::size_t slash = program_path.find_last_of(L'\\');
  std::wstring folder =
      (slash == std::wstring::npos ? std::wstring() : program_path.substr(0, slash + 1)) + L"qiro_plakor";
  // This test comes first because such a path also starts with two backslashes. Otherwise
  // C:\a\x.exe gives \\?\C:\a\qiro_plakor, and \\srv\share\x.exe gives
  // \\?\UNC\srv\share\qiro_plakor.
  if (folder.starts_with(L"\\\\?\\")) return folder;
  if (folder.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + folder.substr(2);
  return L"\\\\?\\" + folder;
}

void unpack_files(const SelfFile& package, std::uint64_t data_offset, const std::vector<PlannedFile>& files,
                  const std::wstring& unpack_folder, const PlannedFile* set_aside) {
  MadeSoFar made;
  ensure_folder(unpack_folder, made);
  // Many files share a few folders; each folder is made or checked once.
  std::set<std::wstring> ready_folders;
  std::vector<std::uint8_t> buffer(1u << 20);
  std::uint64_t offset = data_offset;
  for (const auto& file : files) {
    // Compared by address: `set_aside` must point into `files`, as a copy of the entry would match
    // nothing and the file would be written. Null matches none.
    if (&file == set_aside) {
      remove_leftover(unpack_folder, file);
      offset += file.data_size;
      continue;
    }
    std::wstring path = unpack_folder;
    const auto& components = file.path.components;
    // CreateDirectoryW makes one level at a time, so parents come first: for a\b\c.txt this
    // prepares a, then a\b, and leaves the last component as the file name.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
      path += L'\\';
      path += to_wide(components[i]);
      if (ready_folders.insert(path).second) ensure_folder(path, made);
    }
    path += L'\\';
    path += to_wide(components.back());
    write_file(package, offset, file.data_size, path, buffer, made);
    offset += file.data_size;
  }
  made.keep();
}

}  // namespace qiro::package
