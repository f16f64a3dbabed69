#include "logic/der_reader.h"

#include <cstdint>

namespace qiro {
namespace {

// Made only by header_at, which sets both fields: the zero defaults are never
// read, they only keep the struct from holding indeterminate values.
struct Header {
  std::size_t contents_at = 0;
  std::size_t length = 0;
};

// Tag and length at `at`; DER's shortest length form, at most 4 length
// bytes (nothing this program reads comes near 4 GiB).
std::optional<Header> header_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() - at < 2 || (bytes[at] & 0x1F) == 0x1F) return std::nullopt;
  std::size_t cursor = at + 1;
  std::size_t length = bytes[cursor++];
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // (Length bytes that end the range exactly leave no room for the 0x80
    // and more contents bytes they must name: refused below either way.)
    if (count == 0 || count > 4 || bytes.size() - cursor < count || bytes[cursor] == 0) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[cursor++];
    if (length < 0x80) return std::nullopt;
  }
  if (bytes.size() - cursor < length) return std::nullopt;
  return Header{cursor, length};
}

}  // namespace

std::optional<std::uint8_t> DerReader::peek_tag() const {
  if (at_end()) return std::nullopt;
  return bytes_[position_];
}

std::optional<std::span<const std::uint8_t>> DerReader::next(std::uint8_t tag) {
  if (at_end() || bytes_[position_] != tag) return std::nullopt;
  const auto header = header_at(bytes_, position_);
  if (!header) return std::nullopt;
  position_ = header->contents_at + header->length;
  return bytes_.subspan(header->contents_at, header->length);
}

std::optional<std::span<const std::uint8_t>> DerReader::only(std::uint8_t tag) {
  const auto contents = next(tag);
  if (!contents || !at_end()) return std::nullopt;
  return contents;
}

std::optional<std::span<const std::uint8_t>> DerReader::next_element() {
  if (at_end()) return std::nullopt;
  const auto header = header_at(bytes_, position_);
  if (!header) return std::nullopt;
  const std::size_t start = position_;
  position_ = header->contents_at + header->length;
  return bytes_.subspan(start, position_ - start);
}

std::optional<std::string> dotted_oid(std::span<const std::uint8_t> contents) {
  if (contents.empty() || (contents.back() & 0x80)) return std::nullopt;
  std::string dotted;
  std::uint64_t value = 0;
  bool first = true;
  for (const std::uint8_t byte : contents) {
    if (value > (UINT64_MAX >> 7)) return std::nullopt;
    value = (value << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    if (first) {
      const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
      // `to_string(...) + "."`.
      dotted = std::to_string(top);
      dotted += '.';
      dotted += std::to_string(value - top * 40);
      first = false;
    } else {
      dotted += '.';
      dotted += std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

}  // namespace qiro
