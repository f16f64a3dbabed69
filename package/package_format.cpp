/*
 * Reads a package's trailer and index out of raw bytes and refuses any that do not add up.
 * parse_trailer comes first: parse_index relies on the sizes it has checked and subtracts them
 * without testing again. Both take their fields in stored order through a ByteCursor, which throws
 * when a field runs past the end. Failures leave through damaged as PackageError with kDamaged.
 * The payload digest is copied out here but not compared with anything.
 */
#include "package/package_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "package/little_endian.h"
#include "package/package_error.h"

namespace qiro::package {
namespace {

[[noreturn]] void damaged(const std::string& what) { throw PackageError(FailureKind::kDamaged, what); }

// Bounds-checked reads, one field after another, from a byte span.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t read_uint(std::size_t width, const char* what) {
    // take throws when the bytes are not there, so the optional holds a value here as long as
    // width is at most 8.
    return *read_little_endian(take(width, what), 0, width);
  }

  std::span<const std::uint8_t> take(std::size_t count, const char* what) {
    // position_ never passes the size, so the subtraction cannot wrap, whereas position_ + count
    // could for a huge count.
    if (count > bytes_.size() - position_) damaged(std::string("index ends inside ") + what);
    const auto field = bytes_.subspan(position_, count);
    position_ += count;
    return field;
  }

  std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

Trailer parse_trailer(std::span<const std::uint8_t> trailer_bytes, std::uint64_t data_end) {
  if (trailer_bytes.size() != kTrailerSize || data_end < kTrailerSize) damaged("file too short for a package trailer");
  if (!std::equal(kTrailerMagic.begin(), kTrailerMagic.end(), trailer_bytes.begin()))
    damaged("no package trailer at the end of the file (or in front of its signature)");
  ByteCursor cursor(trailer_bytes.subspan(kTrailerMagic.size()));
  Trailer trailer;
  trailer.payload_offset = cursor.read_uint(8, "trailer");
  trailer.payload_size = cursor.read_uint(8, "trailer");
  trailer.index_size = cursor.read_uint(8, "trailer");
  const auto digest = cursor.take(trailer.payload_sha256.size(), "trailer");
  std::copy(digest.begin(), digest.end(), trailer.payload_sha256.begin());

  // The size test above keeps this from wrapping. With data_end 1064, before_trailer is 1000, and
  // a payload at offset 600 must have size 400. Testing the offset first keeps the second
  // subtraction from wrapping too.
  const std::uint64_t before_trailer = data_end - kTrailerSize;
  if (trailer.payload_offset > before_trailer || trailer.payload_size != before_trailer - trailer.payload_offset)
    damaged("payload does not end where the trailer begins (file truncated or extended)");
  // The entry count alone takes 4 bytes, so a smaller index cannot be read.
  if (trailer.index_size < 4 || trailer.index_size > trailer.payload_size || trailer.index_size > kMaxIndexSize)
    damaged("index size out of range");
  return trailer;
}

std::vector<IndexEntry> parse_index(std::span<const std::uint8_t> index_bytes, const Trailer& trailer) {
  if (index_bytes.size() != trailer.index_size) damaged("index incomplete");
  ByteCursor cursor(index_bytes);
  const std::uint64_t count = cursor.read_uint(4, "entry count");
  // Every entry takes at least 12 bytes, so a count beyond that is damage,
  // not a reason to reserve memory.
  if (count > cursor.remaining() / 12) damaged("entry count larger than the index");
  std::vector<IndexEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t data_total = 0;
  // Cannot wrap, since parse_trailer refuses an index larger than the payload.
  const std::uint64_t data_room = trailer.payload_size - trailer.index_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t name_size = cursor.read_uint(4, "a name length");
    if (name_size == 0 || name_size > kMaxNameBytes) damaged("entry name length out of range");
    const auto name = cursor.take(static_cast<std::size_t>(name_size), "an entry name");
    IndexEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    entry.data_size = cursor.read_uint(8, "an entry size");
    // Compared with the room left instead of adding first, so that a huge stored size cannot
    // overflow the sum. With data_room 100 and data_total 70, an entry of 31 is refused.
    if (entry.data_size > data_room - data_total) damaged("entry sizes exceed the payload");
    data_total += entry.data_size;
    entries.push_back(std::move(entry));
  }
  if (cursor.remaining() != 0) damaged("bytes left over after the index");
  // Too much data was caught in the loop, so this catches too little. An index with no entries
  // passes if data_room is 0.
  if (data_total != data_room) damaged("entry sizes do not fill the payload");
  return entries;
}

}  // namespace qiro::package
