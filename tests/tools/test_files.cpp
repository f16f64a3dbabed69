/*
 * Wraps Win32 file calls for the tests: text conversion, whole-file reads and writes, sorted
 * listings, and making and removing trees. Callers use ordinary paths, and extended turns each
 * into its long form just before Windows sees it. The backslash that list_tree puts after folder
 * names is what remove_tree goes by to tell them from files. read_file, write_file and
 * make_folders throw on a failure to open or create, while remove_tree goes on past what it cannot
 * delete.
 */
#include "test_files.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "win/unique_handle.h"

namespace qiro::test {

std::wstring widen(std::string_view utf8) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // This first call only measures, in UTF-16 units: the three bytes of one Japanese letter give 1.
  // Invalid UTF-8 gives 0 and throws.
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) throw std::runtime_error("not UTF-8");
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // Without flags an unpaired surrogate turns into the replacement character instead of failing,
  // so odd file names can still be shown in messages.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring win_path(std::string_view utf8) {
  std::wstring path = widen(utf8);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

namespace {

// The \\?\ form, so that paths past MAX_PATH work too.
std::wstring extended(const std::wstring& path) {
  // This test must come first, because a path already in long form also starts with two
  // backslashes and would be taken for a server path below.
  if (path.starts_with(L"\\\\?\\")) return path;
  // The two leading backslashes give way to the UNC prefix: \\server\share becomes
  // \\?\UNC\server\share.
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::wstring& path) {
  const win::UniqueFile file(
      CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) throw std::runtime_error("cannot open " + narrow(path));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file, so an empty file gives an empty vector.
  while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

void write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  DWORD written = 0;
  BOOL ok = FALSE;
  {
    // CREATE_ALWAYS empties a file that is already there, so no old tail is left behind shorter
    // content. The block closes the handle before the result is checked.
    const win::UniqueFile file(
        CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) throw std::runtime_error("cannot create " + narrow(path));
    ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + narrow(path));
}

bool exists(const std::wstring& path) { return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// Appends what lies below `relative`, as paths from `root`, each folder before its content. A
// folder that cannot be searched adds nothing, so a missing root gives an empty list.
void list_into(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW found{};
  const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
  const HANDLE search = FindFirstFileW(extended(folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // Following these two entries would recurse without end.
    if (name == L"." || name == L"..") continue;
    const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(child + L"\\");
      list_into(root, child, out);
    } else {
      out.push_back(child);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::vector<std::wstring> list_tree(const std::wstring& root) {
  std::vector<std::wstring> out;
  list_into(root, L"", out);
  // The search order depends on the file system; sorting lets tests compare whole lists with ==.
  std::sort(out.begin(), out.end());
  return out;
}

void remove_tree(const std::wstring& path) {
  const std::wstring long_path = extended(path);
  const DWORD attributes = GetFileAttributesW(long_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(long_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(long_path.c_str());
    return;
  }
  // Files go first, each through the single-file branch above, so that the folders can be empty by
  // the second listing.
  for (const auto& child : list_tree(path)) {
    if (child.back() != L'\\') remove_tree(path + L"\\" + child);
  }
  auto entries = list_tree(path);
  // Deepest folders first.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& child : entries) RemoveDirectoryW(extended(path + L"\\" + child).c_str());
  RemoveDirectoryW(long_path.c_str());
}

void make_folders(const std::wstring& path) {
  // Starting at index 3 skips the root of a drive path: C:\a\b makes C:\a, then finds no further
  // backslash and makes the whole path, since substr up to npos takes everything.
  for (std::size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
    // The result is ignored because the call also fails for folders that exist; the check after
    // the loop decides.
    CreateDirectoryW(extended(path.substr(0, at)).c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
  if (!exists(path)) throw std::runtime_error("cannot create " + narrow(path));
}

std::vector<std::wstring> packed_tree(const std::wstring& root) {
  std::vector<std::wstring> tree = list_tree(root);
  tree.push_back(kReleaseManifest);
  std::sort(tree.begin(), tree.end());
  return tree;
}

std::vector<std::uint8_t> release_manifest_bytes(const std::string& version) {
  const std::string text = "product=qiro_plakor\r\nversion=" + version + "\r\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace qiro::test
