#include "win/signer_package_verifier.h"

#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "trace/failure_trace.h"
#include "logic/certificate_table_check.h"
#include "logic/oids.h"
#include "logic/release_verdict.h"
#include "logic/busy_file_wait.h"
#include "win/certificate_chain.h"
#include "win/file_hold.h"
#include "win/installed_manifest.h"
#include "win/open_file_bytes.h"
#include "win/unique_handle.h"
#include "win/signature_timestamp.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

// WinVerifyTrust keeps state between VERIFY and CLOSE (the provider data we
// read the signer from); CLOSE must follow on every path.
class TrustVerification {
 public:
  TrustVerification(const Text& path, HANDLE file) {
    file_info_.cbStruct = sizeof file_info_;
    file_info_.pcwszFilePath = wide_ptr(path);
    file_info_.hFile = file;

    data_.cbStruct = sizeof data_;
    data_.dwUIChoice = WTD_UI_NONE;
    // No revocation check: it needs the CA's CRL or OCSP server, and with no
    // network Windows waits for each of them until its URL retrieval times
    // out (15 s and more) before it gives up, while the user looks at a
    // finished download. Cache-only retrieval also keeps chain building from
    // fetching missing issuers from the network: a chain is complete with
    // what the signature carries and the local stores hold, or it fails.
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_info_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    // INVALID_HANDLE_VALUE as the window: never show any user interface.
    result_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  ~TrustVerification() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  TrustVerification(const TrustVerification&) = delete;
  TrustVerification& operator=(const TrustVerification&) = delete;

  LONG result() const noexcept { return result_; }
  CRYPT_PROVIDER_DATA* provider_data() const noexcept { return WTHelperProvDataFromStateData(data_.hWVTStateData); }

 private:
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_info_{};
  WINTRUST_DATA data_{};
  LONG result_ = 0;
};

// Every store the signature brought (the intermediate certificates travel
// inside it), for the chain engine to find issuers in besides the system's.
UniqueCertStore stores_of(const CRYPT_PROVIDER_DATA& provider) {
  UniqueCertStore collection(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!collection) throw_last_error("opening a certificate store collection");
  for (DWORD i = 0; i < provider.chStores; ++i) CertAddStoreToCollection(collection.get(), provider.pahStores[i], 0, 0);
  return collection;
}

// When the signature counts as made: the time a valid timestamp vouches
// for, else now. (Windows' own choice, sftVerifyAsOf, is not used: Wine
// fills it from an unchecked countersignature.)
FILETIME signing_time(const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.psSigner) {
    if (const auto stamped = verified_timestamp(*signer.psSigner)) return *stamped;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

}  // namespace

PackageFacts read_package_facts(const Text& path, http::CancelSignal& cancel) {
  // Opened without write sharing for the whole check, so that the bytes
  // that were verified are the bytes that stay in the file.
  UniqueFile file;
  wait_out_holds(
      "opening the package to check its signature",
      [&] {
        file.reset(CreateFileW(wide_ptr(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) {
          const DWORD code = GetLastError();
          throw_file_error("opening the package \"" + text_to_utf8(path) + "\" to check its signature", code, {&path});
        }
      },
      cancel);
  const OpenFileBytes bytes(file.get());

  PackageFacts facts;
  facts.release.problem = "not read: the signature did not check out";
  // WinVerifyTrust reads the whole certificate table into memory, as large
  // as the file says: a table that does not fit is refused unread.
  facts.signature.certificate_table = check_certificate_table(bytes);
  if (facts.signature.certificate_table != CertificateTableCheck::kFits &&
      facts.signature.certificate_table != CertificateTableCheck::kAbsent) {
    return facts;
  }

  const TrustVerification verification(path, file.get());
  facts.signature.trust_result = verification.result();
  if (facts.signature.trust_result != 0) return facts;

  CRYPT_PROVIDER_DATA* const provider = verification.provider_data();
  CRYPT_PROVIDER_SGNR* const signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain[0].pCert == nullptr) {
    facts.signature.trust_result = static_cast<std::int32_t>(TRUST_E_NO_SIGNER_CERT);
    return facts;
  }
  const PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
  facts.signature.signer =
      read_certificate_fields(std::span<const std::uint8_t>(certificate->pbCertEncoded, certificate->cbCertEncoded));
  const UniqueCertStore extra = stores_of(*provider);
  // Wine builds a chain without complaint for a self-signed certificate or
  // an unknown CA, and WinVerifyTrust reports success for them; the chain's
  // own error bits tell the truth on both systems.
  ChainFacts chain = examine_chain(certificate, signing_time(*signer), extra.get(), kOidCodeSigning);
  facts.signature.chain_error_status = chain.error_status;
  facts.signature.chain_ca_fingerprints = std::move(chain.ca_fingerprints);
  facts.signature.intermediate_cas = std::move(chain.intermediate_cas);
  facts.release = read_package_release(bytes);
  return facts;
}

namespace {

// A release the signature vouched for but the release check refused: another
// product's, or one without a manifest, is not the publisher's release of
// this product either.
PackageRefusal refusal_of(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::kOlderThanInstalled: return PackageRefusal::OlderRelease;
    case ReleaseVerdict::kInstalledUnknown: return PackageRefusal::InstalledReleaseUnknown;
    case ReleaseVerdict::kAccepted:
    case ReleaseVerdict::kNoRelease:
    case ReleaseVerdict::kOtherProduct: break;
  }
  return PackageRefusal::NotThePublishers;
}

}  // namespace

SignerPackageVerifier::SignerPackageVerifier(SignerPolicy policy, std::string product)
    : policy_(std::move(policy)), product_(std::move(product)) {
  if (policy_.publisher.empty()) throw std::invalid_argument("the package publisher's name must not be empty");
  if (!is_product_id(product_)) throw std::invalid_argument("the product id is malformed: " + product_);
}

bool SignerPackageVerifier::verify(const Text& package_path, const Text& product_folder,
                                   http::CancelSignal& cancel) const noexcept {
  return check(package_path, product_folder, cancel).passed;
}

PackageCheck SignerPackageVerifier::check(const Text& package_path, const Text& product_folder,
                                          http::CancelSignal& cancel) const noexcept {
  try {
    const PackageFacts facts = read_package_facts(package_path, cancel);
    const SignatureVerdict signature = judge_signature(facts.signature, policy_);
    if (signature != SignatureVerdict::kAccepted) {
      trace_failure_text("checking the package signature", describe(signature, facts.signature));
      return {false, PackageRefusal::NotThePublishers};
    }
    // Who signed what is accepted goes to the log too: a support desk asked
    // "why did this install" needs it as much as the reason of a refusal.
    trace_step(describe(signature, facts.signature));
    // Signed by the publisher; now: this product, and not a step back.
    const InstalledManifest installed = read_installed_manifest(product_folder);
    const ReleaseVerdict release = judge_release(facts.release, installed, product_);
    if (release == ReleaseVerdict::kAccepted) {
      trace_step(describe(release, facts.release, installed));
      return {true};
    }
    trace_failure_text("checking the package release", describe(release, facts.release, installed));
    if (release == ReleaseVerdict::kInstalledUnknown) trace_step(damaged_manifest_advice(installed, product_folder));
    return {false, refusal_of(release)};
  } catch (...) {
    trace_current_failure("checking the package signature");
    return {false, PackageRefusal::NotThePublishers};
  }
}

}  // namespace qiro::win
