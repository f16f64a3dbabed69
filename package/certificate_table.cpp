#include "package/certificate_table.h"

#include <algorithm>

#include "package/little_endian.h"

namespace qiro::package {
namespace {

// Offsets in the PE/COFF layout (Microsoft's "PE Format" document).
constexpr std::uint64_t kDosMagicSize = 2;      // "MZ"
constexpr std::uint64_t kPeOffsetField = 0x3C;  // e_lfanew, 32 bits
constexpr std::uint64_t kPeSignatureSize = 4;   // "PE\0\0"
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint64_t kOptionalSizeField = 16;  // in the COFF header, 16 bits
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// Where NumberOfRvaAndSizes sits; the data directories follow it.
constexpr std::uint64_t kPe32DirectoryCountField = 92;
constexpr std::uint64_t kPe32PlusDirectoryCountField = 108;
constexpr std::uint64_t kSecurityDirectory = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr std::uint64_t kDirectoryEntrySize = 8;

std::optional<CertificateTableEntry> security_directory(std::span<const std::uint8_t> head) {
  if (head.size() < kDosMagicSize || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  const auto pe_at = read_little_endian(head, kPeOffsetField, 4);
  if (!pe_at) return std::nullopt;
  const auto signature = read_little_endian(head, *pe_at, kPeSignatureSize);
  if (!signature || *signature != 0x00004550) return std::nullopt;  // "PE\0\0"
  const std::uint64_t coff_at = *pe_at + kPeSignatureSize;
  const auto optional_size = read_little_endian(head, coff_at + kOptionalSizeField, 2);
  const std::uint64_t optional_at = coff_at + kCoffHeaderSize;
  const auto magic = read_little_endian(head, optional_at, 2);
  if (!optional_size || !magic) return std::nullopt;
  std::uint64_t count_field = 0;
  if (*magic == kPe32Magic)
    count_field = kPe32DirectoryCountField;
  else if (*magic == kPe32PlusMagic)
    count_field = kPe32PlusDirectoryCountField;
  else
    return std::nullopt;
  const auto directory_count = read_little_endian(head, optional_at + count_field, 4);
  if (!directory_count || *directory_count <= kSecurityDirectory) return std::nullopt;
  // The entry must lie inside the optional header as the COFF header sizes it,
  // not merely inside the bytes we happened to read.
  const std::uint64_t entry_at = count_field + 4 + kSecurityDirectory * kDirectoryEntrySize;
  if (entry_at + kDirectoryEntrySize > *optional_size) return std::nullopt;
  const auto offset = read_little_endian(head, optional_at + entry_at, 4);
  const auto size = read_little_endian(head, optional_at + entry_at + 4, 4);
  if (!offset || !size) return std::nullopt;
  return CertificateTableEntry{*offset, *size};
}

}  // namespace

std::optional<CertificateTableEntry> certificate_table_entry(std::span<const std::uint8_t> file_head) {
  return security_directory(
      file_head.first(static_cast<std::size_t>(std::min<std::uint64_t>(file_head.size(), kPeHeadReadSize))));
}

std::uint64_t package_data_end(std::span<const std::uint8_t> file_head, std::uint64_t file_size) {
  const auto table = certificate_table_entry(file_head);
  if (!table || !table_inside_file(*table, file_size) || table->offset + table->size != file_size) return file_size;
  return table->offset;
}

bool table_inside_file(const CertificateTableEntry& table, std::uint64_t file_size) {
  // Both fields are 32 bits, so their 64-bit sum cannot wrap around.
  return table.size >= kWinCertificateHeaderSize && table.offset != 0 && table.offset + table.size <= file_size;
}

std::uint64_t win_certificate_length(std::span<const std::uint8_t, kWinCertificateHeaderSize> header) {
  return *read_little_endian(header, 0, 4);
}

}  // namespace qiro::package
