#include "logic/certificate_table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/logic/package_bytes.h"

namespace qiro {
namespace {

using test::Bytes;
using test::MemoryBytes;
using test::pe_headers;
using test::PeShape;
using test::put;

constexpr std::uint32_t kMiB = 1024 * 1024;
constexpr std::uint32_t kTableAt = 0x1000;

constexpr std::size_t kHeaderSize = 8;  // WIN_CERTIFICATE's dwLength, wRevision, wCertificateType

// A DER SEQUENCE of `total` bytes, tag and length included, at `at`: the
// stand-in for the PKCS#7 signature (the check reads its length, not its
// contents).
void put_signature(Bytes& file, std::size_t at, std::size_t total) {
  const std::size_t length_bytes = total - 2 < 0x80 ? 0 : total - 3 < 0x100 ? 1 : total - 4 < 0x10000 ? 2 : 3;
  const std::size_t contents = total - 2 - length_bytes;
  file.at(at) = 0x30;
  if (length_bytes == 0) {
    file.at(at + 1) = static_cast<std::uint8_t>(contents);
  } else {
    file.at(at + 1) = static_cast<std::uint8_t>(0x80 | length_bytes);
    for (std::size_t i = 0; i < length_bytes; ++i)
      file.at(at + 2 + i) = static_cast<std::uint8_t>(contents >> (8 * (length_bytes - 1 - i)));
  }
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length_bytes),
            file.begin() + static_cast<std::ptrdiff_t>(at + total), 0x5A);
}

// PE headers naming a table at kTableAt of `size` bytes, the table's first
// header saying `length`, in a file that ends with the table; the table
// holds a signature of `signature` bytes (by default one that fills it).
Bytes signed_file(std::uint32_t size, std::uint32_t length, std::size_t signature = SIZE_MAX) {
  Bytes file = pe_headers({.table_offset = kTableAt, .table_size = size});
  file.resize(kTableAt + static_cast<std::size_t>(size), 0);
  if (size >= 4) put(file, kTableAt, length, 4);
  if (signature == SIZE_MAX) signature = size > kHeaderSize + 2 ? size - kHeaderSize : 0;
  if (signature > 0) put_signature(file, kTableAt + kHeaderSize, signature);
  return file;
}

struct TableCase {
  const char* what;
  Bytes bytes;
  CertificateTableCheck check;
};

TEST(CertificateTableCheck, PassesOneSignatureThatFillsItsTable) {
  Bytes wrong_directory = signed_file(0x2000, 0x2000);
  put(wrong_directory, 0x80 + 24 + 108 + 4 + 8 * 4, 0, 4);  // offset 0, size kept
  const TableCase cases[] = {
      {"unsigned program", pe_headers({}), CertificateTableCheck::kAbsent},
      {"no PE headers at all", Bytes(5000, 'x'), CertificateTableCheck::kAbsent},
      {"a signature of usual size", signed_file(0x2000, 0x2000), CertificateTableCheck::kFits},
      {"exactly 1 MiB", signed_file(kMiB, kMiB), CertificateTableCheck::kFits},
      {"smallest table: one header", signed_file(8, 8), CertificateTableCheck::kFits},
      {"bytes after the signature inside the table", signed_file(0x2000, 0x1FF8),
       CertificateTableCheck::kLengthDiffers},
      {"signature longer than its table", signed_file(0x2000, 0x2008), CertificateTableCheck::kLengthDiffers},
      {"length zero", signed_file(0x2000, 0), CertificateTableCheck::kLengthDiffers},
      {"table shorter than a header", signed_file(7, 7), CertificateTableCheck::kOutsideFile},
      {"table at offset 0", wrong_directory, CertificateTableCheck::kOutsideFile},
      {"table past the end of the file",
       [] {
         Bytes file = signed_file(0x2000, 0x2000);
         file.pop_back();
         return file;
       }(),
       CertificateTableCheck::kOutsideFile},
      {"one byte above 1 MiB", signed_file(kMiB + 1, kMiB + 1), CertificateTableCheck::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_certificate_table(MemoryBytes(c.bytes)), c.check)
        << describe(check_certificate_table(MemoryBytes(c.bytes)));
  }
}

// After the signature only the zero padding up to the next 8-byte boundary
// of the table: anything else could carry a payload past a signature that
// still verifies (CVE-2013-3900).
TEST(CertificateTableCheck, PassesOnlyZeroPaddingAfterTheSignature) {
  const auto with_bytes_after = [](std::uint32_t size, std::size_t signature, std::size_t at, std::uint8_t value) {
    Bytes file = signed_file(size, size, signature);
    file.at(kTableAt + kHeaderSize + signature + at) = value;
    return file;
  };
  const TableCase cases[] = {
      {"ordinary padding: 5 zeros", signed_file(0x2000, 0x2000, 0x2000 - kHeaderSize - 5),
       CertificateTableCheck::kFits},
      {"ordinary padding: 7 zeros", signed_file(0x2000, 0x2000, 0x2000 - kHeaderSize - 7),
       CertificateTableCheck::kFits},
      {"a short signature, 1 zero", signed_file(0x30, 0x30, 0x30 - kHeaderSize - 1), CertificateTableCheck::kFits},
      {"padding not zero", with_bytes_after(0x2000, 0x2000 - kHeaderSize - 5, 4, 0x01),
       CertificateTableCheck::kBytesAfterSignature},
      {"padding short of the boundary: 2 zeros where 4 belong", signed_file(0x1FFE, 0x1FFE, 0x1FFE - kHeaderSize - 2),
       CertificateTableCheck::kBytesAfterSignature},
      {"8 zeros after an aligned signature", signed_file(0x2000, 0x2000, 0x2000 - kHeaderSize - 8),
       CertificateTableCheck::kBytesAfterSignature},
      {"169 bytes after the signature", with_bytes_after(0x2000, 0x2000 - kHeaderSize - 176, 0, 'P'),
       CertificateTableCheck::kBytesAfterSignature},
      {"169 zero bytes after the signature", signed_file(0x2000, 0x2000, 0x2000 - kHeaderSize - 169),
       CertificateTableCheck::kBytesAfterSignature},
      {"a signature longer than its table",
       [] {
         Bytes file = signed_file(0x2000, 0x2000);
         file.at(kTableAt + kHeaderSize + 3) += 1;  // the DER length one more
         return file;
       }(),
       CertificateTableCheck::kNotOneSignature},
      {"no DER after the header", signed_file(0x2000, 0x2000, 0), CertificateTableCheck::kNotOneSignature},
      {"a signature that is no SEQUENCE",
       [] {
         Bytes file = signed_file(0x2000, 0x2000);
         file.at(kTableAt + kHeaderSize) = 0x31;
         return file;
       }(),
       CertificateTableCheck::kNotOneSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_certificate_table(MemoryBytes(c.bytes)), c.check)
        << describe(check_certificate_table(MemoryBytes(c.bytes)));
  }
}

// A table of 512 MiB, as large as its own header says: refused from the PE
// headers alone, before a byte of it is read (the file here holds only the
// headers; a read of the table would throw and give kUnreadable).
TEST(CertificateTableCheck, RefusesAHugeTableUnread) {
  constexpr std::uint32_t kHuge = 512 * kMiB;
  const MemoryBytes file(pe_headers({.table_offset = kTableAt, .table_size = kHuge}, kTableAt),
                         std::uint64_t{kTableAt} + kHuge);
  EXPECT_EQ(check_certificate_table(file), CertificateTableCheck::kTooLarge);
  EXPECT_LE(file.bytes_asked(), 4096u);
}

TEST(CertificateTableCheck, ReportsAFailedReadAsUnreadable) {
  MemoryBytes file(signed_file(0x2000, 0x2000));
  file.fail_reads();
  EXPECT_EQ(check_certificate_table(file), CertificateTableCheck::kUnreadable);
}

}  // namespace
}  // namespace qiro
