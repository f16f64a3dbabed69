#pragma once
#include "logic/os_services.h"

namespace qiro::win {

// Files through the Win32 API. Errors are OsError with a context naming the
// operation and the path, the Win32 code and the system's message.
class WinFileSystem final : public FileSystem {
 public:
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
};

}  // namespace qiro::win
