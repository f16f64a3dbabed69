// Feeds arbitrary bytes to the readers of the downloader's package check,
// each of which reads outside input: the certificate table look (a file's
// PE headers and table header), the release reader (a package's trailer,
// index and manifest), the certificate field reader (a signer's or a
// time-stamping authority's DER) and the release manifest and version
// parsers. Nothing may crash, read out of bounds, leak or throw.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "logic/certificate_fields.h"
#include "logic/certificate_table_check.h"
#include "logic/certificate_usage.h"
#include "logic/package_release.h"
#include "logic/release_manifest.h"
#include "tests/logic/package_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const qiro::test::MemoryBytes file(qiro::test::Bytes(bytes.begin(), bytes.end()));
  qiro::check_certificate_table(file);

  const qiro::PackageRelease release = qiro::read_package_release(file);
  if (release.release && !qiro::is_product_id(release.release->product)) __builtin_trap();

  if (const auto fields = qiro::read_certificate_fields(bytes)) {
    qiro::code_signing_problem(*fields);
    qiro::time_stamping_problem(*fields);
    qiro::exact_common_name(*fields);
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto manifest = qiro::parse_release_manifest(text)) {
    // What was read parses again to the same version.
    const auto again = qiro::ReleaseVersion::parse(manifest->version.text());
    if (!again || again->compare(manifest->version) != 0) __builtin_trap();
  }
  return 0;
}
