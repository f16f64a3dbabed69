#include "logic/signature_verdict.h"

#include <algorithm>
#include <cstdio>

#include "logic/certificate_usage.h"
#include "logic/oids.h"
#include "logic/package_verifier.h"

namespace qiro {
namespace {

const char* verdict_name(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kAccepted: return "accepted";
    case SignatureVerdict::kCertificateTableRefused: return "certificate table refused";
    case SignatureVerdict::kNotSigned: return "not signed";
    case SignatureVerdict::kSignatureBroken: return "signature broken";
    case SignatureVerdict::kChainNotTrusted: return "certificate chain not trusted";
    case SignatureVerdict::kIssuerNotForCodeSigning: return "an issuing CA not for code signing";
    case SignatureVerdict::kNotForCodeSigning: return "signer certificate not for code signing";
    case SignatureVerdict::kNameNotExact: return "signer name not exactly one common name";
    case SignatureVerdict::kOtherPublisher: return "signed by another publisher";
    case SignatureVerdict::kPinnedCaMissing: return "no pinned CA in the chain";
  }
  return "unknown";
}

bool table_refused(CertificateTableCheck check) {
  return check != CertificateTableCheck::kFits && check != CertificateTableCheck::kAbsent;
}

bool chain_holds_a_pin(const SignatureFacts& facts, const SignerPolicy& policy) {
  return std::any_of(policy.ca_pins.begin(), policy.ca_pins.end(), [&](const CertificateFingerprint& pin) {
    return std::find(facts.chain_ca_fingerprints.begin(), facts.chain_ca_fingerprints.end(), pin) !=
           facts.chain_ca_fingerprints.end();
  });
}

}  // namespace

SignatureVerdict judge_signature(const SignatureFacts& facts, const SignerPolicy& policy) {
  if (table_refused(facts.certificate_table)) return SignatureVerdict::kCertificateTableRefused;
  if (facts.trust_result == kTrustNoSignature) return SignatureVerdict::kNotSigned;
  if (facts.trust_result != 0) return SignatureVerdict::kSignatureBroken;
  // Wine's WinVerifyTrust passes self-signed certificates and unknown CAs,
  // and Windows' Authenticode policy passes a partial chain: the chain's own
  // status bits are the one answer both systems give alike.
  if (facts.chain_error_status != 0) return SignatureVerdict::kChainNotTrusted;
  // Windows narrows the usage along the chain; Wine does not: a CA limited
  // to, say, server authentication must not certify a code signer here either.
  if (chain_usage_problem(facts.intermediate_cas, kOidCodeSigning) != nullptr)
    return SignatureVerdict::kIssuerNotForCodeSigning;
  // Wine passes a certificate without any usage, a CA and a key meant for
  // encryption alike; the certificate's own fields decide here.
  if (!facts.signer || code_signing_problem(*facts.signer) != nullptr) return SignatureVerdict::kNotForCodeSigning;
  const auto name = exact_common_name(*facts.signer);
  if (!name) return SignatureVerdict::kNameNotExact;
  if (policy.publisher.empty() || *name != policy.publisher) return SignatureVerdict::kOtherPublisher;
  if (!policy.ca_pins.empty() && !chain_holds_a_pin(facts, policy)) return SignatureVerdict::kPinnedCaMissing;
  return SignatureVerdict::kAccepted;
}

std::string describe(SignatureVerdict verdict, const SignatureFacts& facts) {
  char codes[64];
  std::snprintf(codes, sizeof codes, "trust 0x%08X, chain status 0x%08X", static_cast<unsigned>(facts.trust_result),
                static_cast<unsigned>(facts.chain_error_status));
  std::string line = "package signature: ";
  line += verdict_name(verdict);
  line += " (";
  if (table_refused(facts.certificate_table)) {
    line += describe(facts.certificate_table);
    return line + ")";
  }
  line += codes;
  if (!facts.signer) return line + ", signer certificate unreadable)";
  line += ", signer";
  for (const Text& name : facts.signer->subject_common_names) {
    // An embedded U+0000 is shown, not allowed to end the line early.
    std::string shown;
    for (const char ch : text_to_utf8(name)) shown += ch == '\0' ? std::string("\\0") : std::string(1, ch);
    line += " \"" + shown + "\"";
  }
  if (facts.signer->subject_common_names.empty()) line += " without a common name";
  if (const char* problem = code_signing_problem(*facts.signer)) {
    line += ", ";
    line += problem;
  }
  if (const char* problem = chain_usage_problem(facts.intermediate_cas, kOidCodeSigning)) {
    line += ", ";
    line += problem;
  }
  return line + ")";
}

std::vector<CertificateFingerprint> parse_ca_pins(std::string_view list) {
  std::vector<CertificateFingerprint> pins;
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",;");
    pins.push_back(parse_sha256_hex(list.substr(0, end)));
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  }
  return pins;
}

}  // namespace qiro
