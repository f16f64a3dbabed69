#pragma once
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <wincrypt.h>

#include <utility>

// Move-only owners for the OS handles we hold. Each kind knows its own
// "invalid" value and its own release call; releasing never changes
// GetLastError, so an owner going out of scope on an error path does not
// overwrite the code the caller is about to report.
namespace qiro::win {

template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Value value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  Value get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without releasing.
  Value release() noexcept { return std::exchange(value_, Traits::invalid()); }

  void reset(Value value = Traits::invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD saved_error = GetLastError();
      Traits::close(old);
      SetLastError(saved_error);
    }
  }

  // For out-parameters: releases what is held and hands out the slot.
  Value* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Value value_ = Traits::invalid();
};

// Process, thread, event, mutex handles: NULL means none.
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CloseHandle(value); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// File handles from CreateFileW: INVALID_HANDLE_VALUE means none.
struct FileHandleTraits {
  using Value = HANDLE;
  static Value invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Value value) noexcept { CloseHandle(value); }
};
using UniqueFile = UniqueResource<FileHandleTraits>;

// FindFirstFileW handles.
struct FindHandleTraits {
  using Value = HANDLE;
  static Value invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Value value) noexcept { FindClose(value); }
};
using UniqueFind = UniqueResource<FindHandleTraits>;

struct RegistryKeyTraits {
  using Value = HKEY;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { RegCloseKey(value); }
};
using UniqueHkey = UniqueResource<RegistryKeyTraits>;

// Fonts, brushes, pens, bitmaps, regions: anything DeleteObject frees.
template <typename GdiType>
struct GdiObjectTraits {
  using Value = GdiType;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { DeleteObject(value); }
};
template <typename GdiType>
using UniqueGdiObject = UniqueResource<GdiObjectTraits<GdiType>>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;

// Certificate stores from CertOpenStore (link crypt32).
struct CertStoreTraits {
  using Value = HCERTSTORE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CertCloseStore(value, 0); }
};
using UniqueCertStore = UniqueResource<CertStoreTraits>;

struct CertContextTraits {
  using Value = PCCERT_CONTEXT;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CertFreeCertificateContext(value); }
};
using UniqueCertContext = UniqueResource<CertContextTraits>;

struct CertChainTraits {
  using Value = PCCERT_CHAIN_CONTEXT;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CertFreeCertificateChain(value); }
};
using UniqueCertChain = UniqueResource<CertChainTraits>;

// Cryptographic messages from CryptMsgOpenToDecode (signatures, timestamp tokens).
struct CryptMsgTraits {
  using Value = HCRYPTMSG;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CryptMsgClose(value); }
};
using UniqueCryptMsg = UniqueResource<CryptMsgTraits>;

// Modules from LoadLibraryExW.
struct ModuleTraits {
  using Value = HMODULE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { FreeLibrary(value); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// Memory DCs from CreateCompatibleDC.
struct MemoryDcTraits {
  using Value = HDC;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { DeleteDC(value); }
};
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;

// A window's DC from GetDC: ReleaseDC needs the window as well.
struct WindowDc {
  HWND window = nullptr;
  HDC dc = nullptr;
  friend bool operator==(const WindowDc&, const WindowDc&) = default;
};
struct WindowDcTraits {
  using Value = WindowDc;
  static Value invalid() noexcept { return {}; }
  static void close(Value value) noexcept { ReleaseDC(value.window, value.dc); }
};
using UniqueWindowDc = UniqueResource<WindowDcTraits>;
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
struct SelectionTraits {
  using Value = Selection;
  static Value invalid() noexcept { return {}; }
  static void close(Value value) noexcept { SelectObject(value.dc, value.previous); }
};
using UniqueSelection = UniqueResource<SelectionTraits>;
inline UniqueSelection select_into(HDC dc, HGDIOBJ object) noexcept {
  HGDIOBJ previous = dc ? SelectObject(dc, object) : nullptr;
  return (previous && previous != HGDI_ERROR) ? UniqueSelection(Selection{dc, previous}) : UniqueSelection();
}

// Memory that LocalFree takes back (FormatMessageW's buffers, security
// descriptors and SID strings).
template <typename T>
struct LocalMemTraits {
  using Value = T*;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { LocalFree(const_cast<void*>(static_cast<const void*>(value))); }
};
template <typename T>
using UniqueLocalMem = UniqueResource<LocalMemTraits<T>>;

// CNG algorithm providers and hashes.
struct AlgorithmTraits {
  using Value = BCRYPT_ALG_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptCloseAlgorithmProvider(value, 0); }
};
using UniqueAlgorithm = UniqueResource<AlgorithmTraits>;
struct HashTraits {
  using Value = BCRYPT_HASH_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptDestroyHash(value); }
};
using UniqueHash = UniqueResource<HashTraits>;

// Memory the shell or COM hands out and the task allocator takes back.
template <typename T>
struct CoTaskMemTraits {
  using Value = T*;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CoTaskMemFree(const_cast<void*>(static_cast<const void*>(value))); }
};
template <typename T>
using UniqueCoTaskMem = UniqueResource<CoTaskMemTraits<T>>;

// A COM interface pointer: Release() on reset. Copying is deleted like the
// others; AddRef is explicit through `copy_from`.
template <typename Interface>
struct ComPtrTraits {
  using Value = Interface*;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { value->Release(); }
};
template <typename Interface>
class ComPtr : public UniqueResource<ComPtrTraits<Interface>> {
 public:
  using UniqueResource<ComPtrTraits<Interface>>::UniqueResource;
  Interface* operator->() const noexcept { return this->get(); }
  // Shares an interface someone else holds: takes a reference of our own.
  static ComPtr copy_from(Interface* shared) noexcept {
    if (shared) shared->AddRef();
    return ComPtr(shared);
  }
};

}  // namespace qiro::win
