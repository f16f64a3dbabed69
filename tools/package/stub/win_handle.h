#pragma once
#include <windows.h>
#include <bcrypt.h>

#include "winsvc/unique_handle.h"

// The handle kinds the stub holds, on the program's own move-only owner.
namespace qiro::package {

struct AlgorithmTraits {
  using Value = BCRYPT_ALG_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptCloseAlgorithmProvider(value, 0); }
};
struct HashTraits {
  using Value = BCRYPT_HASH_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptDestroyHash(value); }
};

using UniqueFile = win::UniqueFile;
using UniqueAlgorithm = win::UniqueResource<AlgorithmTraits>;
using UniqueHash = win::UniqueResource<HashTraits>;

}  // namespace qiro::package
