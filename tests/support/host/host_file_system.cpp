#include "tests/support/host/host_file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "logic/os_error.h"

namespace qiro::testing {

struct HostFileSystem::OpenPaths {
  bool try_acquire(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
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
  throw OsError(context, code, message);
}

[[noreturn]] void fail_errno(const std::string& context, int error) {
  const std::int64_t code = error == ENOENT                                        ? HostFileSystem::kPathNotFound
                            : error == EACCES || error == EISDIR || error == EPERM ? HostFileSystem::kAccessDenied
                                                                                   : error;
  fail(context, code, std::strerror(error));
}

std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

char lower_ascii(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c); }
bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

class HostPackageFile final : public PackageFile {
 public:
  HostPackageFile(int fd, std::shared_ptr<HostFileSystem::OpenPaths> open_paths, std::filesystem::path path)
      : fd_(fd), open_paths_(std::move(open_paths)), path_(std::move(path)) {}
  ~HostPackageFile() override { close(); }

  void restart() override {
    check_open();
    if (::ftruncate(fd_, 0) != 0) fail_errno("emptying the package file", errno);
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail_errno("rewinding the package file", errno);
  }
  void set_size(std::uint64_t bytes) override {
    check_open();
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) fail_errno("sizing the package file", errno);
  }
  void write(const char* data, std::size_t size) override {
    check_open();
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        fail_errno("writing the package file", errno);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  void close() override {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    open_paths_->release(path_);
  }

 private:
  void check_open() const {
    if (fd_ < 0) fail("using the package file", 6, "the file is closed");  // ERROR_INVALID_HANDLE
  }
  int fd_;
  std::shared_ptr<HostFileSystem::OpenPaths> open_paths_;
  std::filesystem::path path_;
};

class HostByteReader final : public ByteReader {
 public:
  explicit HostByteReader(int fd) : fd_(fd) {}
  ~HostByteReader() override { ::close(fd_); }
  HostByteReader(const HostByteReader&) = delete;
  HostByteReader& operator=(const HostByteReader&) = delete;

  std::size_t read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) fail_errno("reading a file", errno);
    }
  }

 private:
  int fd_;
};

}  // namespace

HostFileSystem::HostFileSystem() : open_paths_(std::make_shared<OpenPaths>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qiro-hostfs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail_errno("creating the fake file system's root", errno);
  root_ = pattern;
  owns_root_ = true;
  mount('c');
}

HostFileSystem::HostFileSystem(std::filesystem::path root)
    : root_(std::move(root)), open_paths_(std::make_shared<OpenPaths>()) {
  std::filesystem::create_directories(root_);
  mount('c');
}

HostFileSystem::~HostFileSystem() {
  if (owns_root_) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

void HostFileSystem::mount(char drive_letter) {
  const char drive = lower_ascii(static_cast<char16_t>(drive_letter));
  std::filesystem::create_directories(root_ / std::string(1, drive));
  std::lock_guard lock(mutex_);
  mounted_.insert(drive);
}

void HostFileSystem::unmount(char drive_letter) {
  std::lock_guard lock(mutex_);
  mounted_.erase(lower_ascii(static_cast<char16_t>(drive_letter)));
}

void HostFileSystem::set_current_folder(const Text& windows_folder) {
  std::lock_guard lock(mutex_);
  current_folder_ = windows_folder;
}

void HostFileSystem::refuse_creating(const Text& path) {
  const auto native = native_path(path);
  std::lock_guard lock(mutex_);
  refused_.insert(native);
}

std::unique_ptr<HostFileSystem::Hold> HostFileSystem::hold(const Text& path) {
  const auto native = native_path(path);
  if (!open_paths_->try_acquire(native)) fail("holding " + text_to_utf8(path), kSharingViolation, "in use");
  return std::make_unique<Hold>(open_paths_, native);
}

HostFileSystem::Hold::Hold(std::shared_ptr<OpenPaths> open_paths, std::filesystem::path path)
    : open_paths_(std::move(open_paths)), path_(std::move(path)) {}
HostFileSystem::Hold::~Hold() { open_paths_->release(path_); }

std::filesystem::path HostFileSystem::native_path(const Text& windows_path) const {
  Text current;
  {
    std::lock_guard lock(mutex_);
    current = current_folder_;
  }
  Text path = windows_path;
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    fail("finding " + text_to_utf8(windows_path), kPathNotFound, "network paths are not modelled");
  }
  const bool has_drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == u':';
  if (!has_drive) {
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) {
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
  flush();
  std::filesystem::path native = root_ / std::string(1, drive);
  for (const Text& p : parts) native /= utf8_path(text_to_utf8(p));
  return native;
}

void HostFileSystem::check_not_refused(const Text& path, const std::filesystem::path& native) const {
  {
    std::lock_guard lock(mutex_);
    if (refused_.count(native) != 0) fail("creating " + text_to_utf8(path), kAccessDenied, "access is denied");
  }
  if (open_paths_->is_open(native)) fail("creating " + text_to_utf8(path), kSharingViolation, "in use");
}

void HostFileSystem::create_folder_tree(const Text& path) noexcept {
  try {
    std::error_code ignored;
    std::filesystem::create_directories(native_path(path), ignored);
  } catch (...) {
  }
}

void HostFileSystem::make_folder_private(const Text& path) {
  const auto native = native_path(path);
  std::error_code error;
  if (!std::filesystem::is_directory(native, error))
    fail("making " + text_to_utf8(path) + " private", kPathNotFound, "no such folder");
  if (::chmod(native.c_str(), S_IRWXU) != 0) fail_errno("making " + text_to_utf8(path) + " private", errno);
}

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

std::unique_ptr<PackageFile> HostFileSystem::create_package_file(const Text& path) {
  const auto native = native_path(path);
  check_not_refused(path, native);
  if (!open_paths_->try_acquire(native)) fail("creating " + text_to_utf8(path), kSharingViolation, "in use");
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    open_paths_->release(native);
    fail_errno("creating " + text_to_utf8(path), error);
  }
  return std::make_unique<HostPackageFile>(fd, open_paths_, native);
}

void HostFileSystem::write_file(const Text& path, const std::string& bytes) {
  const auto native = native_path(path);
  check_not_refused(path, native);
  if (!open_paths_->try_acquire(native)) fail("writing " + text_to_utf8(path), kSharingViolation, "in use");
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    open_paths_->release(native);
    fail_errno("writing " + text_to_utf8(path), error);
  }
  HostPackageFile writer(fd, open_paths_, native);
  writer.write(bytes.data(), bytes.size());
  writer.close();
}

std::unique_ptr<ByteReader> HostFileSystem::open_for_reading(const Text& path) {
  const auto native = native_path(path);
  if (open_paths_->is_open(native)) fail("opening " + text_to_utf8(path), kSharingViolation, "in use");
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    fail(("opening " + text_to_utf8(path)), error == ENOENT ? kFileNotFound : error, std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail("opening " + text_to_utf8(path), kAccessDenied, "is a folder");
  }
  return std::make_unique<HostByteReader>(fd);
}

}  // namespace qiro::testing
