#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logic/certificate_fields.h"
#include "logic/certificate_table_check.h"
#include "logic/text.h"

// The decision of the signer form of the package check, kept apart from the
// Windows calls that gather its inputs so that every combination can be
// tried on any platform.
namespace qiro {

using CertificateFingerprint = std::array<std::uint8_t, 32>;  // SHA-256 of a certificate's DER

// What the system found out about a package's code signature.
struct SignatureFacts {
  // The look at the certificate table before anything reads it whole; a
  // table that does not fit ends the check there.
  CertificateTableCheck certificate_table = CertificateTableCheck::kFits;
  // WinVerifyTrust's answer: 0 when a signature is present and covers the
  // file as it is; an HRESULT such as TRUST_E_NOSIGNATURE otherwise.
  std::int32_t trust_result = 0;
  // CERT_TRUST_STATUS::dwErrorStatus of the chain built from the signer's
  // certificate up to a root, at the time the signature counts as made
  // (a valid timestamp's time, else now). Every bit is a reason to refuse.
  std::uint32_t chain_error_status = 0;
  // The signer's certificate as our own reader sees its DER; nullopt when
  // it could not be read.
  std::optional<CertificateFields> signer;
  // The fingerprints of the certificates above the signer's in that chain:
  // its issuing CAs up to the root.
  std::vector<CertificateFingerprint> chain_ca_fingerprints;
  // The CA certificates between the signer's and the root in that chain, as
  // our own reader sees their DER (nullopt: unreadable).
  std::vector<std::optional<CertificateFields>> intermediate_cas;
};

// Whom this build accepts as the publisher.
struct SignerPolicy {
  // The one common name the signer's subject must hold, exactly.
  Text publisher;
  // When not empty, the signer's chain must contain a CA certificate with
  // one of these fingerprints: only the CAs the publisher chose may name it.
  std::vector<CertificateFingerprint> ca_pins;
};

enum class SignatureVerdict {
  kAccepted,
  kCertificateTableRefused,  // too large, misplaced or with bytes beside the signature: not read
  kNotSigned,                // no signature at all
  kSignatureBroken,          // the file changed after signing, or the signature is unreadable
  kChainNotTrusted,          // self-signed, unknown CA, expired, ...
  kIssuerNotForCodeSigning,  // an intermediate CA whose extended key usage leaves out code signing
  kNotForCodeSigning,        // the signer's certificate is unreadable or not meant for code signing
  kNameNotExact,             // the subject holds no CN, two, or one with U+0000
  kOtherPublisher,           // a valid signature by someone else
  kPinnedCaMissing,          // the chain holds none of the pinned CAs
};

// WinVerifyTrust's answer for a file without any signature.
inline constexpr std::int32_t kTrustNoSignature = static_cast<std::int32_t>(0x800B0100u);

// Accepted only when the certificate table fits, the signature is intact,
// the chain has no error bit at all, every intermediate CA with an extended
// key usage allows code signing (or any usage), the signer's certificate is for code
// signing, its subject holds exactly one CN, that CN equals the publisher
// exactly (code unit for code unit: no case folding, no normalisation, no
// trimming) and, with pins, the chain holds a pinned CA. An empty publisher
// accepts nobody.
SignatureVerdict judge_signature(const SignatureFacts& facts, const SignerPolicy& policy);

// One line for the support trace: the verdict and the facts behind it.
std::string describe(SignatureVerdict verdict, const SignatureFacts& facts);

// Fingerprints as the build setting lists them: 64 hex digits each (either
// case), separated by commas or semicolons; empty for none. Throws
// std::invalid_argument when one is malformed.
std::vector<CertificateFingerprint> parse_ca_pins(std::string_view list);

}  // namespace qiro
