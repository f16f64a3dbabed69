#include "win/win_file_system.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <limits>

#include "win/file_hold.h"
#include "win/folder_access.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

// WriteFile and ReadFile take 32-bit counts; larger requests go in pieces.
constexpr std::size_t kMaxChunk = 1u << 30;

// Contexts name the path in UTF-8, quoted. (Built by appending: GCC 12
// warns falsely about `"literal" + std::string`.)
std::string with_path(const char* before, const Text& path, const char* after = "") {
  std::string context(before);
  context += '"';
  context += text_to_utf8(path);
  context += '"';
  context += after;
  return context;
}

void write_all(HANDLE file, const char* data, std::size_t size, const char* context) {
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min(size, kMaxChunk));
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr)) throw_last_error(context);
    // A synchronous write that reports success writes everything; guard
    // against a zero count anyway so we never spin.
    if (written == 0) throw_win32_error(context, ERROR_WRITE_FAULT);
    data += written;
    size -= written;
  }
}

std::int64_t file_position(HANDLE file, const char* context) {
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) throw_last_error(context);
  return position.QuadPart;
}

void move_to(HANDLE file, std::int64_t offset, const char* context) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) throw_last_error(context);
}

class WinPackageFile final : public PackageFile {
 public:
  explicit WinPackageFile(UniqueFile file) noexcept : file_(std::move(file)) {}

  void restart() override {
    static constexpr char kContext[] = "emptying the package file";
    HANDLE file = open_handle(kContext);
    move_to(file, 0, kContext);
    if (!SetEndOfFile(file)) throw_last_error(kContext);
  }

  void set_size(std::uint64_t bytes) override {
    static constexpr char kContext[] = "setting the size of the package file";
    HANDLE file = open_handle(kContext);
    // File offsets are signed 64-bit on Windows.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw_win32_error(kContext, ERROR_FILE_TOO_LARGE);
    }
    const std::int64_t write_position = file_position(file, kContext);
    move_to(file, static_cast<std::int64_t>(bytes), kContext);
    if (!SetEndOfFile(file)) {
      const DWORD code = GetLastError();
      // Leave the write position where the caller had it, even on failure.
      LARGE_INTEGER back{};
      back.QuadPart = write_position;
      SetFilePointerEx(file, back, nullptr, FILE_BEGIN);
      throw_win32_error(kContext, code);
    }
    move_to(file, write_position, kContext);
  }

  void write(const char* data, std::size_t size) override {
    static constexpr char kContext[] = "writing the package file";
    write_all(open_handle(kContext), data, size, kContext);
  }

  void keep(std::uint64_t bytes) override {
    static constexpr char kContext[] = "keeping the start of the package file";
    HANDLE file = open_handle(kContext);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) throw_last_error(kContext);
    // Bytes that are not in the file cannot be continued after.
    if (static_cast<std::uint64_t>(size.QuadPart) < bytes) throw_win32_error(kContext, ERROR_HANDLE_EOF);
    move_to(file, static_cast<std::int64_t>(bytes), kContext);
    if (!SetEndOfFile(file)) throw_last_error(kContext);
  }

  void close() override { file_.reset(); }

 private:
  HANDLE open_handle(const char* context) const {
    if (!file_) throw_win32_error(context, ERROR_INVALID_HANDLE);
    return file_.get();
  }

  UniqueFile file_;
};

class WinFileReader final : public ByteReader {
 public:
  WinFileReader(UniqueFile file, std::string context) noexcept : file_(std::move(file)), context_(std::move(context)) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    const DWORD piece = static_cast<DWORD>(std::min(capacity, kMaxChunk));
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer, piece, &got, nullptr)) throw_last_error(context_);
    return got;
  }

 private:
  UniqueFile file_;
  std::string context_;
};

}  // namespace

void WinFileSystem::create_folder_tree(const Text& path) noexcept {
  // Creates every missing parent; the result (including "already exists")
  // is deliberately not looked at.
  SHCreateDirectoryExW(nullptr, wide_ptr(path), nullptr);
}

void WinFileSystem::create_folder(const Text& path, FolderAccess access) { win::create_folder(path, access); }

std::optional<AccessFacts> WinFileSystem::access_facts(const Text& path) { return read_access_facts(path); }

void WinFileSystem::set_folder_access(const Text& path, FolderAccess access) { win::set_folder_access(path, access); }

void WinFileSystem::empty_folder(const Text& path) {
  WIN32_FIND_DATAW found{};
  UniqueFind search(FindFirstFileW(wide_ptr(path + u"\\*"), &found));
  if (!search) throw_last_error(with_path("emptying the folder ", path));
  do {
    const Text name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name == u"." || name == u"..") continue;
    const Text item = path + u"\\" + name;
    const DWORD attributes = found.dwFileAttributes;
    // del /F would delete a read-only file too; so do we.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide_ptr(item), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A junction or a link is removed itself: what it leads to is somebody
    // else's and is never touched.
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) empty_folder(item);
    if (!(folder ? RemoveDirectoryW(wide_ptr(item)) : DeleteFileW(wide_ptr(item)))) {
      throw_last_error(with_path("deleting ", item, " to empty its folder"));
    }
  } while (FindNextFileW(search.get(), &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) throw_last_error(with_path("emptying the folder ", path));
}

bool WinFileSystem::delete_file(const Text& path) noexcept { return DeleteFileW(wide_ptr(path)) != FALSE; }

void WinFileSystem::delete_if_present(const Text& path) {
  if (DeleteFileW(wide_ptr(path))) return;
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
  throw_file_error(with_path("deleting ", path), code, {&path});
}

std::optional<FileIdentity> WinFileSystem::file_identity(const Text& path) noexcept {
  // No access asked and every sharing granted: the look disturbs no other
  // handle. Backup semantics let a folder be opened as well.
  UniqueFile file(CreateFileW(wide_ptr(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  const auto joined = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return FileIdentity{
      .volume_serial = info.dwVolumeSerialNumber,
      .file_id = joined(info.nFileIndexHigh, info.nFileIndexLow),
      .size = joined(info.nFileSizeHigh, info.nFileSizeLow),
      .last_write_time = joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

void WinFileSystem::replace_file(const Text& from, const Text& to) {
  // On one volume a rename: the checked file arrives whole or not at all.
  if (!MoveFileExW(wide_ptr(from), wide_ptr(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    throw_file_error(with_path("moving ", from, " into place"), code, {&from, &to});
  }
}

std::unique_ptr<PackageFile> WinFileSystem::create_package_file(const Text& path) {
  UniqueFile file(CreateFileW(wide_ptr(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    throw_win32_error(with_path("creating the package file ", path), code);
  }
  return std::make_unique<WinPackageFile>(std::move(file));
}

FileSystem::ContinuedFile WinFileSystem::open_package_file_to_continue(const Text& path) {
  // OPEN_EXISTING: a partial file that vanished meanwhile is not made anew
  // and empty, which its record would then describe wrongly.
  UniqueFile file(CreateFileW(wide_ptr(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    throw_win32_error(with_path("opening the partial package file ", path, " to continue it"), code);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) throw_last_error(with_path("reading the size of ", path));
  return {std::make_unique<WinPackageFile>(std::move(file)), static_cast<std::uint64_t>(size.QuadPart)};
}

void WinFileSystem::write_file(const Text& path, const std::string& bytes) {
  UniqueFile file(
      CreateFileW(wide_ptr(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    throw_file_error(with_path("writing the file ", path), code, {&path});
  }
  const std::string context = with_path("writing the file ", path);
  write_all(file.get(), bytes.data(), bytes.size(), context.c_str());
  // Closing flushes; a failure there means the bytes may not be on disk.
  if (!CloseHandle(file.release())) throw_last_error(context);
}

std::unique_ptr<ByteReader> WinFileSystem::open_for_reading(const Text& path) {
  UniqueFile file(CreateFileW(wide_ptr(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    throw_file_error(with_path("opening ", path, " for reading"), code, {&path});
  }
  return std::make_unique<WinFileReader>(std::move(file), with_path("reading ", path));
}

}  // namespace qiro::win
