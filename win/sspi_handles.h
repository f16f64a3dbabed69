#pragma once
#include "win/sspi_functions.h"
#include "win/unique_handle.h"

// Owners for SSPI's handles: a credentials handle, a security context and
// the token buffers SSPI allocates for us (ISC_REQ_ALLOCATE_MEMORY).
namespace qiro::win {

// SSPI handles are two pointer-sized words with no value reserved for
// "none", so the owner keeps a flag beside them.
struct SspiHandle {
  SecHandle handle{};
  bool held = false;
  friend bool operator==(const SspiHandle& a, const SspiHandle& b) noexcept {
    return a.held == b.held && a.handle.dwLower == b.handle.dwLower && a.handle.dwUpper == b.handle.dwUpper;
  }
};

// A handle exists only once SSPI is loaded, so these never throw.
inline void free_credentials(SspiHandle held) noexcept { sspi_functions().FreeCredentialsHandle(&held.handle); }
inline void delete_context(SspiHandle held) noexcept { sspi_functions().DeleteSecurityContext(&held.handle); }
using UniqueCredentials = UniqueAny<SspiHandle, &free_credentials>;
using UniqueSecurityContext = UniqueAny<SspiHandle, &delete_context>;

// A buffer SSPI allocated for us.
inline void free_context_buffer(void* memory) noexcept { sspi_functions().FreeContextBuffer(memory); }
using UniqueContextBuffer = UniqueAny<void*, &free_context_buffer>;

}  // namespace qiro::win
