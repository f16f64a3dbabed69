#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The layout of a package: the stub program, then the payload (index and
// file data), then a fixed-size trailer. tools/package/FORMAT.md describes it
// for people; pack.py writes it; these functions read it. All integers are
// little-endian.
namespace qiro::package {

inline constexpr std::array<std::uint8_t, 8> kTrailerMagic = {'Q', 'I', 'R', 'O', 'P', 'K', 'G', '1'};
inline constexpr std::uint64_t kTrailerSize = 64;
// Generous bounds that keep a damaged index from asking for absurd memory.
inline constexpr std::uint64_t kMaxIndexSize = 16u * 1024 * 1024;
inline constexpr std::uint32_t kMaxNameBytes = 4096;

// The release manifest's entry (product and version, key=value lines; see
// FORMAT.md): a file at the top of the payload, so that it is unpacked and
// installed with the others and, being inside the payload, signed with it.
inline constexpr char kReleaseEntryName[] = "qiro_release.txt";

using Digest = std::array<std::uint8_t, 32>;

struct Trailer {
  std::uint64_t payload_offset = 0;
  std::uint64_t payload_size = 0;
  std::uint64_t index_size = 0;
  Digest payload_sha256{};
};

struct IndexEntry {
  std::string name;  // UTF-8 as stored; not yet checked
  std::uint64_t data_size = 0;
};

// Reads the trailer (the last kTrailerSize bytes of the package's data, which
// end at data_end: the end of the file, or where a signed file's certificate
// table begins, see package_data_end) and checks that payload and trailer
// fill the data's end exactly. Throws PackageError(kDamaged).
Trailer parse_trailer(std::span<const std::uint8_t> trailer_bytes, std::uint64_t data_end);

// Reads the index at the start of the payload and checks that the entries'
// data fills the rest of the payload exactly. Throws PackageError(kDamaged).
std::vector<IndexEntry> parse_index(std::span<const std::uint8_t> index_bytes, const Trailer& trailer);

}  // namespace qiro::package
