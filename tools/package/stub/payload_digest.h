#pragma once
#include <cstdint>

#include "package/package_format.h"
#include "self_file.h"

namespace qiro::package {

// SHA-256 (through CNG) of `size` bytes of the package from `offset`.
// Throws PackageError(kSystemError) when CNG fails.
Digest payload_digest(const SelfFile& package, std::uint64_t offset, std::uint64_t size);

}  // namespace qiro::package
