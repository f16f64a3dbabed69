#pragma once
#include <cstdint>
#include <vector>

// The PE headers of a small program file, built by hand for the tests of
// the readers that look for a signed file's certificate table.
namespace qiro::test {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The headers of a small PE file, as far as the security directory needs
// them: DOS header with e_lfanew, "PE\0\0", COFF header, optional header
// with its data directories. Fields not named here stay zero.
struct PeShape {
  std::uint16_t magic = 0x20B;  // PE32+; 0x10B for PE32
  std::uint32_t pe_at = 0x80;
  std::uint32_t directory_count = 16;
  std::int32_t optional_size = -1;  // -1: the size the magic and count imply
  std::uint32_t table_offset = 0;
  std::uint32_t table_size = 0;
};

constexpr std::size_t kHeaderRoom = 0x400;

inline Bytes pe_headers(const PeShape& shape, std::size_t room = kHeaderRoom) {
  Bytes bytes(room, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put(bytes, 0x3C, shape.pe_at, 4);
  if (shape.pe_at + 0x120 > bytes.size()) return bytes;  // e_lfanew points past what we build
  put(bytes, shape.pe_at, 0x00004550, 4);
  const std::size_t optional_at = shape.pe_at + 24;
  const std::size_t count_field = shape.magic == 0x10B ? 92 : 108;
  const std::size_t implied_size = count_field + 4 + 8 * shape.directory_count;
  put(bytes, shape.pe_at + 4 + 16, shape.optional_size < 0 ? implied_size : shape.optional_size, 2);
  put(bytes, optional_at, shape.magic, 2);
  put(bytes, optional_at + count_field, shape.directory_count, 4);
  put(bytes, optional_at + count_field + 4 + 8 * 4, shape.table_offset, 4);
  put(bytes, optional_at + count_field + 4 + 8 * 4 + 4, shape.table_size, 4);
  return bytes;
}

}  // namespace qiro::test
