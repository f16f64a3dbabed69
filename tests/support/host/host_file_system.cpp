#include "tests/support/host/host_file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "http/posix_handles.h"
#include "logic/os_error.h"

namespace qiro::testing {

// Shared ownership lets a writer or a hold outlive the file system and still release its path.
// Keys are native paths, so C:\a\..\b and c:\b count as one file.
struct HostFileSystem::OpenPaths {
  bool try_acquire(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    // Looking and claiming happen in one insert under the lock, so of two writers racing for a
    // path only one gets true.
    return paths.insert(path).second;
  }
  void release(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    paths.erase(path);
  }
  bool is_open(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    return paths.count(path) != 0;
  }
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

namespace {

[[noreturn]] void fail(const std::string& context, std::int64_t code, const std::string& message) {
  // An open path is another handle's, held for as long as it stays open.
  throw OsError(context, code, message,
                code == HostFileSystem::kSharingViolation ? FileHold::HeldByAnother : FileHold::None);
}

// Maps the common errors to Windows codes and passes other errno values on unchanged. The error
// comes in as an argument because later calls may overwrite errno.
[[noreturn]] void fail_errno(const std::string& context, int error) {
  const std::int64_t code = error == ENOENT                                        ? HostFileSystem::kPathNotFound
                            : error == EACCES || error == EISDIR || error == EPERM ? HostFileSystem::kAccessDenied
                                                                                   : error;
  fail(context, code, std::strerror(error));
}

std::filesystem::path utf8_path(std::string_view utf8) {
  // Going through u8string tells the path that the bytes are UTF-8, whatever the locale.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Characters other than capitals are cut to one byte, so native_path makes sure of an ASCII letter
// before it calls this.
char lower_ascii(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c); }
bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Opens a file to write as one of the open paths, which it stays until the
// file is closed.
// `creation`: O_CREAT | O_TRUNC for a new file, 0 for one that must exist.
http::UniqueFd open_to_write(HostFileSystem::OpenPaths& open_paths, const std::filesystem::path& native, int access,
                             const std::string& context, int creation = O_CREAT | O_TRUNC) {
  if (!open_paths.try_acquire(native)) fail(context, HostFileSystem::kSharingViolation, "in use");
  http::UniqueFd fd(::open(native.c_str(), access | creation | O_CLOEXEC, 0644));
  if (!fd) {
    const int error = errno;
    open_paths.release(native);
    fail_errno(context, error);
  }
  return fd;
}

class HostPackageFile final : public PackageFile {
 public:
  HostPackageFile(http::UniqueFd fd, std::shared_ptr<HostFileSystem::OpenPaths> open_paths, std::filesystem::path path)
      : fd_(std::move(fd)), open_paths_(std::move(open_paths)), path_(std::move(path)) {}
  ~HostPackageFile() override { close(); }

  void restart() override {
    check_open();
    if (::ftruncate(fd_.get(), 0) != 0) fail_errno("emptying the package file", errno);
    if (::lseek(fd_.get(), 0, SEEK_SET) < 0) fail_errno("rewinding the package file", errno);
  }
  void set_size(std::uint64_t bytes) override {
    check_open();
    if (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) fail_errno("sizing the package file", errno);
  }
  void write(const char* data, std::size_t size) override {
    check_open();
    while (size > 0) {
      const ssize_t written = ::write(fd_.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        fail_errno("writing the package file", errno);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  void keep(std::uint64_t bytes) override {
    check_open();
    struct stat facts {};
    if (::fstat(fd_.get(), &facts) != 0) fail_errno("keeping the start of the package file", errno);
    // Windows' ERROR_HANDLE_EOF, as the Windows file gives for bytes it does not hold.
    if (static_cast<std::uint64_t>(facts.st_size) < bytes)
      fail("keeping the start of the package file", 38, "reached the end of the file");
    if (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0)
      fail_errno("keeping the start of the package file", errno);
    if (::lseek(fd_.get(), static_cast<off_t>(bytes), SEEK_SET) < 0)
      fail_errno("keeping the start of the package file", errno);
  }
  void close() override {
    if (!fd_) return;
    fd_.reset();
    open_paths_->release(path_);
  }

 private:
  void check_open() const {
    if (!fd_) fail("using the package file", 6, "the file is closed");  // ERROR_INVALID_HANDLE
  }
  http::UniqueFd fd_;
  std::shared_ptr<HostFileSystem::OpenPaths> open_paths_;
  std::filesystem::path path_;
};

// Readers make no claim on the path, so several can read one file at once.
class HostByteReader final : public ByteReader {
 public:
  explicit HostByteReader(http::UniqueFd fd) : fd_(std::move(fd)) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, capacity);
      // Zero is passed on and means the end of the file; a result may be shorter than the
      // capacity.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) fail_errno("reading a file", errno);
    }
  }

 private:
  http::UniqueFd fd_;
};

}  // namespace

HostFileSystem::HostFileSystem() : open_paths_(std::make_shared<OpenPaths>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qiro-hostfs-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so the root is taken from it only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail_errno("creating the fake file system's root", errno);
  root_ = pattern;
  owns_root_ = true;
  mount('c');
}

// Accepts a folder that already exists and keeps its contents, so a test can work on a tree
// prepared earlier.
HostFileSystem::HostFileSystem(std::filesystem::path root)
    : root_(std::move(root)), open_paths_(std::make_shared<OpenPaths>()) {
  std::filesystem::create_directories(root_);
  mount('c');
}

HostFileSystem::~HostFileSystem() {
  if (owns_root_) {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

void HostFileSystem::mount(char drive_letter) {
  const char drive = lower_ascii(static_cast<char16_t>(drive_letter));
  // The folder exists before the drive is listed, so a path resolved from another thread never
  // leads to a drive without one.
  std::filesystem::create_directories(root_ / std::string(1, drive));
  std::lock_guard lock(mutex_);
  mounted_.insert(drive);
}

// Only makes the drive unreachable; its files stay and are back after the next mount.
void HostFileSystem::unmount(char drive_letter) {
  std::lock_guard lock(mutex_);
  mounted_.erase(lower_ascii(static_cast<char16_t>(drive_letter)));
}

// Stored unchecked. native_path puts it in front of relative paths and reports there if it has no
// drive.
void HostFileSystem::set_current_folder(const Text& windows_folder) {
  std::lock_guard lock(mutex_);
  current_folder_ = windows_folder;
}

void HostFileSystem::refuse_creating(const Text& path) {
  // Resolved before locking, because native_path takes mutex_ itself.
  const auto native = native_path(path);
  std::lock_guard lock(mutex_);
  refused_.insert(native);
}

// Makes a path count as in use until the returned object is destroyed. Nothing is opened, so the
// file need not exist.
std::unique_ptr<HostFileSystem::Hold> HostFileSystem::hold(const Text& path) {
  const auto native = native_path(path);
  if (!open_paths_->try_acquire(native)) fail("holding " + text_to_utf8(path), kSharingViolation, "in use");
  return std::make_unique<Hold>(open_paths_, native);
}

HostFileSystem::Hold::Hold(std::shared_ptr<OpenPaths> open_paths, std::filesystem::path path)
    : open_paths_(std::move(open_paths)), path_(std::move(path)) {}
HostFileSystem::Hold::~Hold() { open_paths_->release(path_); }

// Works on the text alone, so the target need not exist. With the current folder C:\work\sub,
// ..\a.txt becomes C:\work\sub\..\a.txt, the parts shrink to work and a.txt, and the result is
// c/work/a.txt below the root.
std::filesystem::path HostFileSystem::native_path(const Text& windows_path) const {
  Text current;
  {
    std::lock_guard lock(mutex_);
    current = current_folder_;
  }
  Text path = windows_path;
  // Tested before the single leading backslash below, which would otherwise turn a network path
  // into one on the current drive.
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    fail("finding " + text_to_utf8(windows_path), kPathNotFound, "network paths are not modelled");
  }
  const bool has_drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == u':';
  if (!has_drive) {
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) {
      // A leading separator keeps only the drive of the current folder: \x under C:\work becomes
      // C:\x.
      path = current.substr(0, 2) + path;
    } else {
      path = current + u"\\" + path;
    }
    if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != u':') {
      fail("finding " + text_to_utf8(windows_path), kPathNotFound, "the current folder has no drive");
    }
  }
  const char drive = lower_ascii(path[0]);
  {
    std::lock_guard lock(mutex_);
    if (mounted_.count(drive) == 0) {
      fail("finding " + text_to_utf8(windows_path), kPathNotFound, "no such drive");
    }
  }
  // Windows resolves "." and ".." itself and never climbs above the drive.
  std::vector<Text> parts;
  Text part;
  // Ends one component. Doubled separators give an empty part, which is dropped like a single dot,
  // and a double dot with nothing left to remove is ignored: C:\..\..\a gives just a.
  const auto flush = [&] {
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (path[i] == u'\\' || path[i] == u'/') {
      flush();
    } else {
      part.push_back(path[i]);
    }
  }
  // The last component has no separator behind it to end it.
  flush();
  std::filesystem::path native = root_ / std::string(1, drive);
  // Parts hold no separators, so appending one cannot replace the path with an absolute one.
  for (const Text& p : parts) native /= utf8_path(text_to_utf8(p));
  return native;
}

// Tells two refusals apart: a path named to refuse_creating gives access denied, one in use a
// sharing violation. Callers run it before they touch the file.
void HostFileSystem::check_not_refused(const Text& path, const std::filesystem::path& native) const {
  {
    std::lock_guard lock(mutex_);
    if (refused_.count(native) != 0) fail("creating " + text_to_utf8(path), kAccessDenied, "access is denied");
  }
  if (open_paths_->is_open(native)) fail("creating " + text_to_utf8(path), kSharingViolation, "in use");
}

// Reports nothing, not even an unknown drive, which native_path would throw for; a caller notices
// only when it uses the folder.
void HostFileSystem::create_folder_tree(const Text& path) noexcept {
  try {
    std::error_code ignored;
    std::filesystem::create_directories(native_path(path), ignored);
  } catch (...) {
  }
}

namespace {

mode_t mode_for(FolderAccess access) {
  switch (access) {
    case FolderAccess::Inherited: return 0777;  // less the umask, as a parent would pass on
    case FolderAccess::Product: return 0755;
    case FolderAccess::Private: return 0700;
  }
  // Reached only by a value outside the enumeration, which gets the strictest mode.
  return 0700;
}

// What the mode bits of one class of accounts let it do.
std::uint32_t rights_of(mode_t bits_rwx) {
  // Write is tested first: 7 and 6 give modify, 5 gives read and execute, and 1 alone gives
  // nothing.
  if (bits_rwx & 2) return access_rights::kModify;
  if (bits_rwx & 4) return access_rights::kReadAndExecute;
  return 0;
}

}  // namespace

void HostFileSystem::create_folder(const Text& path, FolderAccess access) {
  const auto native = native_path(path);
  // Something already there counts as success and keeps its mode. Missing parents are not created
  // and end in kPathNotFound.
  if (::mkdir(native.c_str(), mode_for(access)) == 0 || errno == EEXIST) return;
  fail_errno("creating the folder " + text_to_utf8(path), errno);
}

std::optional<AccessFacts> HostFileSystem::access_facts(const Text& path) {
  const auto native = native_path(path);
  struct stat link {};
  // lstat describes a link itself, so links can be reported and their own owner and mode used. The
  // target decides only whether this is a folder.
  if (::lstat(native.c_str(), &link) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail_errno("reading the permissions of " + text_to_utf8(path), errno);
  }
  struct stat target = link;
  if (S_ISLNK(link.st_mode) && ::stat(native.c_str(), &target) != 0) target = link;  // a dangling link
  AccessFacts facts;
  facts.reparse_point = S_ISLNK(link.st_mode);
  facts.is_folder = S_ISDIR(target.st_mode);
  // The running account is compared first, so under root its files count as User, not System.
  facts.owner = link.st_uid == ::geteuid() ? Principal::User : link.st_uid == 0 ? Principal::System : Principal::Other;
  facts.entries.push_back({facts.owner, true, access_rights::kFullAccess});
  // Group and other accounts are both listed as Other. Mode 0750 adds read and execute for the
  // group and no entry for the rest.
  for (const mode_t bits : {(link.st_mode >> 3) & 7, link.st_mode & 7}) {
    if (const std::uint32_t rights = rights_of(bits)) facts.entries.push_back({Principal::Other, true, rights});
  }
  return facts;
}

void HostFileSystem::set_folder_access(const Text& path, FolderAccess access) {
  const auto native = native_path(path);
  const std::string context = "setting the permissions of " + text_to_utf8(path);
  struct stat link {};
  if (::lstat(native.c_str(), &link) != 0) fail_errno(context, errno);
  if (S_ISLNK(link.st_mode)) fail(context, kAccessDenied, "a link is never followed");
  if (!S_ISDIR(link.st_mode)) fail(context, 267, "not a folder");  // ERROR_DIRECTORY
  // chmod follows links, hence the check above. Unlike mkdir it ignores the umask, so Inherited
  // gives the full 0777 here.
  if (::chmod(native.c_str(), mode_for(access)) != 0) fail_errno(context, errno);
}

// Stops at the first entry that fails; those removed before it stay removed.
void HostFileSystem::empty_folder(const Text& path) {
  const auto native = native_path(path);
  const std::string context = "emptying " + text_to_utf8(path);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(native, error)) {
    // An open file cannot be deleted on Windows.
    if (open_paths_->is_open(entry.path())) fail(context, kSharingViolation, "in use");
    // remove_all removes a link itself, never what it leads to.
    std::filesystem::remove_all(entry.path(), error);
    if (error) fail(context, error.value(), error.message());
  }
  // If the folder cannot be opened, the loop has no entries to visit, and the error is still here
  // to report.
  if (error) fail(context, error.value(), error.message());
}

// False covers a missing file, a folder, a file in use and a path that cannot be resolved.
bool HostFileSystem::delete_file(const Text& path) noexcept {
  try {
    const auto native = native_path(path);
    if (open_paths_->is_open(native)) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(native, error)) return false;
    return std::filesystem::remove(native, error);
  } catch (...) {
    return false;
  }
}

void HostFileSystem::delete_if_present(const Text& path) {
  const auto native = native_path(path);
  const std::string context = "deleting " + text_to_utf8(path);
  if (open_paths_->is_open(native)) fail(context, kSharingViolation, "in use");
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail_errno(context, errno);
  }
  if (S_ISDIR(info.st_mode)) fail(context, kAccessDenied, "is a folder");
  if (::unlink(native.c_str()) != 0) fail_errno(context, errno);
}

std::optional<FileIdentity> HostFileSystem::file_identity(const Text& path) noexcept {
  try {
    struct stat info {};
    if (::stat(native_path(path).c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{.volume_serial = static_cast<std::uint64_t>(info.st_dev),
                        .file_id = static_cast<std::uint64_t>(info.st_ino),
                        .size = static_cast<std::uint64_t>(info.st_size),
                        .last_write_time = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                                           static_cast<std::uint64_t>(info.st_mtim.tv_nsec)};
  } catch (...) {
    return std::nullopt;
  }
}

void HostFileSystem::replace_file(const Text& from, const Text& to) {
  const auto native_from = native_path(from);
  const auto native_to = native_path(to);
  const std::string context = "moving " + text_to_utf8(from) + " to " + text_to_utf8(to);
  if (open_paths_->is_open(native_from) || open_paths_->is_open(native_to)) fail(context, kSharingViolation, "in use");
  check_not_refused(to, native_to);
  // rename replaces an existing target in one step, so a reader opening it gets either the old
  // file or the new one.
  if (::rename(native_from.c_str(), native_to.c_str()) != 0) fail_errno(context, errno);
}

std::unique_ptr<PackageFile> HostFileSystem::create_package_file(const Text& path) {
  const auto native = native_path(path);
  check_not_refused(path, native);
  http::UniqueFd fd = open_to_write(*open_paths_, native, O_RDWR, "creating " + text_to_utf8(path));
  // The file object takes over the descriptor and the claim made by open_to_write; the path stays
  // in use until it is closed.
  return std::make_unique<HostPackageFile>(std::move(fd), open_paths_, native);
}

FileSystem::ContinuedFile HostFileSystem::open_package_file_to_continue(const Text& path) {
  const auto native = native_path(path);
  const std::string context = "opening " + text_to_utf8(path) + " to continue it";
  check_not_refused(path, native);
  http::UniqueFd fd = open_to_write(*open_paths_, native, O_RDWR, context, 0);
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
    open_paths_->release(native);
    fail(context, kAccessDenied, "not a file");
  }
  const auto size = static_cast<std::uint64_t>(facts.st_size);
  return {std::make_unique<HostPackageFile>(std::move(fd), open_paths_, native), size};
}

void HostFileSystem::write_file(const Text& path, const std::string& bytes) {
  const auto native = native_path(path);
  check_not_refused(path, native);
  // Using the package file class means the path is released even if the write throws.
  HostPackageFile writer(open_to_write(*open_paths_, native, O_WRONLY, "writing " + text_to_utf8(path)), open_paths_,
                         native);
  writer.write(bytes.data(), bytes.size());
  writer.close();
}

std::unique_ptr<ByteReader> HostFileSystem::open_for_reading(const Text& path) {
  const auto native = native_path(path);
  if (open_paths_->is_open(native)) fail("opening " + text_to_utf8(path), kSharingViolation, "in use");
  http::UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    // Here a missing file gives kFileNotFound, where fail_errno would say kPathNotFound.
    fail(("opening " + text_to_utf8(path)), error == ENOENT ? kFileNotFound : error, std::strerror(error));
  }
  struct stat info {};
  // POSIX opens a folder for reading without complaint, so the refusal that Windows gives has to
  // be made here.
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    fail("opening " + text_to_utf8(path), kAccessDenied, "is a folder");
  }
  return std::make_unique<HostByteReader>(std::move(fd));
}

}  // namespace qiro::testing
