#pragma once
#include <string>

#include "logic/package_release.h"
#include "logic/package_verifier.h"
#include "logic/signature_verdict.h"
#include "logic/text.h"

namespace qiro::win {

// What a package file says about itself, all read through one handle that
// keeps the file from being written meanwhile.
struct PackageFacts {
  SignatureFacts signature;
  // Read only once WinVerifyTrust found the signature intact; empty
  // (with a reason) otherwise.
  PackageRelease release;
};

// Looks at the certificate table first (a table that does not fit ends it
// there, unread), then asks Windows whether the Authenticode signature is
// intact (WinVerifyTrust) and builds the signer's chain at the signing time;
// reads the signer's certificate and the package's release manifest with our
// own readers. Never goes to the network. Throws OsError when the file cannot
// be opened or the chain cannot be built at all.
// Opening the package waits out another program's brief hold on it; a raise
// of `cancel` ends that wait.
PackageFacts read_package_facts(const Text& path, http::CancelSignal& cancel);

// The signer form of the package check: the package must carry an intact
// signature whose certificate is meant for code signing and chains to a
// trusted root without any error, whose subject holds exactly one common
// name equal to the publisher's (with pins: through a pinned CA), and it
// must be a release of `product` not older than the one installed in the
// destination's product folder. One build of the program thus accepts every
// later release of that publisher's product, and nothing else it signed.
class SignerPackageVerifier final : public PackageVerifier {
 public:
  // Throws std::invalid_argument for an empty publisher name or a malformed
  // product id.
  SignerPackageVerifier(SignerPolicy policy, std::string product);

  bool verify(const Text& package_path, const Text& product_folder, http::CancelSignal& cancel) const noexcept override;
  // Tells an older release (and a damaged installed manifest) from a package
  // that is not the publisher's.
  PackageCheck check(const Text& package_path, const Text& product_folder,
                     http::CancelSignal& cancel) const noexcept override;

 private:
  SignerPolicy policy_;
  std::string product_;
};

}  // namespace qiro::win
