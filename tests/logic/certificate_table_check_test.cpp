#include "logic/certificate_table_check.h"

#include <gtest/gtest.h>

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

// PE headers naming a table at kTableAt of `size` bytes, the table's first
// header saying `length`, in a file that ends with the table.
Bytes signed_file(std::uint32_t size, std::uint32_t length) {
  Bytes file = pe_headers({.table_offset = kTableAt, .table_size = size});
  file.resize(kTableAt + static_cast<std::size_t>(size), 0);
  if (size >= 4) put(file, kTableAt, length, 4);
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
      {"bytes after the signature inside the table", signed_file(0x2000, 0x1FF8), CertificateTableCheck::kLengthDiffers},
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
    EXPECT_EQ(check_certificate_table(MemoryBytes(c.bytes)), c.check) << describe(check_certificate_table(MemoryBytes(c.bytes)));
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
