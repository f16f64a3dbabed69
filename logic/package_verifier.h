#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/cancellation.h"
#include "logic/os_services.h"
#include "logic/text.h"

namespace qiro {

// Checks that a downloaded package is the publisher's own before anything
// runs it. A build uses exactly one form: the publisher's code signature
// (win::SignerPackageVerifier, the default), which also requires this
// product's current release, or the digest of one package
// (DigestPackageVerifier). A missing or unreadable package fails either way.
// Why a package was refused, as far as the check tells: the window names it.
enum class PackageRefusal {
  NotThePublishers,         // not the publisher's signed release of this product (or not readable)
  OlderRelease,             // the publisher's, but older than the installed release
  InstalledReleaseUnknown,  // what is installed cannot be told (a damaged manifest)
};

// A check's verdict: passed, or refused and why.
struct PackageCheck {
  bool passed = false;
  PackageRefusal refusal = PackageRefusal::NotThePublishers;  // when not passed
};

class PackageVerifier {
 public:
  virtual ~PackageVerifier() = default;
  // True only when the package at the path passed every check.
  // `product_folder` is the destination's product folder (R\qiro_plakor),
  // whose release manifest says what is installed there. Opening the package
  // waits out another program's brief hold on it (wait_out_holds); a raise
  // of `cancel` ends that wait, and the check fails.
  virtual bool verify(const Text& package_path, const Text& product_folder,
                      http::CancelSignal& cancel) const noexcept = 0;
  // verify(), and on a refusal why. A form that tells no more (the digest
  // form) refuses as NotThePublishers; what passes is exactly what verify() passes.
  virtual PackageCheck check(const Text& package_path, const Text& product_folder,
                             http::CancelSignal& cancel) const noexcept {
    return {verify(package_path, product_folder, cancel), PackageRefusal::NotThePublishers};
  }
};

// The digest form: the SHA-256 of the whole file must equal the digest this
// program was built with. Every release then needs a new build. The release
// check does not apply: the digest names the one package the builder chose,
// so the network cannot pick another, and that package may be of the older
// format without a release manifest.
class DigestPackageVerifier final : public PackageVerifier {
 public:
  // expected_sha256_hex: 64 hexadecimal digits (either case). Throws
  // std::invalid_argument for anything else.
  DigestPackageVerifier(std::shared_ptr<FileSystem> files, std::shared_ptr<Sha256Factory> sha256,
                        std::string_view expected_sha256_hex);

  // True only when the file could be read to its end and its digest matches.
  bool verify(const Text& package_path, const Text& product_folder, http::CancelSignal& cancel) const noexcept override;

 private:
  std::shared_ptr<FileSystem> files_;
  std::shared_ptr<Sha256Factory> sha256_;
  std::array<std::uint8_t, 32> expected_{};
};

// Parses 64 hex digits into a digest; throws std::invalid_argument when malformed.
std::array<std::uint8_t, 32> parse_sha256_hex(std::string_view hex);
// The digest as 64 lower-case hex digits, the form the build setting takes.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace qiro
