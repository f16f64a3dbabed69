#pragma once

// Every object identifier the program compares against, in dotted form (as
// dotted_oid gives them and as the system's CRYPT_ATTRIBUTE and
// CERT_ENHKEY_USAGE name them): one spelling each, for logic/ and win/ alike.
namespace qiro {

// Names and certificate extensions (RFC 5280).
inline constexpr char kOidCommonName[] = "2.5.4.3";
inline constexpr char kOidBasicConstraints[] = "2.5.29.19";
inline constexpr char kOidKeyUsage[] = "2.5.29.15";
inline constexpr char kOidExtendedKeyUsage[] = "2.5.29.37";

// Extended key usages.
inline constexpr char kOidServerAuth[] = "1.3.6.1.5.5.7.3.1";
inline constexpr char kOidCodeSigning[] = "1.3.6.1.5.5.7.3.3";
inline constexpr char kOidTimeStamping[] = "1.3.6.1.5.5.7.3.8";
inline constexpr char kOidAnyExtendedKeyUsage[] = "2.5.29.37.0";

// Hash algorithms of message imprints and signers.
inline constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";
inline constexpr char kOidSha1[] = "1.3.14.3.2.26";

// Signed attributes: a signer's message digest (PKCS #9), and the
// unauthenticated attribute that carries an RFC 3161 timestamp token in an
// Authenticode signature.
inline constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
inline constexpr char kOidRfc3161CounterSign[] = "1.3.6.1.4.1.311.3.3.1";

}  // namespace qiro
