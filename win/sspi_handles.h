#pragma once
#include "win/sspi_functions.h"
#include "win/unique_handle.h"

// Owners for SSPI's handles: a credentials handle, a security context and
// the token buffers SSPI allocates for us (ISC_REQ_ALLOCATE_MEMORY).
namespace qiro::win {

// SSPI handles are two pointer-sized words with no value reserved for
// "none", so the owner keeps a flag beside them, and the table that made
// the handle, which alone can free it (null: the system's own; tests hand
// the TLS layer a scripted one).
struct SspiHandle {
  SecHandle handle{};
  bool held = false;
  const SecurityFunctionTableW* functions = nullptr;
  friend bool operator==(const SspiHandle& a, const SspiHandle& b) noexcept {
    return a.held == b.held && a.handle.dwLower == b.handle.dwLower && a.handle.dwUpper == b.handle.dwUpper &&
           a.functions == b.functions;
  }
};

// A handle exists only once SSPI is loaded, so these never throw.
inline const SecurityFunctionTableW& functions_of(const SspiHandle& held) noexcept {
  return held.functions ? *held.functions : sspi_functions();
}
inline void free_credentials(SspiHandle held) noexcept { functions_of(held).FreeCredentialsHandle(&held.handle); }
inline void delete_context(SspiHandle held) noexcept { functions_of(held).DeleteSecurityContext(&held.handle); }
using UniqueCredentials = UniqueAny<SspiHandle, &free_credentials>;
using UniqueSecurityContext = UniqueAny<SspiHandle, &delete_context>;

// A buffer SSPI allocated for us, freed by the table that allocated it.
struct ContextBuffer {
  void* memory = nullptr;
  const SecurityFunctionTableW* functions = nullptr;
  constexpr ContextBuffer() = default;
  // From the system's table by default, as the sign-in's tokens are.
  constexpr ContextBuffer(void* allocated, const SecurityFunctionTableW* by = nullptr)
      : memory(allocated), functions(by) {}
  // Only the memory tells whether there is a buffer to free.
  friend bool operator==(const ContextBuffer& a, const ContextBuffer& b) noexcept { return a.memory == b.memory; }
};
inline void free_context_buffer(ContextBuffer held) noexcept {
  (held.functions ? *held.functions : sspi_functions()).FreeContextBuffer(held.memory);
}
using UniqueContextBuffer = UniqueAny<ContextBuffer, &free_context_buffer>;

}  // namespace qiro::win
