/*
 * Judges a certificate by its already parsed fields. The three usage checks test their rules in
 * sequence and return a fixed text for the first one broken, or nullptr, so the order decides
 * which reason the caller sees. The name lookup stands apart and answers nullopt without a reason.
 */
#include "logic/certificate_usage.h"

#include <algorithm>

#include "logic/oids.h"

namespace qiro {

const char* code_signing_problem(const CertificateFields& certificate) {
  const auto& usages = certificate.extended_key_usages;
  if (!certificate.has_extended_key_usage) return "no extended key usage";
  if (std::find(usages.begin(), usages.end(), kOidCodeSigning) == usages.end())
    return "extended key usage without code signing";
  if (certificate.is_ca) return "a CA certificate";
  if (certificate.allows_digital_signature == false) return "key usage without digitalSignature";
  return nullptr;
}

const char* time_stamping_problem(const CertificateFields& certificate) {
  if (!certificate.has_extended_key_usage) return "no extended key usage";
  // The size test comes first, so front() is not reached on an empty list.
  if (certificate.extended_key_usages.size() != 1 || certificate.extended_key_usages.front() != kOidTimeStamping)
    return "extended key usage other than time stamping alone";
  if (!certificate.extended_key_usage_critical) return "extended key usage not critical";
  if (certificate.is_ca) return "a CA certificate";
  return nullptr;
}

const char* chain_usage_problem(std::span<const std::optional<CertificateFields>> intermediate_cas,
                                std::string_view usage_oid) {
  for (const auto& ca : intermediate_cas) {
    if (!ca) return "an issuing CA's certificate cannot be read";
    // A CA without the extension sets no limit; an empty span likewise ends in nullptr.
    if (!ca->has_extended_key_usage) continue;
    const auto& usages = ca->extended_key_usages;
    if (std::find(usages.begin(), usages.end(), usage_oid) == usages.end() &&
        std::find(usages.begin(), usages.end(), kOidAnyExtendedKeyUsage) == usages.end())
      return "an issuing CA's extended key usage does not allow it";
  }
  return nullptr;
}

std::optional<Text> exact_common_name(const CertificateFields& certificate) {
  if (certificate.subject_common_names.size() != 1) return std::nullopt;
  const Text& name = certificate.subject_common_names.front();
  // Code that stops at a terminator would read "A", U+0000, "B" as just "A", so such a name is
  // refused.
  if (name.find(u'\0') != Text::npos) return std::nullopt;
  return name;
}

}  // namespace qiro
