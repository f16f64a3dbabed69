#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logic/certificate_fields.h"
#include "logic/timestamp_token.h"

// Whether an RFC 3161 timestamp on a code signature counts, decided from
// what the system found out about its token. A counted timestamp lets a
// signature made while the publisher's certificate was valid stay good after
// it expired, so every part of it must check out; the Windows side only
// collects these facts.
namespace qiro {

struct TimestampFacts {
  // The token's TSTInfo as our reader sees it; nullopt when unreadable.
  std::optional<TimestampInfo> info;
  // SHA-256 of the timestamped signature's encrypted digest: the imprint
  // the authority must have vouched for.
  std::string signature_digest;
  // The token's own signer: its digest algorithm, its message digest
  // attribute (nullopt: none, or not one OCTET STRING) and the SHA-256 of
  // the TSTInfo that attribute must equal.
  std::string token_digest_algorithm_oid;
  std::optional<std::string> token_message_digest;
  std::string tst_info_digest;
  // The authority's certificate as our reader sees it; nullopt when the
  // token names none that it carries, or it cannot be read.
  std::optional<CertificateFields> authority;
  // Whether the system verified the token's signature with that certificate.
  bool token_signature_verified = false;
  // The authority's chain at the token's time: the CAs between it and the
  // root (nullopt: unreadable) and CERT_TRUST_STATUS::dwErrorStatus;
  // nullopt when no chain was built.
  std::vector<std::optional<CertificateFields>> authority_intermediate_cas;
  std::optional<std::uint32_t> authority_chain_status;
};

enum class TimestampVerdict {
  kCounted,
  kUnreadable,                   // no well-formed TSTInfo
  kNotSha256,                    // the imprint is not a SHA-256
  kOtherSignature,               // the imprint is not this signature's
  kTokenDigestNotSha256,         // the token's signer digests with another algorithm
  kTokenDigestDiffers,           // the token's message digest is not its TSTInfo's
  kAuthorityUnknown,             // no certificate of the token's signer in the token
  kTokenSignatureBroken,         // the token's signature does not verify with it
  kAuthorityNotForTimeStamping,  // the authority's own certificate
  kIssuerNotForTimeStamping,     // a CA above it leaves out time stamping
  kAuthorityChainNotTrusted,     // an error bit in the authority's chain
};

// Counted only when the token is a TSTInfo whose imprint is the SHA-256 of
// this signature's encrypted digest, its signer digests with SHA-256 and
// its message digest is the TSTInfo's, its signature verifies with the
// authority's certificate, that certificate is for time stamping alone
// (critical, not a CA), every intermediate CA above it with an extended key
// usage allows time stamping, and the chain has no error bit at that time.
// The first failing step is the verdict.
TimestampVerdict judge_timestamp(const TimestampFacts& facts);

// The reason for the support trace, for any verdict but kCounted.
std::string describe(TimestampVerdict verdict, const TimestampFacts& facts);

}  // namespace qiro
