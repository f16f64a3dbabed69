#pragma once
#include <cstdint>

#include "logic/random_access_bytes.h"

// A look at a signed file's certificate table before the system's signature
// check reads it: the system reads the whole table into memory, as large as
// the file says, so an absurd table costs the user gigabytes before it
// fails. Portable: reads the PE headers and the table's first header only.
namespace qiro {

// A real Authenticode table (a signature, its certificates and a timestamp)
// takes a few KiB to some tens of KiB.
inline constexpr std::uint64_t kMaxCertificateTableSize = 1024 * 1024;

enum class CertificateTableCheck {
  kAbsent,           // no table named: the system's check reports a missing signature
  kFits,             // one WIN_CERTIFICATE, one signature and its padding filling the table, at most 1 MiB
  kTooLarge,         // above kMaxCertificateTableSize: not read at all
  kOutsideFile,      // shorter than a WIN_CERTIFICATE header, or not inside the file
  kLengthDiffers,    // WIN_CERTIFICATE's dwLength is not the table's size
  kNotOneSignature,  // after the header no DER SEQUENCE that fits the table
  // After the signature anything but the zero padding to the next 8-byte
  // boundary: more bytes, fewer (a table that ends off the boundary), or
  // padding that is not zero.
  kBytesAfterSignature,
  kUnreadable,  // the file's bytes could not be read
};

// Reads the security data directory from the file's first 4 KiB and, for a
// table of acceptable size, the table: its 8-byte WIN_CERTIFICATE header,
// then one PKCS#7 signature (its DER length read exactly) and only the zero
// padding to the next 8-byte boundary. Windows applies the same rules when
// EnableCertPaddingCheck is set: no bytes may hide in the table beyond the
// one signature. Never throws.
CertificateTableCheck check_certificate_table(const RandomAccessBytes& file) noexcept;

const char* describe(CertificateTableCheck check);

}  // namespace qiro
