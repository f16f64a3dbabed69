#pragma once
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <wincrypt.h>

#include "http/unique_resource.h"

// The owners for the Windows handles we hold: the shared owner template with
// a policy that keeps GetLastError, and one alias per kind naming its value
// type, its release call and, where it is not NULL, its "none" value.
namespace qiro::win {

// The Windows policy: GetLastError (which WSAGetLastError also reads)
// survives the release.
using KeepLastError = KeepError<DWORD, &GetLastError, &SetLastError>;

template <typename Value, auto kRelease, auto kInvalid = Value{}>
using UniqueAny = UniqueResource<KeepLastError, Value, kRelease, kInvalid>;

// Process, thread, event, mutex handles: NULL means none.
using UniqueHandle = UniqueAny<HANDLE, &CloseHandle>;
// File handles from CreateFileW and FindFirstFileW: INVALID_HANDLE_VALUE (-1)
// means none.
using UniqueFile = UniqueAny<HANDLE, &CloseHandle, -1>;
using UniqueFind = UniqueAny<HANDLE, &FindClose, -1>;
using UniqueHkey = UniqueAny<HKEY, &RegCloseKey>;
// Fonts, brushes, pens, bitmaps, regions: anything DeleteObject frees.
template <typename GdiType>
using UniqueGdiObject = UniqueAny<GdiType, &DeleteObject>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
// Certificate stores, certificates and chains (link crypt32).
inline void close_cert_store(HCERTSTORE store) noexcept { CertCloseStore(store, 0); }
using UniqueCertStore = UniqueAny<HCERTSTORE, &close_cert_store>;
using UniqueCertContext = UniqueAny<PCCERT_CONTEXT, &CertFreeCertificateContext>;
using UniqueCertChain = UniqueAny<PCCERT_CHAIN_CONTEXT, &CertFreeCertificateChain>;
// Cryptographic messages from CryptMsgOpenToDecode (signatures, timestamp tokens).
using UniqueCryptMsg = UniqueAny<HCRYPTMSG, &CryptMsgClose>;
// Modules from LoadLibraryExW.
using UniqueModule = UniqueAny<HMODULE, &FreeLibrary>;
// Memory DCs from CreateCompatibleDC.
using UniqueMemoryDc = UniqueAny<HDC, &DeleteDC>;

// A window's DC from GetDC: ReleaseDC needs the window as well.
struct WindowDc {
  HWND window = nullptr;
  HDC dc = nullptr;
  friend bool operator==(const WindowDc&, const WindowDc&) = default;
};
inline void release_window_dc(WindowDc held) noexcept { ReleaseDC(held.window, held.dc); }
using UniqueWindowDc = UniqueAny<WindowDc, &release_window_dc>;
inline UniqueWindowDc get_window_dc(HWND window) noexcept {
  HDC dc = GetDC(window);
  return dc ? UniqueWindowDc(WindowDc{window, dc}) : UniqueWindowDc();
}

// An object selected into a DC: the DC's previous object goes back in.
struct Selection {
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  friend bool operator==(const Selection&, const Selection&) = default;
};
inline void select_previous(Selection held) noexcept { SelectObject(held.dc, held.previous); }
using UniqueSelection = UniqueAny<Selection, &select_previous>;
inline UniqueSelection select_into(HDC dc, HGDIOBJ object) noexcept {
  HGDIOBJ previous = dc ? SelectObject(dc, object) : nullptr;
  return (previous && previous != HGDI_ERROR) ? UniqueSelection(Selection{dc, previous}) : UniqueSelection();
}

// Memory that LocalFree takes back (FormatMessageW's buffers, security
// descriptors and SID strings).
template <typename T>
void local_free(T* memory) noexcept {
  LocalFree(const_cast<void*>(static_cast<const void*>(memory)));
}
template <typename T>
using UniqueLocalMem = UniqueAny<T*, &local_free<T>>;

// CNG algorithm providers and hashes.
inline void close_algorithm(BCRYPT_ALG_HANDLE algorithm) noexcept { BCryptCloseAlgorithmProvider(algorithm, 0); }
using UniqueAlgorithm = UniqueAny<BCRYPT_ALG_HANDLE, &close_algorithm>;
using UniqueHash = UniqueAny<BCRYPT_HASH_HANDLE, &BCryptDestroyHash>;

// Memory the shell or COM hands out and the task allocator takes back.
template <typename T>
void co_task_mem_free(T* memory) noexcept {
  CoTaskMemFree(const_cast<void*>(static_cast<const void*>(memory)));
}
template <typename T>
using UniqueCoTaskMem = UniqueAny<T*, &co_task_mem_free<T>>;

// A COM interface pointer: Release() on reset. Copying is deleted like the
// others; AddRef is explicit through `copy_from`.
template <typename Interface>
void release_interface(Interface* held) noexcept {
  held->Release();
}
template <typename Interface>
class ComPtr : public UniqueAny<Interface*, &release_interface<Interface>> {
  using Owner = UniqueAny<Interface*, &release_interface<Interface>>;

 public:
  using Owner::Owner;
  Interface* operator->() const noexcept { return this->get(); }
  // Shares an interface someone else holds: takes a reference of our own.
  static ComPtr copy_from(Interface* shared) noexcept {
    if (shared) shared->AddRef();
    return ComPtr(shared);
  }
};

}  // namespace qiro::win
