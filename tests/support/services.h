#pragma once
// The operating system's services as a test sees them on the platform it
// runs on: on Linux the host stand-ins (a Windows-like file system inside a
// fresh temporary folder, libcrypto's SHA-256), on Windows and under Wine the
// real ones from win/. Link qiro_test_support_host on Linux and
// qiro_test_support_windows on Windows.
#include <memory>
#include <optional>
#include <string>

#include "logic/os_services.h"
#include "logic/text.h"

#ifdef _WIN32
#include "tests/support/windows/file_contents.h"
#include "tests/support/windows/open_folder.h"
#include "tests/support/windows/temp_folder.h"
#include "win/desktop_folder.h"
#include "win/win_file_system.h"
#include "win/win_sha256.h"
#else
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/host/host_file_system.h"
#include "tests/support/host/openssl_sha256.h"
#endif

namespace qiro::testing {

struct TestServices {
  std::shared_ptr<FileSystem> files;
  std::shared_ptr<Sha256Factory> sha256;

  // The whole file at a Windows path; nullopt when it cannot be read.
  std::optional<std::string> read_file(const Text& path) const;
  bool exists(const Text& path) const;  // a file
  bool folder_exists(const Text& path) const;
  // Removes a folder with everything in it (a test's own leftovers).
  void remove_folder_tree(const Text& path) const;
  // Lets every account change the folder, as under a drive root by default.
  void let_everybody_change(const Text& folder) const;

#ifndef _WIN32
  // The host file system behind `files`, to mount drives and hold files.
  HostFileSystem& host() const { return static_cast<HostFileSystem&>(*files); }
#endif
};

#ifdef _WIN32

inline TestServices make_test_services() {
  return TestServices{std::make_shared<win::WinFileSystem>(), std::make_shared<win::WinSha256Factory>()};
}
inline std::optional<std::string> TestServices::read_file(const Text& path) const {
  return test::read_whole_file(path);
}
inline bool TestServices::exists(const Text& path) const { return test::file_exists(path); }
inline void TestServices::remove_folder_tree(const Text& path) const { test::remove_tree(path); }
inline void TestServices::let_everybody_change(const Text& folder) const { test::let_everybody_change(folder); }
inline bool TestServices::folder_exists(const Text& path) const {
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

inline TestServices make_test_services() {
  return TestServices{std::make_shared<HostFileSystem>(), std::make_shared<OpenSslSha256Factory>()};
}
inline std::optional<std::string> TestServices::read_file(const Text& path) const {
  try {
    std::ifstream in(host().native_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (...) {
    return std::nullopt;
  }
}
inline bool TestServices::exists(const Text& path) const {
  try {
    return std::filesystem::is_regular_file(host().native_path(path));
  } catch (...) {
    return false;
  }
}
inline void TestServices::remove_folder_tree(const Text& path) const {
  try {
    std::error_code ignored;
    std::filesystem::remove_all(host().native_path(path), ignored);
  } catch (...) {
  }
}
inline void TestServices::let_everybody_change(const Text& folder) const {
  std::filesystem::permissions(host().native_path(folder), std::filesystem::perms::all);
}
inline bool TestServices::folder_exists(const Text& path) const {
  try {
    return std::filesystem::is_directory(host().native_path(path));
  } catch (...) {
    return false;
  }
}

#endif

}  // namespace qiro::testing
