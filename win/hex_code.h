#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace qiro::win {

// A status code as Windows documents it: "0x80090326".
inline std::string hex_code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace qiro::win
