#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "logic/text.h"

// The parts of an X.509 certificate that decide who signed a package and
// what the certificate may be used for, read from its DER bytes by our own
// bounds-checked code: the system's name functions shorten, pick and fall
// back (the first of two CNs, a CN cut at U+0000, the alternative name when
// the subject has no CN), and Wine's chain engine ignores usage limits.
namespace qiro {

struct CertificateFields {
  // Every common name (2.5.4.3) of the subject, in the order stored, each
  // decoded whole (an embedded U+0000 stays). Empty when the subject has none;
  // the subject alternative name is never looked at.
  std::vector<Text> subject_common_names;
  // Basic constraints say cA TRUE.
  bool is_ca = false;
  // Key usage: nullopt when the certificate has no key usage extension,
  // else whether it allows digitalSignature.
  std::optional<bool> allows_digital_signature;
  // Extended key usage: whether the extension is there, whether it is
  // marked critical, and its purposes in dotted form.
  bool has_extended_key_usage = false;
  bool extended_key_usage_critical = false;
  std::vector<std::string> extended_key_usages;
};

// nullopt when `der` is not one well-formed certificate: bad DER, a subject
// CN in a string type or encoding that cannot be decoded exactly, malformed
// basic constraints, key usage or extended key usage, or an extension that
// appears twice.
std::optional<CertificateFields> read_certificate_fields(std::span<const std::uint8_t> der);

}  // namespace qiro
