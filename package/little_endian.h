#pragma once
#include <cstdint>
#include <optional>
#include <span>

// Every integer in a package's trailer and index and in a PE file's headers
// is little-endian; this is the one place that reads them.
namespace qiro::package {

// The `width` bytes (at most 8) at `at` as a little-endian number, or nothing
// when they are not all inside `bytes`.
inline std::optional<std::uint64_t> read_little_endian(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                                       std::uint64_t width) {
  if (at > bytes.size() || width > bytes.size() - at) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = width; i-- > 0;) value = (value << 8) | bytes[static_cast<std::size_t>(at + i)];
  return value;
}

}  // namespace qiro::package
