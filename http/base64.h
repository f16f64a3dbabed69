#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Base64 (RFC 4648, the standard alphabet, with padding) for the tokens of a
// proxy sign-in, which travel in header values.
namespace qiro::http {

std::string base64_encode(const std::uint8_t* data, std::size_t size);

// The bytes of `text`, or nullopt when it is not canonical base64: a length
// that is not a multiple of four, a character outside the alphabet, padding
// anywhere but at the end, or padding bits that are not zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace qiro::http
