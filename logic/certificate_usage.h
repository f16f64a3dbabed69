#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "logic/certificate_fields.h"
#include "logic/text.h"

// What a certificate must say about itself to count as a package's signer or
// as the time-stamping authority behind a signature's timestamp. Windows
// checks part of this in its chain engine; these rules are ours, stricter,
// and the same on every system.
namespace qiro {

// Why the certificate may not sign packages, or nullptr when it may: it must
// carry the code-signing extended key usage, must not be a CA, and, if it has
// a key usage extension, must allow digitalSignature.
const char* code_signing_problem(const CertificateFields& certificate);

// Why the certificate may not vouch for a timestamp, or nullptr when it may
// (RFC 3161, 2.3): an extended key usage extension, marked critical, whose
// only purpose is time stamping; not a CA.
const char* time_stamping_problem(const CertificateFields& certificate);

// Why the CA certificates between a certificate and its root do not pass
// `usage_oid` on, or nullptr when they do: each one that carries an extended
// key usage extension must list that usage or anyExtendedKeyUsage, as
// Windows' chain engine narrows usages along a chain (Wine's does not). One
// that could not be read (nullopt) passes nothing on. The root is not among
// them: the system's trust in it is its own.
const char* chain_usage_problem(std::span<const std::optional<CertificateFields>> intermediate_cas,
                                std::string_view usage_oid);

// The subject's name exactly as written: its one common name, whole. nullopt
// when the subject holds no CN, two or more, or one with U+0000 in it.
std::optional<Text> exact_common_name(const CertificateFields& certificate);

}  // namespace qiro
