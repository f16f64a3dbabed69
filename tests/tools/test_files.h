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

// Removes `path` with everything in it, if it is there.
void remove_tree(const std::wstring& path);
// Creates `path` and any missing parents.
void make_folders(const std::wstring& path);

}  // namespace qiro::test
