#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Builds DER by hand for the readers' tests: any structure, well formed or
// not, without a certificate authority or a signature.
namespace qiro::test {

using Bytes = std::vector<std::uint8_t>;

// One element: tag, DER length, contents.
inline Bytes der(std::uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const std::size_t size = contents.size();
  if (size < 0x80) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(size)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace qiro::test
