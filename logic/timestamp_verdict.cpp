/*
 * Decides whether a timestamp counts by testing the collected facts in a fixed order, and words
 * the outcome for the trace. The order carries meaning: the early checks establish that the
 * TSTInfo and the authority's certificate exist before later ones dereference them. describe reads
 * the same facts again to fill in details, so it must be given the very facts that the verdict
 * came from.
 */
#include "logic/timestamp_verdict.h"

#include <cstdio>

#include "logic/certificate_usage.h"
#include "logic/oids.h"

namespace qiro {

TimestampVerdict judge_timestamp(const TimestampFacts& facts) {
  if (!facts.info) return TimestampVerdict::kUnreadable;
  if (facts.info->hash_algorithm_oid != kOidSha256) return TimestampVerdict::kNotSha256;
  // The authority vouched for this very signature, not for another one.
  if (facts.info->hashed_message != facts.signature_digest) return TimestampVerdict::kOtherSignature;
  if (facts.token_digest_algorithm_oid != kOidSha256) return TimestampVerdict::kTokenDigestNotSha256;
  // A missing attribute fails like a differing one, since without it nothing ties the signer's
  // signature to this TSTInfo.
  if (!facts.token_message_digest || *facts.token_message_digest != facts.tst_info_digest)
    return TimestampVerdict::kTokenDigestDiffers;
  // Must come before the usage check below, which dereferences the certificate.
  if (!facts.authority) return TimestampVerdict::kAuthorityUnknown;
  if (!facts.token_signature_verified) return TimestampVerdict::kTokenSignatureBroken;
  // Whose word it is: a certificate made for time stamping and nothing
  // else. Wine's chain engine passes one without any usage, and a CA (the
  // root itself) as well.
  if (time_stamping_problem(*facts.authority) != nullptr) return TimestampVerdict::kAuthorityNotForTimeStamping;
  if (chain_usage_problem(facts.authority_intermediate_cas, kOidTimeStamping) != nullptr)
    return TimestampVerdict::kIssuerNotForTimeStamping;
  // A chain that was never built reads as all bits set, so it fails like one with errors; only a
  // status of 0 passes.
  if (facts.authority_chain_status.value_or(~0u) != 0) return TimestampVerdict::kAuthorityChainNotTrusted;
  return TimestampVerdict::kCounted;
}

// The usage helpers return null when they find no problem, and appending null to a string is
// undefined; a verdict paired with other facts could do that, or dereference an empty optional.
std::string describe(TimestampVerdict verdict, const TimestampFacts& facts) {
  const std::string authority = "the time-stamping authority does not count: ";
  switch (verdict) {
    case TimestampVerdict::kCounted: return "the timestamp counts";
    case TimestampVerdict::kUnreadable: return "the timestamp token holds no readable TSTInfo";
    case TimestampVerdict::kNotSha256:
      return "the timestamp's imprint is not a SHA-256 (" + facts.info->hash_algorithm_oid + ")";
    case TimestampVerdict::kOtherSignature: return "the timestamp vouches for another signature";
    case TimestampVerdict::kTokenDigestNotSha256:
      return "the timestamp token's signer digests with " + facts.token_digest_algorithm_oid + ", not SHA-256";
    case TimestampVerdict::kTokenDigestDiffers: return "the timestamp token's message digest is not its content's";
    case TimestampVerdict::kAuthorityUnknown: return "the timestamp token carries no certificate of its signer";
    case TimestampVerdict::kTokenSignatureBroken: return "the timestamp token's signature does not verify";
    case TimestampVerdict::kAuthorityNotForTimeStamping: return authority + time_stamping_problem(*facts.authority);
    case TimestampVerdict::kIssuerNotForTimeStamping:
      return authority + chain_usage_problem(facts.authority_intermediate_cas, kOidTimeStamping);
    case TimestampVerdict::kAuthorityChainNotTrusted: {
      // judge_timestamp folds both cases into one verdict; they are told apart again here.
      if (!facts.authority_chain_status) return authority + "no chain was built";
      char status[48];
      // Eight padded hex digits make 23 characters, well within the buffer: a status of 0x20 gives
      // "chain status 0x00000020".
      std::snprintf(status, sizeof status, "chain status 0x%08X", static_cast<unsigned>(*facts.authority_chain_status));
      return authority + status;
    }
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "unknown";
}

}  // namespace qiro
