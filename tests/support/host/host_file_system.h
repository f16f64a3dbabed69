#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "logic/os_services.h"

namespace qiro::testing {

// A Windows-like file system inside a folder of the host, for tests of the
// portable logic on Linux. "c:\qiro_plakor\x" lies at ROOT/c/qiro_plakor/x;
// drive letters are case-insensitive, the rest of a path is taken as written.
// Only mounted drives exist (c: by default): any path on another drive fails
// like a missing drive. A path without a drive is taken relative to the
// current folder (c:\ unless set).
//
// Windows' "no sharing" is modelled: while a package file or a hold() is
// open on a path, creating, writing, opening or deleting that path fails as a
// sharing violation, marked as held by another.
class HostFileSystem final : public FileSystem {
 public:
  // Win32 error codes the fake fails with, as WinFileSystem would.
  static constexpr std::int64_t kFileNotFound = 2;
  static constexpr std::int64_t kPathNotFound = 3;
  static constexpr std::int64_t kAccessDenied = 5;
  static constexpr std::int64_t kSharingViolation = 32;

  // Creates the fake on a fresh folder under the system's temporary folder
  // and removes that folder again when it is destroyed.
  HostFileSystem();
  // Uses `root` (created if missing, left in place afterwards).
  explicit HostFileSystem(std::filesystem::path root);
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  void mount(char drive_letter);
  void unmount(char drive_letter);
  void set_current_folder(const Text& windows_folder);
  // From now on creating or writing `path` fails with access denied.
  void refuse_creating(const Text& path);

  // Holds `path` open exclusively until the returned handle is destroyed,
  // as another program's handle would.
  class Hold;
  std::unique_ptr<Hold> hold(const Text& path);

  // Where a Windows path lies on the host; throws OsError for a path on an
  // unmounted drive or one that leaves its drive.
  std::filesystem::path native_path(const Text& windows_path) const;
  const std::filesystem::path& root() const noexcept { return root_; }

  // Permissions are modelled by the mode bits: the owning uid is the user
  // (root counts as SYSTEM when the tests run as somebody else), the group
  // and the rest are other accounts, whose write bit means Modify and whose
  // read bit read and execute. Private is mode 0700, Product 0755, Inherited
  // 0777 less the umask; a symbolic link is a reparse point.
  void create_folder_tree(const Text& path) noexcept override;
  void create_folder(const Text& path, FolderAccess access) override;
  std::optional<AccessFacts> access_facts(const Text& path) override;
  void set_folder_access(const Text& path, FolderAccess access) override;
  void empty_folder(const Text& path) override;
  bool delete_file(const Text& path) noexcept override;
  void delete_if_present(const Text& path) override;
  std::optional<FileIdentity> file_identity(const Text& path) noexcept override;
  void replace_file(const Text& from, const Text& to) override;
  std::unique_ptr<PackageFile> create_package_file(const Text& path) override;
  ContinuedFile open_package_file_to_continue(const Text& path) override;
  void write_file(const Text& path, const std::string& bytes) override;
  std::unique_ptr<ByteReader> open_for_reading(const Text& path) override;

  // The shared table of exclusively open paths (also used by open handles).
  struct OpenPaths;

 private:
  void check_not_refused(const Text& path, const std::filesystem::path& native) const;

  std::filesystem::path root_;
  bool owns_root_ = false;
  mutable std::mutex mutex_;
  std::set<char> mounted_;
  Text current_folder_ = u"c:\\";
  std::set<std::filesystem::path> refused_;
  std::shared_ptr<OpenPaths> open_paths_;
};

class HostFileSystem::Hold {
 public:
  Hold(std::shared_ptr<OpenPaths> open_paths, std::filesystem::path path);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::shared_ptr<OpenPaths> open_paths_;
  std::filesystem::path path_;
};

}  // namespace qiro::testing
