/*
 * Ties each CryptoAPI handle type to the call that releases it. Each traits struct gives
 * UniqueResource the handle type, null as the value for no object, and the matching release
 * function.
 */
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include "winsvc/unique_handle.h"

// Owners for the CryptoAPI objects that the package signature check holds.
namespace qiro::win {

struct CertStoreTraits {
  using Value = HCERTSTORE;
  static Value invalid() noexcept { return nullptr; }
  // Flag 0 lets certificate contexts still held from the store stay valid after it closes, so the
  // two owners may be destroyed in either order.
  static void close(Value value) noexcept { CertCloseStore(value, 0); }
};
using UniqueCertStore = UniqueResource<CertStoreTraits>;

struct CertChainTraits {
  using Value = PCCERT_CHAIN_CONTEXT;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CertFreeCertificateChain(value); }
};
using UniqueCertChain = UniqueResource<CertChainTraits>;

struct CertContextTraits {
  using Value = PCCERT_CONTEXT;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CertFreeCertificateContext(value); }
};
using UniqueCertContext = UniqueResource<CertContextTraits>;

struct CryptMsgTraits {
  using Value = HCRYPTMSG;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { CryptMsgClose(value); }
};
using UniqueCryptMsg = UniqueResource<CryptMsgTraits>;

}  // namespace qiro::win
