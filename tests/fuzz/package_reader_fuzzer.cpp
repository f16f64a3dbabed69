// Feeds arbitrary files to the package reader, as the stub reads its own
// file: where the package data ends (in front of a certificate table or at
// the end), the trailer there, the index, and the entry plan. Any input may
// be refused with PackageError; nothing may crash, read out of bounds or
// leak.
#include <cstddef>
#include <cstdint>
#include <span>

#include "package/certificate_table.h"
#include "package/entry_plan.h"
#include "package/package_error.h"
#include "package/package_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qiro::package;
  const std::span<const std::uint8_t> file(data, size);
  const std::uint64_t end = package_data_end(file, size);
  if (end > size) __builtin_trap();  // the data end must lie inside the file
  try {
    if (end < kTrailerSize) return 0;
    const Trailer trailer = parse_trailer(file.subspan(end - kTrailerSize, kTrailerSize), end);
    if (trailer.payload_offset + trailer.payload_size + kTrailerSize != end) __builtin_trap();
    const auto index = file.subspan(trailer.payload_offset, trailer.index_size);
    plan_files(parse_index(index, trailer));
  } catch (const PackageError&) {
  }
  return 0;
}
