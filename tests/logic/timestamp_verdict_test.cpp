// When a timestamp lets an expired publisher certificate pass: every part of
// the token must check out, the first that does not is the reason.
#include "logic/timestamp_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/oids.h"

namespace qiro {
namespace {

// Each status is a different bit, so the eight hex digits in the expected reason show which one
// was passed on: 0x20 reads as 0x00000020.
constexpr std::uint32_t kUntrustedRoot = 0x20;    // CERT_TRUST_IS_UNTRUSTED_ROOT
constexpr std::uint32_t kPartialChain = 0x10000;  // CERT_TRUST_IS_PARTIAL_CHAIN
constexpr std::uint32_t kNotTimeValid = 0x1;      // CERT_TRUST_IS_NOT_TIME_VALID

CertificateFields authority() {
  // The shape of a time-stamping signer that counts: no CA, with a critical extended key usage
  // that holds time stamping alone. The table below takes away one of these properties at a time.
  return CertificateFields{.subject_common_names = {u"Qiro TSA"},
                           .has_extended_key_usage = true,
                           .extended_key_usage_critical = true,
                           .extended_key_usages = {kOidTimeStamping}};
}

// The caller picks the usages, as an issuing CA's own extended key usage limits what the
// certificates under it count for: with time stamping the token passes, with code signing alone it
// does not.
CertificateFields intermediate_ca(std::vector<std::string> usages) {
  return CertificateFields{.subject_common_names = {u"Qiro Sub CA"},
                           .is_ca = true,
                           .has_extended_key_usage = true,
                           .extended_key_usages = std::move(usages)};
}

// A token that counts: a SHA-256 imprint of this signature, signed with
// SHA-256 over its TSTInfo by a time-stamping authority whose chain holds.
TimestampFacts sound_token() {
  // Two pairs have to agree: the imprint with the signature's digest, and the token's message
  // digest with the digest of the TSTInfo. Plain words are enough here because the cases only need
  // digests that are equal or different. A chain status of 0 means a chain was built without
  // errors; no status at all means none was built.
  return TimestampFacts{
      .info = TimestampInfo{.hash_algorithm_oid = kOidSha256, .hashed_message = "signature digest", .unix_seconds = 1},
      .signature_digest = "signature digest",
      .token_digest_algorithm_oid = kOidSha256,
      .token_message_digest = "tstinfo digest",
      .tst_info_digest = "tstinfo digest",
      .authority = authority(),
      .token_signature_verified = true,
      .authority_intermediate_cas = {intermediate_ca({kOidTimeStamping})},
      .authority_chain_status = 0,
  };
}

// Every call starts from a fresh sound token, so a case carries its own flaw and nothing from the
// others. The change is a template parameter because the cases pass generic lambdas, which receive
// the facts by reference and edit them in place.
template <typename Change>
TimestampFacts sound_but(Change change) {
  TimestampFacts facts = sound_token();
  change(facts);
  return facts;
}

// The facts are the input; the verdict and its wording are both expected results, so a case fails
// if the right verdict is explained wrongly.
struct TimestampCase {
  const char* what;
  TimestampFacts facts;
  TimestampVerdict verdict;
  const char* reason;
};

TEST(TimestampVerdict, CountsOnlyASoundTokenOfATrustedAuthority) {
  // Apart from the last row, each row has at most one flaw, so its verdict can come from that step
  // alone. An empty list of intermediates passes, since no issuing CA is there to object, whereas
  // a list holding nullopt is a CA whose certificate could not be read and is refused.
  const TimestampCase cases[] = {
      {"sound token", sound_token(), TimestampVerdict::kCounted, "the timestamp counts"},
      {"no intermediate CA", sound_but([](auto& f) { f.authority_intermediate_cas.clear(); }),
       TimestampVerdict::kCounted, "the timestamp counts"},
      {"unreadable TSTInfo", sound_but([](auto& f) { f.info.reset(); }), TimestampVerdict::kUnreadable,
       "the timestamp token holds no readable TSTInfo"},
      {"SHA-1 imprint", sound_but([](auto& f) { f.info->hash_algorithm_oid = kOidSha1; }), TimestampVerdict::kNotSha256,
       "the timestamp's imprint is not a SHA-256 (1.3.14.3.2.26)"},
      {"imprint of another signature", sound_but([](auto& f) { f.info->hashed_message = "another digest"; }),
       TimestampVerdict::kOtherSignature, "the timestamp vouches for another signature"},
      {"token signed over SHA-1", sound_but([](auto& f) { f.token_digest_algorithm_oid = kOidSha1; }),
       TimestampVerdict::kTokenDigestNotSha256, "the timestamp token's signer digests with 1.3.14.3.2.26, not SHA-256"},
      {"token digest of other content", sound_but([](auto& f) { f.token_message_digest = "another digest"; }),
       TimestampVerdict::kTokenDigestDiffers, "the timestamp token's message digest is not its content's"},
      {"token without message digest", sound_but([](auto& f) { f.token_message_digest.reset(); }),
       TimestampVerdict::kTokenDigestDiffers, "the timestamp token's message digest is not its content's"},
      {"no authority certificate", sound_but([](auto& f) { f.authority.reset(); }), TimestampVerdict::kAuthorityUnknown,
       "the timestamp token carries no certificate of its signer"},
      {"forged token signature", sound_but([](auto& f) { f.token_signature_verified = false; }),
       TimestampVerdict::kTokenSignatureBroken, "the timestamp token's signature does not verify"},
      {"authority without usage", sound_but([](auto& f) { f.authority->has_extended_key_usage = false; }),
       TimestampVerdict::kAuthorityNotForTimeStamping,
       "the time-stamping authority does not count: no extended key usage"},
      {"authority is a CA", sound_but([](auto& f) { f.authority->is_ca = true; }),
       TimestampVerdict::kAuthorityNotForTimeStamping, "the time-stamping authority does not count: a CA certificate"},
      {"under an intermediate for code signing only",
       sound_but([](auto& f) { f.authority_intermediate_cas = {intermediate_ca({kOidCodeSigning})}; }),
       TimestampVerdict::kIssuerNotForTimeStamping,
       "the time-stamping authority does not count: an issuing CA's extended key usage does not allow it"},
      {"under an unreadable intermediate", sound_but([](auto& f) { f.authority_intermediate_cas = {std::nullopt}; }),
       TimestampVerdict::kIssuerNotForTimeStamping,
       "the time-stamping authority does not count: an issuing CA's certificate cannot be read"},
      {"self-made authority with the right usage",
       sound_but([](auto& f) { f.authority_chain_status = kUntrustedRoot; }),
       TimestampVerdict::kAuthorityChainNotTrusted,
       "the time-stamping authority does not count: chain status 0x00000020"},
      {"authority under an unknown CA", sound_but([](auto& f) { f.authority_chain_status = kPartialChain; }),
       TimestampVerdict::kAuthorityChainNotTrusted,
       "the time-stamping authority does not count: chain status 0x00010000"},
      {"authority expired at the token's time", sound_but([](auto& f) { f.authority_chain_status = kNotTimeValid; }),
       TimestampVerdict::kAuthorityChainNotTrusted,
       "the time-stamping authority does not count: chain status 0x00000001"},
      {"no chain built", sound_but([](auto& f) { f.authority_chain_status.reset(); }),
       TimestampVerdict::kAuthorityChainNotTrusted, "the time-stamping authority does not count: no chain was built"},
      // The first failing step is the one named.
      {"forged and untrusted", sound_but([](auto& f) {
         // Two flaws at once fix the order of the steps: if the chain were judged before the
         // signature, the verdict would be kAuthorityChainNotTrusted and the reason would give
         // chain status 0x00000020.
         f.token_signature_verified = false;
         f.authority_chain_status = kUntrustedRoot;
       }),
       TimestampVerdict::kTokenSignatureBroken, "the timestamp token's signature does not verify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The description gets the same facts as the judgement, because some reasons quote them: the
    // OID of a digest that is not SHA-256, or the chain status in hex.
    const TimestampVerdict verdict = judge_timestamp(c.facts);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(describe(verdict, c.facts), c.reason);
  }
}

}  // namespace
}  // namespace qiro
