#pragma once
#include "logic/package_verifier.h"
#include "logic/signature_verdict.h"
#include "logic/text.h"

namespace qiro::win {

// Reads what Windows says about a file's Authenticode signature: whether it
// is intact (WinVerifyTrust), the trust status of the signer's certificate
// chain at the signing time, and the signer's common name. Never goes to the
// network. Throws OsError when the file cannot be opened or the chain cannot
// be built at all.
SignatureFacts read_signature_facts(const Text& path);

// The signer form of the package check: the package must carry an intact
// signature whose certificate chains to a trusted root, without any error
// in the chain, and whose subject common name is exactly `publisher`. One
// build of the program thus accepts every later release of that publisher.
class SignerPackageVerifier final : public PackageVerifier {
 public:
  // Throws std::invalid_argument for an empty publisher name.
  explicit SignerPackageVerifier(Text publisher);

  bool verify(const Text& package_path) const noexcept override;

 private:
  Text publisher_;
};

}  // namespace qiro::win
