/*
 * Loads the installed release manifest into memory and sorts the outcome into absent, read or
 * unreadable. Failures found along the way go through unreadable, and exceptions are caught at the
 * end, so the caller gets a state with a reason. The contents are not parsed here.
 */
#include "win/installed_manifest.h"

#include <windows.h>

#include <exception>

#include "logic/release_manifest.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

InstalledManifest unreadable(std::string problem) {
  InstalledManifest manifest;
  manifest.state = InstalledManifest::State::kUnreadable;
  manifest.problem = std::move(problem);
  return manifest;
}

}  // namespace

InstalledManifest read_installed_manifest(const Text& product_folder) noexcept {
  try {
    if (product_folder.empty()) return unreadable("no product folder");
    const Text path = installed_manifest_path(product_folder);
    // Sharing only reads keeps writers out while the file is open; if one already has it open,
    // this fails and the manifest counts as unreadable.
    UniqueFile file(CreateFileW(wide_ptr(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      // Nothing installed yet: neither the manifest nor the folder is there.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return InstalledManifest{};
      return unreadable(os_error_from_win32("opening the installed release manifest", error).what());
    }
    // One byte more than allowed tells a manifest that is too large.
    std::string bytes(kMaxReleaseManifestSize + 1, '\0');
    std::size_t done = 0;
    // ReadFile may deliver less than asked, so reading goes on until end of file (got is 0) or a
    // full buffer.
    while (done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) {
        return unreadable(os_error_from_win32("reading the installed release manifest", GetLastError()).what());
      }
      if (got == 0) break;
      done += got;
    }
    // With a limit of 100 the buffer holds 101 bytes: a 100-byte file passes, while a longer one
    // fills it and is refused.
    if (done > kMaxReleaseManifestSize) return unreadable("the installed release manifest is too large");
    // Cuts off the unused zero bytes; an empty file ends up as read, with no bytes.
    bytes.resize(done);
    InstalledManifest manifest;
    manifest.state = InstalledManifest::State::kRead;
    manifest.bytes = std::move(bytes);
    return manifest;
  } catch (const std::exception& error) {
    return unreadable(error.what());
  } catch (...) {
    return unreadable("the installed release manifest cannot be read");
  }
}

}  // namespace qiro::win
