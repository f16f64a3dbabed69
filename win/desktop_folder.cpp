#include "win/desktop_folder.h"

#include <climits>
#include <cstring>

#include "win/com_apartment.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

// The string-return records of kinds OFFSET and CSTR hold text in the
// system's ANSI code page.
Text ansi_to_text(const char* ansi, std::size_t length) {
  if (length == 0) return {};
  const int count = static_cast<int>(length);
  const int needed = MultiByteToWideChar(CP_ACP, 0, ansi, count, nullptr, 0);
  if (needed <= 0) throw_last_error("converting the desktop folder name");
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, count, wide.data(), needed);
  return from_wide(wide);
}

}  // namespace

Text GetDispName(IShellFolder* shi, LPCITEMIDLIST pidl) {
  STRRET DispName{};
  const HRESULT hr = shi->GetDisplayNameOf(pidl, SHGDN_FORPARSING, &DispName);
  if (FAILED(hr)) throw_hresult(hr, "asking the shell for the desktop folder name");

  switch (DispName.uType) {
    case STRRET_CSTR: return ansi_to_text(DispName.cStr, strnlen(DispName.cStr, sizeof DispName.cStr));
    case STRRET_OFFSET: {
      const char* ansi = reinterpret_cast<const char*>(pidl) + DispName.uOffset;
      return ansi_to_text(ansi, std::strlen(ansi));
    }
    default: {
      // The shell allocated the string; we own it from here on.
      UniqueCoTaskMem<wchar_t> name(DispName.pOleStr);
      return from_wide(name.get());
    }
  }
}

Text GetDesktopFolder() {
  return GetDesktopFolder(ShellFolderEntryPoints{&SHGetSpecialFolderLocation, &SHGetDesktopFolder});
}

Text GetDesktopFolder(const ShellFolderEntryPoints& shell) {
  ComApartment com;

  // Owned from here on: freed with CoTaskMemFree however we leave.
  UniqueCoTaskMem<ITEMIDLIST> Pidl;
  HRESULT hr = shell.special_folder_location(nullptr, CSIDL_DESKTOPDIRECTORY, Pidl.put());
  if (FAILED(hr)) throw_hresult(hr, "locating the desktop folder");

  ComPtr<IShellFolder> DesktopFolderI;
  hr = shell.desktop_folder(DesktopFolderI.put());
  if (FAILED(hr)) throw_hresult(hr, "opening the shell's desktop folder");

  return GetDispName(DesktopFolderI.get(), Pidl.get());
}

}  // namespace qiro::win
