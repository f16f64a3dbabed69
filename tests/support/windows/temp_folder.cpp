/*
 * Gives a test a folder of its own and takes the whole tree away again when the object goes. The
 * name joins the process id, the tick count and a counter, and CreateDirectoryW alone decides
 * whether it is free, so no check can go stale before the folder is made. remove_tree works depth
 * first and reports failure by its result instead of throwing, which lets the destructor call it.
 */
#include "tests/support/windows/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::test {
namespace {

Text windows_temp_folder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  // A length above the buffer would be the size needed, with no path written, so it fails just as
  // 0 does.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) win::throw_last_error("finding the temp folder");
  Text path = win::from_wide(std::wstring_view(buffer, length));
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

Text number_text(unsigned long long value) {
  const std::string digits = std::to_string(value);
  return Text(digits.begin(), digits.end());
}

}  // namespace

TempFolder::TempFolder(const Text& name_part) : TempFolder(name_part, windows_temp_folder()) {}

TempFolder::TempFolder(const Text& name_part, const Text& parent) {
  static std::atomic<unsigned> counter{0};
  const Text base =
      parent + u"\\" + name_part + u" " + number_text(GetCurrentProcessId()) + u"-" + number_text(GetTickCount64());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // The counter is shared by the whole process and moves on with each try, so folders made
    // within one tick still differ: -0, then -1.
    const Text candidate = base + u"-" + number_text(counter++);
    if (CreateDirectoryW(win::wide_ptr(candidate), nullptr)) {
      path_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) win::throw_last_error("creating a temp folder");
  }
  throw std::runtime_error("no free temp folder name");
}

TempFolder::~TempFolder() { remove_tree(path_); }

bool remove_tree(const Text& path) noexcept {
  try {
    WIN32_FIND_DATAW entry{};
    const Text pattern = path + u"\\*";
    bool all_gone = true;
    win::UniqueFind find(FindFirstFileW(win::wide_ptr(pattern), &entry));
    if (find) {
      do {
        const Text name = win::from_wide(entry.cFileName);
        if (name == u"." || name == u"..") continue;
        const Text child = path + u"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          all_gone = remove_tree(child) && all_gone;
        } else {
          // DeleteFileW refuses read-only files, so the attribute goes first.
          SetFileAttributesW(win::wide_ptr(child), FILE_ATTRIBUTE_NORMAL);
          // The call stands left of && so that it still runs after an earlier failure; one stuck
          // file does not keep the rest.
          all_gone = DeleteFileW(win::wide_ptr(child)) && all_gone;
        }
      } while (FindNextFileW(find.get(), &entry));
    }
    return RemoveDirectoryW(win::wide_ptr(path)) && all_gone;
  } catch (...) {
    return false;
  }
}

}  // namespace qiro::test
