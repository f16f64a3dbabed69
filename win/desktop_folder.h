#pragma once
#include <windows.h>
#include <shlobj.h>

#include "logic/os_services.h"
#include "logic/text.h"

namespace qiro::win {

// The file-system path of the current user's desktop directory exactly as
// the shell reports it for parsing (no backslash added or removed). Asked
// afresh on every call. Throws OsError carrying the shell's HRESULT.
//
// COM: the call makes sure COM is initialised on the calling thread for its
// own duration (apartment-threaded, as the shell wants), so callers on the
// UI thread and on the download worker need not do anything. A thread that
// already runs a multithreaded apartment keeps it.
Text GetDesktopFolder();

// The two shell entry points GetDesktopFolder goes through. The plain
// overload uses the system's; tests pass their own to reach failure paths.
struct ShellFolderEntryPoints {
  HRESULT(WINAPI* special_folder_location)(HWND owner, int csidl, PIDLIST_ABSOLUTE* pidl);
  HRESULT(WINAPI* desktop_folder)(IShellFolder** folder);
};
Text GetDesktopFolder(const ShellFolderEntryPoints& shell);

// The parsing name of `pidl` within the shell folder `shi`, whatever form of
// string-return record the folder answers with. `pidl` must stay valid for
// the call (an offset answer points into it). Throws OsError on failure.
Text GetDispName(IShellFolder* shi, LPCITEMIDLIST pidl);

class WinDesktopFolderSource final : public DesktopFolderSource {
 public:
  Text desktop_folder() override { return GetDesktopFolder(); }
};

}  // namespace qiro::win
