/*
 * Runs the trailer and index parsers over a really packed file, over damaged copies of it and over
 * small indexes built by hand. parse_package follows the path a reader takes: the trailer at the
 * end of the file gives the place and size of the index, and the file data follows the index in
 * entry order. The damage cases patch single fields in place with put_uint and get_uint. Refusal
 * must come as a PackageError of kind kDamaged.
 */
#include "package/package_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "package/package_error.h"

// Paths of a package that pack.py built from the demo files at build time
// (behind a stand-in stub), and of those files.
#ifndef QIRO_FORMAT_FIXTURE
#error QIRO_FORMAT_FIXTURE must name the packed fixture
#endif

namespace qiro::package {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened marks the test failed but still yields an empty vector, so the
// caller goes on.
Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Parsed {
  Trailer trailer;
  std::vector<IndexEntry> entries;
};

Parsed parse_package(const Bytes& file) {
  // Asking a span for more than it holds is undefined, so a short file hands over all its bytes
  // and leaves the refusal to parse_trailer.
  const std::size_t tail = std::min<std::size_t>(file.size(), kTrailerSize);
  Parsed parsed;
  parsed.trailer = parse_trailer(std::span(file).last(tail), file.size());
  // No range is checked here: the subspan relies on parse_trailer having thrown for an offset or
  // size that does not fit the file.
  const auto index = std::span(file).subspan(parsed.trailer.payload_offset, parsed.trailer.index_size);
  parsed.entries = parse_index(index, parsed.trailer);
  return parsed;
}

// Writes the lowest byte first: 0x0102 with width 4 becomes 02 01 00 00. A field reaching past the
// end throws from at() instead of writing outside the vector.
void put_uint(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Goes from the last byte down, so 02 01 00 00 gives 0x0102 again.
std::uint64_t get_uint(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes.at(at + i);
  return value;
}

// A new fixture object is made for each test, so the bytes are read afresh and one test's edits
// cannot reach another.
class PackedFixture : public ::testing::Test {
 protected:
  Bytes file_ = read_bytes(QIRO_FORMAT_FIXTURE);
};

TEST_F(PackedFixture, HoldsEveryDemoFileSortedWithItsBytes) {
  std::map<std::string, Bytes> expected;
  const std::filesystem::path root(QIRO_DEMO_FILES_DIR);
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    // The generic form has forward slashes on every platform, which is how the names are compared
    // with those in the package.
    const auto relative = item.path().lexically_relative(root).generic_u8string();
    expected[std::string(relative.begin(), relative.end())] = read_bytes(item.path());
  }
  // Checked before the manifest is added, since that entry would hide an empty demo folder.
  ASSERT_FALSE(expected.empty());
  // pack.py adds the release manifest (the fixture is release 1.0.0).
  const std::string manifest = "product=qiro_plakor\r\nversion=1.0.0\r\n";
  expected[kReleaseEntryName] = Bytes(manifest.begin(), manifest.end());

  const Parsed parsed = parse_package(file_);
  std::vector<std::string> names;
  // File data has no offsets of its own; each position is the sum of what precedes it. With a
  // payload at 100, an index of 40 bytes and a first file of 10, the files start at 140 and 150.
  std::uint64_t offset = parsed.trailer.payload_offset + parsed.trailer.index_size;
  for (const auto& entry : parsed.entries) {
    names.push_back(entry.name);
    // Must come before the lookup below, where operator[] would add an unknown name to the map and
    // change the count compared at the end.
    ASSERT_TRUE(expected.count(entry.name)) << entry.name;
    const Bytes& want = expected[entry.name];
    // Sizes must agree first, because the comparison below reads as many package bytes as the demo
    // file has.
    ASSERT_EQ(entry.data_size, want.size()) << entry.name;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), file_.begin() + static_cast<std::ptrdiff_t>(offset)))
        << entry.name;
    offset += entry.data_size;
  }
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "entries must be stored in byte order";
  // The last file has to end exactly where the trailer begins, with no gap between them.
  EXPECT_EQ(offset, file_.size() - kTrailerSize);
}

// apply edits a copy of the package; the trailer it gets holds the values from before the damage.
struct Damage {
  const char* what;
  std::function<void(Bytes& file, const Trailer& trailer)> apply;
};

TEST_F(PackedFixture, RejectsDamagedTrailerAndIndex) {
  const Trailer good = parse_package(file_).trailer;
  const std::size_t trailer_at = file_.size() - kTrailerSize;
  const std::size_t index_at = good.payload_offset;
  const std::size_t first_name_length_at = index_at + 4;
  // The index opens with a 4-byte count, then an entry has a 4-byte name length, the name and an
  // 8-byte size. With the index at 1000 and a name of 11 bytes, the length is at 1004, the name at
  // 1008 and the size at 1019.
  const std::size_t first_size_at = first_name_length_at + 4 + get_uint(file_, first_name_length_at, 4);
  const Damage cases[] = {
      {"one byte cut off", [](Bytes& f, const Trailer&) { f.pop_back(); }},
      {"one byte appended", [](Bytes& f, const Trailer&) { f.push_back(0); }},
      {"trailer cut off", [](Bytes& f, const Trailer&) { f.resize(f.size() - kTrailerSize); }},
      {"file shorter than a trailer", [](Bytes& f, const Trailer&) { f.resize(kTrailerSize - 1); }},
      {"empty file", [](Bytes& f, const Trailer&) { f.clear(); }},
      {"magic changed", [&](Bytes& f, const Trailer&) { f[trailer_at + 7] ^= 1; }},
      {"payload offset moved",
       [&](Bytes& f, const Trailer& t) { put_uint(f, trailer_at + 8, t.payload_offset + 1, 8); }},
      {"payload offset past the end", [&](Bytes& f, const Trailer&) { put_uint(f, trailer_at + 8, ~0ull, 8); }},
      {"payload size huge", [&](Bytes& f, const Trailer&) { put_uint(f, trailer_at + 16, 1ull << 63, 8); }},
      {"index size zero", [&](Bytes& f, const Trailer&) { put_uint(f, trailer_at + 24, 0, 8); }},
      {"index larger than payload",
       [&](Bytes& f, const Trailer& t) { put_uint(f, trailer_at + 24, t.payload_size + 1, 8); }},
      {"index one byte short", [&](Bytes& f, const Trailer& t) { put_uint(f, trailer_at + 24, t.index_size - 1, 8); }},
      {"entry count huge", [&](Bytes& f, const Trailer&) { put_uint(f, index_at, 0xFFFFFFFF, 4); }},
      {"one entry fewer", [&](Bytes& f, const Trailer&) { put_uint(f, index_at, get_uint(f, index_at, 4) - 1, 4); }},
      {"name length zero", [&](Bytes& f, const Trailer&) { put_uint(f, first_name_length_at, 0, 4); }},
      {"name length past the index", [&](Bytes& f, const Trailer&) { put_uint(f, first_name_length_at, 4000, 4); }},
      {"name length huge", [&](Bytes& f, const Trailer&) { put_uint(f, first_name_length_at, 0xFFFFFFFF, 4); }},
      {"entry size one more",
       [&](Bytes& f, const Trailer&) { put_uint(f, first_size_at, get_uint(f, first_size_at, 8) + 1, 8); }},
      {"entry size one less",
       [&](Bytes& f, const Trailer&) { put_uint(f, first_size_at, get_uint(f, first_size_at, 8) - 1, 8); }},
      {"entry size wraps around", [&](Bytes& f, const Trailer&) { put_uint(f, first_size_at, ~0ull, 8); }},
      // The index one byte longer and the data one byte shorter: every size
      // still adds up, but a byte is left over after the last entry.
      {"bytes left over after the index",
       [&](Bytes& f, const Trailer& t) {
         // With an index of 40 bytes and a first file of 10, the sizes become 41 and 9: the sum
         // stays 50, so only the byte left unread in the index gives it away.
         put_uint(f, trailer_at + 24, t.index_size + 1, 8);
         put_uint(f, first_size_at, get_uint(f, first_size_at, 8) - 1, 8);
       }},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.what);
    // A fresh copy for each case keeps the offsets computed above valid, even after a case that
    // shortens the file.
    Bytes damaged = file_;
    damage.apply(damaged, good);
    try {
      parse_package(damaged);
      ADD_FAILURE() << "accepted";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), FailureKind::kDamaged) << error.what();
    }
  }
}

// An index that is whole in every other respect: one entry, with a name of
// `name_size` bytes and no data. The name's length alone decides.
TEST(PackageIndex, TakesNamesOfOneTo4096Bytes) {
  const struct {
    std::uint32_t name_size;
    bool accepted;
  } cases[] = {{0, false}, {1, true}, {kMaxNameBytes, true}, {kMaxNameBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_size);
    // Count, name length, name and data size: 17 bytes for a name of one. The last eight stay zero
    // and so state a data size of 0.
    Bytes index(4 + 4 + c.name_size + 8, 0);
    put_uint(index, 0, 1, 4);  // one entry
    put_uint(index, 4, c.name_size, 4);
    std::fill_n(index.begin() + 8, c.name_size, 'a');
    // Payload and index have the same size, which agrees with an entry without data.
    const Trailer trailer{.payload_offset = 0, .payload_size = index.size(), .index_size = index.size()};
    try {
      const auto entries = parse_index(index, trailer);
      // Reached when parsing succeeded, so it fails for a length that should have been refused.
      EXPECT_TRUE(c.accepted);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].name, std::string(c.name_size, 'a'));
    } catch (const PackageError& error) {
      EXPECT_FALSE(c.accepted) << error.what();
      EXPECT_EQ(error.kind(), FailureKind::kDamaged);
    }
  }
}

}  // namespace
}  // namespace qiro::package
