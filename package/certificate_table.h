#pragma once
#include <cstdint>
#include <optional>
#include <span>

// A signed package carries the Authenticode certificate table after our
// trailer: the signing tool appends it at the end of the file and names it in
// the PE optional header's security data directory (entry 4, whose "virtual
// address" is a file offset). These functions find where the package's own
// bytes end, in front of that table. Portable: they only read bytes.
namespace qiro::package {

// How much of the file's start package_data_end needs to see. PE headers sit
// well inside the first 4 KiB in every program our linker makes.
inline constexpr std::uint64_t kPeHeadReadSize = 4096;

// A certificate table starts with a WIN_CERTIFICATE header: dwLength (32
// bits), wRevision, wCertificateType.
inline constexpr std::uint64_t kWinCertificateHeaderSize = 8;

// The security data directory entry as the PE headers in the file's first
// bytes give it (both fields 32 bits, the offset a file offset; both 0 when
// the file is not signed), or nothing when the bytes hold no PE headers with
// that entry inside kPeHeadReadSize.
struct CertificateTableEntry {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
std::optional<CertificateTableEntry> certificate_table_entry(std::span<const std::uint8_t> file_head);

// The end of the package's own bytes (stub, payload, trailer) in a file of
// file_size bytes whose first bytes are file_head (at most kPeHeadReadSize
// are looked at): the certificate table's start when the PE headers name a
// certificate table that ends exactly at the end of the file; otherwise the
// end of the file (unsigned, not a PE file, or headers or table that make no
// sense; the trailer check then decides). Never throws.
std::uint64_t package_data_end(std::span<const std::uint8_t> file_head, std::uint64_t file_size);

// Whether the entry names a table that has room for a WIN_CERTIFICATE header
// and lies inside a file of file_size bytes (the offset 0, the file's own
// headers, never holds one).
bool table_inside_file(const CertificateTableEntry& table, std::uint64_t file_size);

// The dwLength field of a WIN_CERTIFICATE header: the size its writer gave
// the certificate, header included.
std::uint64_t win_certificate_length(std::span<const std::uint8_t, kWinCertificateHeaderSize> header);

}  // namespace qiro::package
