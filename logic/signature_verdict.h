#pragma once
#include <cstdint>
#include <string>

#include "logic/text.h"

// The decision of the signer form of the package check, kept apart from the
// Windows calls that gather its inputs so that every combination can be
// tried on any platform.
namespace qiro {

// What the system found out about a package's code signature.
struct SignatureFacts {
  // WinVerifyTrust's answer: 0 when a signature is present and covers the
  // file as it is; an HRESULT such as TRUST_E_NOSIGNATURE otherwise.
  std::int32_t trust_result = 0;
  // CERT_TRUST_STATUS::dwErrorStatus of the chain built from the signer's
  // certificate up to a root, at the time the signature counts as made
  // (a valid timestamp's time, else now). Every bit is a reason to refuse.
  std::uint32_t chain_error_status = 0;
  // The signer certificate's subject common name.
  Text signer_name;
};

enum class SignatureVerdict {
  kAccepted,
  kNotSigned,        // no signature at all
  kSignatureBroken,  // the file changed after signing, or the signature is unreadable
  kChainNotTrusted,  // self-signed, unknown CA, expired, wrong usage, ...
  kOtherPublisher,   // a valid signature by someone else
};

// WinVerifyTrust's answer for a file without any signature.
inline constexpr std::int32_t kTrustNoSignature = static_cast<std::int32_t>(0x800B0100u);

// Accepted only when the signature is intact, the chain has no error bit at
// all and the signer's name equals the expected publisher exactly (code unit
// for code unit: no case folding, no normalisation, no trimming). An empty
// expected name accepts nobody.
SignatureVerdict judge_signature(const SignatureFacts& facts, const Text& expected_publisher);

// One line for the support trace: the verdict and the facts behind it.
std::string describe(SignatureVerdict verdict, const SignatureFacts& facts);

}  // namespace qiro
