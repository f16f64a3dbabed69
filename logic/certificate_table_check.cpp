#include "logic/certificate_table_check.h"

#include <algorithm>
#include <array>
#include <vector>

#include "certificate_table.h"

namespace qiro {
namespace {

constexpr std::uint64_t kWinCertificateHeaderSize = 8;  // dwLength, wRevision, wCertificateType

}  // namespace

CertificateTableCheck check_certificate_table(const RandomAccessBytes& file) noexcept {
  try {
    const std::uint64_t size = file.size();
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(size, package::kPeHeadReadSize)));
    file.read_exact(0, head);
    const auto entry = package::certificate_table_entry(head);
    if (!entry || (entry->offset == 0 && entry->size == 0)) return CertificateTableCheck::kAbsent;
    if (entry->size > kMaxCertificateTableSize) return CertificateTableCheck::kTooLarge;
    // Both fields are 32 bits: their sum cannot wrap around in 64.
    if (entry->size < kWinCertificateHeaderSize || entry->offset == 0 || entry->offset + entry->size > size)
      return CertificateTableCheck::kOutsideFile;
    std::array<std::uint8_t, kWinCertificateHeaderSize> header{};
    file.read_exact(entry->offset, header);
    const std::uint64_t length = static_cast<std::uint64_t>(header[0]) | (static_cast<std::uint64_t>(header[1]) << 8) |
                                 (static_cast<std::uint64_t>(header[2]) << 16) |
                                 (static_cast<std::uint64_t>(header[3]) << 24);
    if (length != entry->size) return CertificateTableCheck::kLengthDiffers;
    return CertificateTableCheck::kFits;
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
    case CertificateTableCheck::kUnreadable: return "certificate table unreadable";
  }
  return "unknown";
}

}  // namespace qiro
