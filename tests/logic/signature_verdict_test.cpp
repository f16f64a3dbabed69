#include "logic/signature_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qiro {
namespace {

const Text kPublisher = u"キロプラコル デモ配布元";

constexpr std::int32_t kBadDigest = static_cast<std::int32_t>(0x80096010u);     // TRUST_E_BAD_DIGEST
constexpr std::int32_t kNoSignerCert = static_cast<std::int32_t>(0x80096002u);  // TRUST_E_NO_SIGNER_CERT
constexpr std::int32_t kFileError = static_cast<std::int32_t>(0x80092003u);     // CRYPT_E_FILE_ERROR
constexpr std::uint32_t kNotTimeValid = 0x1;                                    // CERT_TRUST_IS_NOT_TIME_VALID
constexpr std::uint32_t kNotValidForUsage = 0x10;                               // CERT_TRUST_IS_NOT_VALID_FOR_USAGE
constexpr std::uint32_t kUntrustedRoot = 0x20;                                  // CERT_TRUST_IS_UNTRUSTED_ROOT
constexpr std::uint32_t kPartialChain = 0x10000;                                // CERT_TRUST_IS_PARTIAL_CHAIN

struct VerdictCase {
  const char* name;
  SignatureFacts facts;
  Text expected_publisher;
  SignatureVerdict verdict;
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class SignatureVerdictTable : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SignatureVerdictTable, JudgesTheFacts) {
  const VerdictCase& c = GetParam();
  EXPECT_EQ(judge_signature(c.facts, c.expected_publisher), c.verdict) << describe(c.verdict, c.facts);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SignatureVerdictTable,
    ::testing::Values(
        VerdictCase{"publisher_signed", {.signer_name = kPublisher}, kPublisher, SignatureVerdict::kAccepted},
        VerdictCase{"ascii_publisher", {.signer_name = u"Qiro KK"}, u"Qiro KK", SignatureVerdict::kAccepted},
        VerdictCase{"unsigned", {.trust_result = kTrustNoSignature}, kPublisher, SignatureVerdict::kNotSigned},
        VerdictCase{"one_byte_changed",
                    {.trust_result = kBadDigest, .signer_name = kPublisher},
                    kPublisher,
                    SignatureVerdict::kSignatureBroken},
        VerdictCase{
            "no_signer_certificate", {.trust_result = kNoSignerCert}, kPublisher, SignatureVerdict::kSignatureBroken},
        VerdictCase{"unreadable_file", {.trust_result = kFileError}, kPublisher, SignatureVerdict::kSignatureBroken},
        VerdictCase{"self_signed_with_the_publishers_name",
                    {.chain_error_status = kUntrustedRoot, .signer_name = kPublisher},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"issuer_not_in_the_root_store",
                    {.chain_error_status = kPartialChain, .signer_name = kPublisher},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"expired_without_timestamp",
                    {.chain_error_status = kNotTimeValid, .signer_name = kPublisher},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"not_a_code_signing_certificate",
                    {.chain_error_status = kNotValidForUsage, .signer_name = kPublisher},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"broken_signature_wins_over_the_chain",
                    {.trust_result = kBadDigest, .chain_error_status = kUntrustedRoot},
                    kPublisher,
                    SignatureVerdict::kSignatureBroken},
        VerdictCase{"untrusted_chain_wins_over_the_name",
                    {.chain_error_status = kUntrustedRoot, .signer_name = u"Other Publisher KK"},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{
            "another_publisher", {.signer_name = u"Other Publisher KK"}, kPublisher, SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_in_other_case", {.signer_name = u"qiro kk"}, u"Qiro KK", SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_with_a_trailing_space",
                    {.signer_name = kPublisher + u" "},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_that_only_starts_alike",
                    {.signer_name = u"キロプラコル デモ"},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_with_a_longer_tail",
                    {.signer_name = kPublisher + u"X"},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        // デ decomposed into テ and the combining voiced mark: it looks the
        // same, but it is not the name the certificate authority checked.
        VerdictCase{"decomposed_name",
                    {.signer_name = u"キロプラコル テ\u3099モ配布元"},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"full_width_space_in_the_name",
                    {.signer_name = u"キロプラコル\u3000デモ配布元"},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"certificate_without_a_name", {.signer_name = u""}, kPublisher, SignatureVerdict::kOtherPublisher},
        VerdictCase{
            "no_expected_publisher_accepts_nobody", {.signer_name = u""}, u"", SignatureVerdict::kOtherPublisher}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Any error bit of the chain, alone, refuses the package: none of them is
// harmless enough to pass (revocation is not checked, so its bits never
// appear for a good package).
class ChainErrorBit : public ::testing::TestWithParam<int> {};

TEST_P(ChainErrorBit, AloneRefusesThePackage) {
  const SignatureFacts facts{.chain_error_status = 1u << GetParam(), .signer_name = kPublisher};
  EXPECT_EQ(judge_signature(facts, kPublisher), SignatureVerdict::kChainNotTrusted);
}

INSTANTIATE_TEST_SUITE_P(EveryBit, ChainErrorBit, ::testing::Range(0, 32));

TEST(SignatureVerdictDescription, NamesTheVerdictTheCodesAndTheSigner) {
  const SignatureFacts facts{
      .trust_result = kBadDigest, .chain_error_status = kPartialChain, .signer_name = kPublisher};
  EXPECT_EQ(describe(SignatureVerdict::kSignatureBroken, facts),
            "package signature: signature broken (trust 0x80096010, chain status 0x00010000, signer "
            "\"キロプラコル デモ配布元\")");
}

}  // namespace
}  // namespace qiro
