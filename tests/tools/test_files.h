#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small file helpers for the Windows-side tests. Paths are Win32 paths.
namespace qiro::test {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// A path with '/' turned into '\'.
std::wstring win_path(std::string_view utf8);

std::vector<std::uint8_t> read_file(const std::wstring& path);
void write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes);
bool exists(const std::wstring& path);

// Every file and folder below `root`, relative to it, sorted; folders end in '\'.
std::vector<std::wstring> list_tree(const std::wstring& root);

// What a package built from the files under `root` unpacks: those, and the
// release manifest that pack.py adds; sorted as list_tree sorts.
std::vector<std::wstring> packed_tree(const std::wstring& root);
// The release manifest's name and the bytes pack.py writes for a version.
inline constexpr wchar_t kReleaseManifest[] = L"qiro_release.txt";
std::vector<std::uint8_t> release_manifest_bytes(const std::string& version);

// Removes `path` with everything in it, if it is there.
void remove_tree(const std::wstring& path);
// Creates `path` and any missing parents.
void make_folders(const std::wstring& path);

}  // namespace qiro::test
