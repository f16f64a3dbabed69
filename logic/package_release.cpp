#include "logic/package_release.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "package/certificate_table.h"
#include "package/entry_plan.h"
#include "package/package_error.h"
#include "package/package_format.h"

namespace qiro {
namespace {

std::vector<std::uint8_t> read_at(const RandomAccessBytes& package, std::uint64_t offset, std::uint64_t size) {
  // The whole size is allocated before a byte is read, so a size taken from the package needs a
  // bound before it gets here.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  package.read_exact(offset, bytes);
  return bytes;
}

PackageRelease refused(std::string problem) { return PackageRelease{std::nullopt, std::move(problem)}; }

}  // namespace

PackageRelease read_package_release(const RandomAccessBytes& package) noexcept {
  try {
    const std::uint64_t size = package.size();
    const auto head = read_at(package, 0, std::min(size, package::kPeHeadReadSize));
    const std::uint64_t data_end = package::package_data_end(head, size);
    // (A file that is a trailer and nothing else passes here and fails in
    // parse_trailer: no payload. Only the reason given differs.)
    if (data_end < package::kTrailerSize) return refused("too short for a package");
    const package::Trailer trailer =
        package::parse_trailer(read_at(package, data_end - package::kTrailerSize, package::kTrailerSize), data_end);
    const auto entries = package::parse_index(read_at(package, trailer.payload_offset, trailer.index_size), trailer);
    // The stub unpacks nothing from a package whose names collide on
    // Windows (the manifest in two letter cases above all): such a package
    // must not reach the window's "done".
    try {
      package::plan_files(entries);
    } catch (const package::PackageError& error) {
      return refused(std::string("the stub would refuse the package: ") + error.what());
    }

    // parse_index has checked that the sizes add up to the payload, so the
    // running offset stays inside it.
    std::uint64_t offset = trailer.payload_offset + trailer.index_size;
    std::optional<std::uint64_t> found_at;
    std::uint64_t found_size = 0;  // read only once found_at is set
    for (const auto& entry : entries) {
      // plan_files has refused a second manifest in any letter case.
      if (entry.name == package::kReleaseEntryName) {
        found_at = offset;
        found_size = entry.data_size;
      }
      offset += entry.data_size;
    }
    if (!found_at) return refused("no release manifest (a package of the older format)");
    if (found_size > kMaxReleaseManifestSize) return refused("the release manifest is too large");
    const auto bytes = read_at(package, *found_at, found_size);
    auto release = parse_release_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!release) return refused("the release manifest is malformed");
    return PackageRelease{std::move(release), {}};
  } catch (const std::exception& error) {
    return refused(std::string("the package cannot be read: ") + error.what());
  } catch (...) {
    return refused("the package cannot be read");
  }
}

}  // namespace qiro
