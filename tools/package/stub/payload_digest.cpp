#include "payload_digest.h"

#include <algorithm>
#include <vector>

#include "package/package_error.h"

namespace qiro::package {
namespace {

void check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status))
    throw PackageError(FailureKind::kSystemError, std::string(what) + " failed (NTSTATUS " +
                                                      std::to_string(static_cast<unsigned long>(status)) + ")");
}

}  // namespace

Digest payload_digest(const SelfFile& package, std::uint64_t offset, std::uint64_t size) {
  UniqueAlgorithm algorithm;
  check(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0), "opening SHA-256");
  UniqueHash hash;
  // No hash object buffer and a size of 0: CNG allocates the object (Windows 7
  // and later). Wine ignores that size and the flags of the hash calls, so only
  // Windows would refuse a slip in them.
  check(BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0), "creating a SHA-256 hash");
  std::vector<std::uint8_t> buffer(1u << 20);
  while (size > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    package.read_exact(offset, std::span(buffer.data(), chunk));
    check(BCryptHashData(hash.get(), buffer.data(), static_cast<ULONG>(chunk), 0), "hashing the payload");
    offset += chunk;
    size -= chunk;
  }
  Digest digest{};
  check(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0), "finishing SHA-256");
  return digest;
}

}  // namespace qiro::package
