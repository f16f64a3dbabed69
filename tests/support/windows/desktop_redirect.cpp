/*
 * Redirects the user's desktop by overwriting the "Desktop" value under two registry keys and
 * putting the earlier state back on destruction. The constructor creates the folder, saves both
 * values and only then writes, so a failure before the first write leaves the registry values as
 * they were. The saved values live in the object as optionals, where an empty one tells
 * restore_value to delete the value rather than rewrite it.
 */
#include "tests/support/windows/desktop_redirect.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::test {
namespace {

constexpr wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kDesktopValue[] = L"Desktop";

win::UniqueHkey open_key(const wchar_t* subkey) {
  win::UniqueHkey key;
  // Opens the key or creates it when missing, so a profile without these keys works too.
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                         nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) win::throw_win32_error("opening the shell folder settings", status);
  return key;
}

template <typename Saved>
std::optional<Saved> read_value(HKEY key) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, kDesktopValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size is in bytes and the stored string may lack its terminator, so one zeroed element is
  // added: 10 bytes give 5 + 1 elements, and the text ends even if the data does not.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, kDesktopValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  Saved saved;
  saved.type = type;
  saved.data = win::from_wide(data.data());
  return saved;
}

void write_value(HKEY key, DWORD type, const Text& data) {
  // Registry sizes are in bytes and include the terminator: a folder text of 6 units is stored as
  // 14 bytes.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(key, kDesktopValue, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (status != ERROR_SUCCESS) win::throw_win32_error("redirecting the desktop", status);
}

template <typename Saved>
void restore_value(const wchar_t* subkey, const std::optional<Saved>& saved) noexcept {
  try {
    const win::UniqueHkey key = open_key(subkey);
    if (saved) {
      write_value(key.get(), saved->type, saved->data);
    } else {
      RegDeleteValueW(key.get(), kDesktopValue);
    }
  } catch (...) {
    // Nothing sensible to do in a destructor; the prefix belongs to the test build.
  }
}

}  // namespace

DesktopRedirect::DesktopRedirect(const Text& folder) : folder_(folder) {
  const int created = SHCreateDirectoryExW(nullptr, win::wide_ptr(folder), nullptr);
  // A folder that is already there is accepted, so a test may prepare it beforehand.
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
    win::throw_win32_error("creating the redirected desktop", static_cast<DWORD>(created));
  }
  const win::UniqueHkey user_shell_folders = open_key(kUserShellFolders);
  const win::UniqueHkey shell_folders = open_key(kShellFolders);
  saved_user_shell_folders_ = read_value<SavedValue>(user_shell_folders.get());
  saved_shell_folders_ = read_value<SavedValue>(shell_folders.get());
  write_value(user_shell_folders.get(), REG_EXPAND_SZ, folder);
  try {
    write_value(shell_folders.get(), REG_SZ, folder);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the value already
    // written has to be put back here.
    restore_value(kUserShellFolders, saved_user_shell_folders_);
    throw;
  }
}

DesktopRedirect::~DesktopRedirect() {
  restore_value(kUserShellFolders, saved_user_shell_folders_);
  restore_value(kShellFolders, saved_shell_folders_);
}

}  // namespace qiro::test
