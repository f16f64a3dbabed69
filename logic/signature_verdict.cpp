#include "logic/signature_verdict.h"

#include <cstdio>

namespace qiro {
namespace {

const char* verdict_name(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kAccepted: return "accepted";
    case SignatureVerdict::kNotSigned: return "not signed";
    case SignatureVerdict::kSignatureBroken: return "signature broken";
    case SignatureVerdict::kChainNotTrusted: return "certificate chain not trusted";
    case SignatureVerdict::kOtherPublisher: return "signed by another publisher";
  }
  return "unknown";
}

}  // namespace

SignatureVerdict judge_signature(const SignatureFacts& facts, const Text& expected_publisher) {
  if (facts.trust_result == kTrustNoSignature) return SignatureVerdict::kNotSigned;
  if (facts.trust_result != 0) return SignatureVerdict::kSignatureBroken;
  // Wine's WinVerifyTrust passes self-signed certificates and unknown CAs,
  // and Windows' Authenticode policy passes a partial chain: the chain's own
  // status bits are the one answer both systems give alike.
  if (facts.chain_error_status != 0) return SignatureVerdict::kChainNotTrusted;
  if (expected_publisher.empty() || facts.signer_name != expected_publisher) return SignatureVerdict::kOtherPublisher;
  return SignatureVerdict::kAccepted;
}

std::string describe(SignatureVerdict verdict, const SignatureFacts& facts) {
  char codes[64];
  std::snprintf(codes, sizeof codes, "trust 0x%08X, chain status 0x%08X", static_cast<unsigned>(facts.trust_result),
                static_cast<unsigned>(facts.chain_error_status));
  std::string line = "package signature: ";
  line += verdict_name(verdict);
  line += " (";
  line += codes;
  line += ", signer \"";
  line += text_to_utf8(facts.signer_name);
  line += "\")";
  return line;
}

}  // namespace qiro
