#include "package/certificate_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_error.h"
#include "package/package_format.h"
#include "tests/package/pe_headers.h"

namespace qiro::package {
namespace {

using test::Bytes;
using test::kHeaderRoom;
using test::pe_headers;
using test::PeShape;
using test::put;

struct TableCase {
  const char* what;
  Bytes head;
  std::uint64_t file_size;
  std::uint64_t expected_end;
};

TEST(PackageDataEnd, FindsTheCertificateTableOnlyWhereItClosesTheFile) {
  constexpr std::uint64_t kSize = 20000;
  const auto signed_at = [](std::uint32_t offset, std::uint32_t size, PeShape shape = {},
                            std::size_t room = kHeaderRoom) {
    shape.table_offset = offset;
    shape.table_size = size;
    return pe_headers(shape, room);
  };
  Bytes not_pe(kHeaderRoom, 'x');
  Bytes bad_signature = signed_at(18000, 2000);
  bad_signature[0x80 + 1] = 'X';
  Bytes truncated = signed_at(18000, 2000);
  truncated.resize(0x80 + 24 + 108 + 4 + 8 * 4 + 4);  // cut inside the security entry
  Bytes lfanew_huge = signed_at(18000, 2000);
  put(lfanew_huge, 0x3C, 0xFFFFFFFF, 4);
  const TableCase cases[] = {
      {"unsigned PE32+", pe_headers({}), kSize, kSize},
      {"signed PE32+", signed_at(18000, 2000), kSize, 18000},
      {"signed PE32", signed_at(18000, 2000, {.magic = 0x10B}), kSize, 18000},
      {"smallest table, one WIN_CERTIFICATE header", signed_at(kSize - 8, 8), kSize, kSize - 8},
      {"table too small for a WIN_CERTIFICATE header", signed_at(kSize - 4, 4), kSize, kSize},
      {"table not at the end", signed_at(17000, 2000), kSize, kSize},
      {"table ends past the file", signed_at(19000, 2000), kSize, kSize},
      {"table starts past the file", signed_at(30000, 2000), kSize, kSize},
      {"offset zero", signed_at(0, kSize), kSize, kSize},
      {"offset plus size wraps around 32 bits to the file size", signed_at(0xFFFFF000u, 0x1000u + kSize), kSize, kSize},
      {"not a PE file", not_pe, kSize, kSize},
      {"file shorter than a DOS header", Bytes{'M', 'Z'}, 2, 2},
      {"empty file", Bytes{}, 0, 0},
      {"PE signature wrong", bad_signature, kSize, kSize},
      {"unknown optional header magic", signed_at(18000, 2000, {.magic = 0x107}), kSize, kSize},
      {"five data directories, the security entry last", signed_at(18000, 2000, {.directory_count = 5}), kSize, 18000},
      {"only four data directories", signed_at(18000, 2000, {.directory_count = 4}), kSize, kSize},
      // The count alone refuses it: the optional header is as long as with 16.
      {"only four data directories in a full-sized optional header",
       signed_at(18000, 2000, {.directory_count = 4, .optional_size = 108 + 4 + 8 * 16}), kSize, kSize},
      {"optional header too short for the entry", signed_at(18000, 2000, {.optional_size = 140}), kSize, kSize},
      {"headers cut inside the security entry", truncated, kSize, kSize},
      {"e_lfanew points beyond the head", lfanew_huge, kSize, kSize},
      {"headers end inside the first 4 KiB", signed_at(18000, 2000, {.pe_at = 0xE00}, 0x1400), kSize, 18000},
      {"headers past the first 4 KiB are not read", signed_at(18000, 2000, {.pe_at = 0x1000}, 0x1400), kSize, kSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(package_data_end(c.head, c.file_size), c.expected_end);
  }
}

// A package that pack.py built (behind a stand-in stub), made into a signed
// one here: a PE header in front, the payload and trailer as they were, then
// a certificate table that the header names.
#ifndef QIRO_FORMAT_FIXTURE
#error QIRO_FORMAT_FIXTURE must name the packed fixture
#endif

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SignedFixture {
  Bytes file;
  std::uint64_t table_at = 0;
};

// `gap` zero bytes between the trailer and the table: what a signing tool
// adds when the package's size is not a multiple of 8.
SignedFixture signed_package(std::size_t gap) {
  const Bytes packed = read_bytes(QIRO_FORMAT_FIXTURE);
  const auto old_trailer = std::span(packed).last(kTrailerSize);
  const std::uint64_t old_offset = parse_trailer(old_trailer, packed.size()).payload_offset;

  SignedFixture fixture;
  fixture.file = pe_headers({});
  const std::uint64_t new_offset = fixture.file.size();
  fixture.file.insert(fixture.file.end(), packed.begin() + static_cast<std::ptrdiff_t>(old_offset), packed.end());
  // The trailer records where the payload starts; the digest, which covers
  // only the payload, stays valid.
  put(fixture.file, fixture.file.size() - kTrailerSize + 8, new_offset, 8);
  fixture.file.resize(fixture.file.size() + gap, 0);
  fixture.table_at = fixture.file.size();
  const std::uint32_t table_size = 1488;
  fixture.file.resize(fixture.file.size() + table_size, 0xA5);
  put(fixture.file, 0x80 + 24 + 108 + 4 + 8 * 4, fixture.table_at, 4);
  put(fixture.file, 0x80 + 24 + 108 + 4 + 8 * 4 + 4, table_size, 4);
  return fixture;
}

// Trailer and index as the stub finds them, signed or not.
std::vector<IndexEntry> read_entries(const Bytes& file) {
  const std::uint64_t end = package_data_end(file, file.size());
  if (end < kTrailerSize) throw PackageError(FailureKind::kDamaged, "too short");
  const Trailer trailer = parse_trailer(std::span(file).subspan(end - kTrailerSize, kTrailerSize), end);
  return parse_index(std::span(file).subspan(trailer.payload_offset, trailer.index_size), trailer);
}

TEST(SignedPackageLayout, TrailerRightInFrontOfTheTableIsFound) {
  const SignedFixture fixture = signed_package(0);
  EXPECT_EQ(package_data_end(fixture.file, fixture.file.size()), fixture.table_at);
  const auto unsigned_entries = read_entries(read_bytes(QIRO_FORMAT_FIXTURE));
  const auto entries = read_entries(fixture.file);
  ASSERT_FALSE(entries.empty());
  ASSERT_EQ(entries.size(), unsigned_entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, unsigned_entries[i].name);
    EXPECT_EQ(entries[i].data_size, unsigned_entries[i].data_size);
  }
}

TEST(SignedPackageLayout, AnythingBetweenTrailerAndTableIsDamage) {
  // Padding in front of the table, or data appended after it, moves the
  // trailer away from where the format puts it: refused, not searched for.
  const auto appended = [] {
    SignedFixture fixture = signed_package(0);
    fixture.file.push_back(0);
    return fixture.file;
  };
  const Bytes cases[] = {signed_package(3).file, signed_package(8).file, appended()};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    try {
      read_entries(cases[i]);
      ADD_FAILURE() << "accepted";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), FailureKind::kDamaged) << error.what();
    }
  }
}

}  // namespace
}  // namespace qiro::package
