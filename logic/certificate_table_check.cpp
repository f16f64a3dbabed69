#include "logic/certificate_table_check.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "package/certificate_table.h"
#include "logic/der_reader.h"

namespace qiro {
namespace {

// Each WIN_CERTIFICATE starts on an 8-byte boundary; the signing tools pad
// the last one up to it.
constexpr std::uint64_t kTableAlignment = 8;

// The bytes after the WIN_CERTIFICATE header: one DER element (the PKCS#7
// SignedData, its length read exactly), then zeros up to the next multiple
// of 8 bytes counted from the table's start, and nothing more. Windows'
// padding check (EnableCertPaddingCheck) refuses the same; bytes beyond the
// signature would otherwise ride along in a file whose signature verifies.
CertificateTableCheck check_signature_padding(std::span<const std::uint8_t> contents) {
  // Only the header: no signature for the system's check to find.
  if (contents.empty()) return CertificateTableCheck::kFits;
  DerReader reader(contents);
  const auto signature = reader.next_element();
  if (!signature || signature->front() != kDerSequence) return CertificateTableCheck::kNotOneSignature;
  const std::span<const std::uint8_t> rest = contents.subspan(signature->size());
  const std::uint64_t signed_end = package::kWinCertificateHeaderSize + signature->size();
  const std::uint64_t padding = (kTableAlignment - signed_end % kTableAlignment) % kTableAlignment;
  if (rest.size() != padding || std::any_of(rest.begin(), rest.end(), [](std::uint8_t byte) { return byte != 0; }))
    return CertificateTableCheck::kBytesAfterSignature;
  return CertificateTableCheck::kFits;
}

}  // namespace

CertificateTableCheck check_certificate_table(const RandomAccessBytes& file) noexcept {
  try {
    const std::uint64_t size = file.size();
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(size, package::kPeHeadReadSize)));
    file.read_exact(0, head);
    const auto entry = package::certificate_table_entry(head);
    if (!entry || (entry->offset == 0 && entry->size == 0)) return CertificateTableCheck::kAbsent;
    if (entry->size > kMaxCertificateTableSize) return CertificateTableCheck::kTooLarge;
    if (!package::table_inside_file(*entry, size)) return CertificateTableCheck::kOutsideFile;
    std::array<std::uint8_t, package::kWinCertificateHeaderSize> header{};
    file.read_exact(entry->offset, header);
    if (package::win_certificate_length(header) != entry->size) return CertificateTableCheck::kLengthDiffers;
    // The size is at most 1 MiB here: read whole, as the system will.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entry->size));
    file.read_exact(entry->offset, table);
    return check_signature_padding(std::span<const std::uint8_t>(table).subspan(package::kWinCertificateHeaderSize));
  } catch (...) {
    return CertificateTableCheck::kUnreadable;
  }
}

const char* describe(CertificateTableCheck check) {
  switch (check) {
    case CertificateTableCheck::kAbsent: return "no certificate table";
    case CertificateTableCheck::kFits: return "certificate table fits";
    case CertificateTableCheck::kTooLarge: return "certificate table above 1 MiB, not read";
    case CertificateTableCheck::kOutsideFile: return "certificate table outside the file";
    case CertificateTableCheck::kLengthDiffers: return "WIN_CERTIFICATE length differs from the table's size";
    case CertificateTableCheck::kNotOneSignature: return "certificate table holds no single DER signature";
    case CertificateTableCheck::kBytesAfterSignature:
      return "certificate table holds other bytes after its signature than the zero padding to 8 bytes";
    case CertificateTableCheck::kUnreadable: return "certificate table unreadable";
  }
  return "unknown";
}

}  // namespace qiro
