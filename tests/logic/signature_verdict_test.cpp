/*
 * Checks the verdict on a package signature, given facts that were gathered beforehand: the state
 * of the certificate table, the trust result, the chain status and the fields of the certificates.
 * The builders make facts that pass, and the cases change them, so the expected verdict shows
 * which check refuses and which one comes first when two would. The facts are plain values built
 * here, so no signed file or certificate store is needed. Further tests cover pinned CAs and their
 * parsing, the chain error bits one by one, and the wording of the verdicts.
 */
#include "logic/signature_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "logic/oids.h"

namespace qiro {
namespace {

// Holds an ordinary space and the composed デ. Cases below swap these for U+3000 and the decomposed
// form, so normalizing this literal or those could remove the difference they test. It must stay
// above kPolicy, which is initialized from it.
const Text kPublisher = u"キロプラコル デモ配布元";
// Sets no CA pins, so any trusted chain will do and the name decides.
const SignerPolicy kPolicy{.publisher = kPublisher};

// A code-signing certificate with this one common name.
CertificateFields signed_by(const Text& name) {
  // Acceptance depends on these usage fields: the SignerFields cases withdraw the signature right
  // or the extended usage and then expect kNotForCodeSigning.
  return CertificateFields{.subject_common_names = {name},
                           .allows_digital_signature = true,
                           .has_extended_key_usage = true,
                           .extended_key_usages = {kOidCodeSigning}};
}

// Differs from the signer's certificate in being a CA; the usage passed in decides whether a chain
// through it may sign code.
CertificateFields intermediate_ca(const char* usage) {
  return CertificateFields{.subject_common_names = {u"Qiro Sub CA"},
                           .is_ca = true,
                           .has_extended_key_usage = true,
                           .extended_key_usages = {usage}};
}
CertificateFields server_only_ca() { return intermediate_ca(kOidServerAuth); }
CertificateFields code_signing_ca() { return intermediate_ca(kOidCodeSigning); }

// These codes have the top bit set and do not fit a signed 32-bit value as written, so they are
// converted from unsigned. The bit pattern stays, and describe prints 0x80096010 again.
constexpr std::int32_t kBadDigest = static_cast<std::int32_t>(0x80096010u);     // TRUST_E_BAD_DIGEST
constexpr std::int32_t kNoSignerCert = static_cast<std::int32_t>(0x80096002u);  // TRUST_E_NO_SIGNER_CERT
constexpr std::int32_t kFileError = static_cast<std::int32_t>(0x80092003u);     // CRYPT_E_FILE_ERROR
// The chain constants are single bits of one status word, unlike the trust results above, which
// are whole values.
constexpr std::uint32_t kNotTimeValid = 0x1;                                    // CERT_TRUST_IS_NOT_TIME_VALID
constexpr std::uint32_t kNotValidForUsage = 0x10;                               // CERT_TRUST_IS_NOT_VALID_FOR_USAGE
constexpr std::uint32_t kUntrustedRoot = 0x20;                                  // CERT_TRUST_IS_UNTRUSTED_ROOT
constexpr std::uint32_t kPartialChain = 0x10000;                                // CERT_TRUST_IS_PARTIAL_CHAIN

struct VerdictCase {
  const char* name;
  // Fields that a case leaves out keep their defaults, and those stand for a check that passed: a
  // case that sets just the signer can be accepted.
  SignatureFacts facts;
  // Given per case instead of through kPolicy, so that an ASCII name and an empty one can be
  // expected too.
  Text expected_publisher;
  SignatureVerdict verdict;
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

// Both tables, Certificates and SignerFields, run through this fixture and its one test body.
class SignatureVerdictTable : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SignatureVerdictTable, JudgesTheFacts) {
  const VerdictCase& c = GetParam();
  // The message describes the expected verdict with the facts; the verdict really given comes from
  // gtest's own output.
  EXPECT_EQ(judge_signature(c.facts, SignerPolicy{.publisher = c.expected_publisher}), c.verdict)
      << describe(c.verdict, c.facts);
}

// Where two facts are bad, the earlier check names the verdict: a broken signature before the
// chain, then the chain or the issuer's usage before the name. One unsuitable intermediate is
// enough: a nullopt entry refuses the package even beside a CA for code signing. Names must match
// exactly, with no folding of case, trimming or Unicode normalization. An empty expected publisher
// refuses even a signer whose name is empty, although the two are equal, so an unset policy does
// not let anyone through.
INSTANTIATE_TEST_SUITE_P(
    Certificates, SignatureVerdictTable,
    ::testing::Values(
        VerdictCase{"publisher_signed", {.signer = signed_by(kPublisher)}, kPublisher, SignatureVerdict::kAccepted},
        VerdictCase{"ascii_publisher", {.signer = signed_by(u"Qiro KK")}, u"Qiro KK", SignatureVerdict::kAccepted},
        VerdictCase{"unsigned", {.trust_result = kTrustNoSignature}, kPublisher, SignatureVerdict::kNotSigned},
        VerdictCase{"one_byte_changed",
                    {.trust_result = kBadDigest, .signer = signed_by(kPublisher)},
                    kPublisher,
                    SignatureVerdict::kSignatureBroken},
        VerdictCase{
            "no_signer_certificate", {.trust_result = kNoSignerCert}, kPublisher, SignatureVerdict::kSignatureBroken},
        VerdictCase{"unreadable_file", {.trust_result = kFileError}, kPublisher, SignatureVerdict::kSignatureBroken},
        VerdictCase{"self_signed_with_the_publishers_name",
                    {.chain_error_status = kUntrustedRoot, .signer = signed_by(kPublisher)},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"issuer_not_in_the_root_store",
                    {.chain_error_status = kPartialChain, .signer = signed_by(kPublisher)},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"expired_without_timestamp",
                    {.chain_error_status = kNotTimeValid, .signer = signed_by(kPublisher)},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"not_a_code_signing_certificate",
                    {.chain_error_status = kNotValidForUsage, .signer = signed_by(kPublisher)},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"under_an_intermediate_for_server_authentication_only",
                    {.signer = signed_by(kPublisher), .intermediate_cas = {server_only_ca()}},
                    kPublisher,
                    SignatureVerdict::kIssuerNotForCodeSigning},
        VerdictCase{"under_an_intermediate_for_code_signing",
                    {.signer = signed_by(kPublisher), .intermediate_cas = {code_signing_ca(), std::nullopt}},
                    kPublisher,
                    SignatureVerdict::kIssuerNotForCodeSigning},
        VerdictCase{"server_only_intermediate_with_another_name",
                    {.signer = signed_by(u"Other Publisher KK"), .intermediate_cas = {server_only_ca()}},
                    kPublisher,
                    SignatureVerdict::kIssuerNotForCodeSigning},
        VerdictCase{"code_signing_intermediate_passes",
                    {.signer = signed_by(kPublisher), .intermediate_cas = {code_signing_ca()}},
                    kPublisher,
                    SignatureVerdict::kAccepted},
        VerdictCase{"broken_signature_wins_over_the_chain",
                    {.trust_result = kBadDigest, .chain_error_status = kUntrustedRoot},
                    kPublisher,
                    SignatureVerdict::kSignatureBroken},
        VerdictCase{"untrusted_chain_wins_over_the_name",
                    {.chain_error_status = kUntrustedRoot, .signer = signed_by(u"Other Publisher KK")},
                    kPublisher,
                    SignatureVerdict::kChainNotTrusted},
        VerdictCase{"another_publisher",
                    {.signer = signed_by(u"Other Publisher KK")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{
            "name_in_other_case", {.signer = signed_by(u"qiro kk")}, u"Qiro KK", SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_with_a_trailing_space",
                    {.signer = signed_by(kPublisher + u" ")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_that_only_starts_alike",
                    {.signer = signed_by(u"キロプラコル デモ")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"name_with_a_longer_tail",
                    {.signer = signed_by(kPublisher + u"X")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        // デ decomposed into テ and the combining voiced mark: it looks the
        // same, but it is not the name the certificate authority checked.
        VerdictCase{"decomposed_name",
                    {.signer = signed_by(u"キロプラコル テ\u3099モ配布元")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"full_width_space_in_the_name",
                    {.signer = signed_by(u"キロプラコル\u3000デモ配布元")},
                    kPublisher,
                    SignatureVerdict::kOtherPublisher},
        VerdictCase{"empty_common_name", {.signer = signed_by(u"")}, kPublisher, SignatureVerdict::kOtherPublisher},
        VerdictCase{"no_expected_publisher_accepts_nobody",
                    {.signer = signed_by(u"")},
                    u"",
                    SignatureVerdict::kOtherPublisher}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Starts from facts that are accepted, so the change alone explains a refusal. The change must
// take its argument by reference; with a copy the facts would stay as they were and the package
// would be accepted.
template <typename Change>
SignatureFacts publisher_signed_but(Change change) {
  SignatureFacts facts{.signer = signed_by(kPublisher)};
  change(facts);
  return facts;
}

// The signer's name exactly as written, and the signer's certificate meant
// for code signing: Wine's name functions and chain engine tell neither.
INSTANTIATE_TEST_SUITE_P(
    SignerFields, SignatureVerdictTable,
    ::testing::Values(VerdictCase{"nul_and_more_after_the_name", publisher_signed_but([](auto& f) {
                                    // The length is passed because a literal without it would end
                                    // at the NUL, leaving the name equal to the publisher. With 2
                                    // the name gains a NUL and an x.
                                    f.signer->subject_common_names = {kPublisher + Text(u"\0x", 2)};
                                  }),
                                  kPublisher, SignatureVerdict::kNameNotExact},
                      VerdictCase{"nul_alone_after_the_name", publisher_signed_but([](auto& f) {
                                    // A single NUL at the end already makes the name inexact,
                                    // though it would look the same to code that stops at the
                                    // first NUL.
                                    f.signer->subject_common_names = {kPublisher + Text(u"\0", 1)};
                                  }),
                                  kPublisher, SignatureVerdict::kNameNotExact},
                      VerdictCase{"two_common_names_the_publisher_first", publisher_signed_but([](auto& f) {
                                    // The first name matches, but a second one makes the signer
                                    // ambiguous, so the verdict is kNameNotExact and not
                                    // kOtherPublisher.
                                    f.signer->subject_common_names.push_back(u"Other");
                                  }),
                                  kPublisher, SignatureVerdict::kNameNotExact},
                      VerdictCase{"two_common_names_both_the_publisher", publisher_signed_but([](auto& f) {
                                    // Even a repeated match is refused: the number of common names
                                    // counts, not just their content.
                                    f.signer->subject_common_names.push_back(kPublisher);
                                  }),
                                  kPublisher, SignatureVerdict::kNameNotExact},
                      VerdictCase{"no_common_name_publisher_only_elsewhere",
                                  publisher_signed_but([](auto& f) { f.signer->subject_common_names.clear(); }),
                                  kPublisher, SignatureVerdict::kNameNotExact},
                      VerdictCase{"certificate_unreadable", publisher_signed_but([](auto& f) { f.signer.reset(); }),
                                  kPublisher, SignatureVerdict::kNotForCodeSigning},
                      VerdictCase{"no_extended_key_usage", publisher_signed_but([](auto& f) {
                                    // The flag and the list change together, since a certificate
                                    // without the extension cannot list usages. The missing
                                    // extension is a refusal here, not a permission for every use.
                                    f.signer->has_extended_key_usage = false;
                                    f.signer->extended_key_usages.clear();
                                  }),
                                  kPublisher, SignatureVerdict::kNotForCodeSigning},
                      VerdictCase{"ca_as_signer", publisher_signed_but([](auto& f) { f.signer->is_ca = true; }),
                                  kPublisher, SignatureVerdict::kNotForCodeSigning},
                      VerdictCase{"key_encipherment_only",
                                  publisher_signed_but([](auto& f) { f.signer->allows_digital_signature = false; }),
                                  kPublisher, SignatureVerdict::kNotForCodeSigning},
                      VerdictCase{"usage_wins_over_the_name", publisher_signed_but([](auto& f) {
                                    // Either change alone would refuse the package; together they
                                    // show that the usage is judged before the name.
                                    f.signer->is_ca = true;
                                    f.signer->subject_common_names = {u"Other"};
                                  }),
                                  kPublisher, SignatureVerdict::kNotForCodeSigning},
                      VerdictCase{"untrusted_chain_wins_over_the_usage", publisher_signed_but([](auto& f) {
                                    // The signer is also a CA, which would give
                                    // kNotForCodeSigning, but the chain status is judged first.
                                    f.chain_error_status = kUntrustedRoot;
                                    f.signer->is_ca = true;
                                  }),
                                  kPublisher, SignatureVerdict::kChainNotTrusted}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A certificate table that does not fit ends the check before the system
// reads it; a missing one leaves the answer to the signature check.
TEST(SignatureVerdictTable, RefusesATableThatDoesNotFitWhateverElse) {
  // The signer and the chain are good in each round, so the table is the one reason for the
  // refusal.
  for (const auto check : {CertificateTableCheck::kTooLarge, CertificateTableCheck::kOutsideFile,
                           CertificateTableCheck::kLengthDiffers, CertificateTableCheck::kUnreadable}) {
    const SignatureFacts facts = publisher_signed_but([&](auto& f) { f.certificate_table = check; });
    EXPECT_EQ(judge_signature(facts, kPolicy), SignatureVerdict::kCertificateTableRefused) << describe(check);
  }
  // An absent table decides nothing itself: with a good trust result the package is accepted, and
  // with kTrustNoSignature it is reported as not signed.
  EXPECT_EQ(judge_signature(publisher_signed_but([](auto& f) { f.certificate_table = CertificateTableCheck::kAbsent; }),
                            kPolicy),
            SignatureVerdict::kAccepted);
  EXPECT_EQ(judge_signature({.certificate_table = CertificateTableCheck::kAbsent, .trust_result = kTrustNoSignature},
                            kPolicy),
            SignatureVerdict::kNotSigned);
}

// One repeated byte gives fingerprints that are easy to tell apart, and fingerprint(0xAA) equals a
// pin written as 64 letters a.
CertificateFingerprint fingerprint(std::uint8_t fill) {
  CertificateFingerprint print{};
  print.fill(fill);
  return print;
}

TEST(SignatureVerdictPins, AcceptOnlyAChainThroughAPinnedCa) {
  const SignatureFacts facts = publisher_signed_but([](auto& f) {
    f.chain_ca_fingerprints = {fingerprint(0x11), fingerprint(0x22)};
  });  // intermediate, root
  // The publisher stays the expected one, so the outcomes below differ through the pins.
  const auto pinned = [](std::vector<CertificateFingerprint> pins) {
    return SignerPolicy{.publisher = kPublisher, .ca_pins = std::move(pins)};
  };
  // An empty list switches the pin check off; it does not mean that no CA is allowed.
  EXPECT_EQ(judge_signature(facts, pinned({})), SignatureVerdict::kAccepted) << "no pin: any trusted CA";
  EXPECT_EQ(judge_signature(facts, pinned({fingerprint(0x22)})), SignatureVerdict::kAccepted) << "the root";
  EXPECT_EQ(judge_signature(facts, pinned({fingerprint(0x11)})), SignatureVerdict::kAccepted) << "the intermediate";
  // One CA in common is enough: of the pins 0x33 and 0x22 just the second is in the chain 0x11,
  // 0x22, and the package passes. With 0x33 alone nothing is shared.
  EXPECT_EQ(judge_signature(facts, pinned({fingerprint(0x33), fingerprint(0x22)})), SignatureVerdict::kAccepted)
      << "old and new CA while moving";
  EXPECT_EQ(judge_signature(facts, pinned({fingerprint(0x33)})), SignatureVerdict::kPinnedCaMissing);
  // With a pin set, a chain that lists no CA fingerprints cannot meet it, so missing data refuses
  // instead of skipping the check.
  EXPECT_EQ(judge_signature(publisher_signed_but([](auto&) {}), pinned({fingerprint(0x33)})),
            SignatureVerdict::kPinnedCaMissing)
      << "a chain without CAs";
  SignatureFacts other = facts;
  // The chain still holds the pinned 0x22, so the name is what refuses here.
  other.signer = signed_by(u"Other Publisher KK");
  EXPECT_EQ(judge_signature(other, pinned({fingerprint(0x22)})), SignatureVerdict::kOtherPublisher)
      << "the pin adds to the name; it does not replace it";
}

TEST(CaPins, ParseFromTheBuildSetting) {
  // Two hex digits make one byte, so a pin has 64 digits for 32 bytes. The parentheses matter:
  // braces would make a string of the two characters 64 and 'a'.
  const std::string a(64, 'a');
  // Upper-case digits must be read as well, and differing bytes let the test below see that the
  // first pair, BA, lands in byte 0.
  const std::string b = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  EXPECT_TRUE(parse_ca_pins("").empty());
  EXPECT_EQ(parse_ca_pins(a), std::vector<CertificateFingerprint>{fingerprint(0xAA)});
  const auto two = parse_ca_pins(a + "," + b);
  // Must stop the test on a wrong count, because the next line indexes the second pin.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1][0], 0xBA);
  EXPECT_EQ(parse_ca_pins(a + ";" + b).size(), 2u);
  // A wholly empty setting means no pins, but an empty entry in a list is an error. Dropping bad
  // entries quietly could leave an empty list, which accepts any trusted CA.
  EXPECT_THROW(parse_ca_pins(a + ",,"), std::invalid_argument);
  // One digit short, 63 instead of 64.
  EXPECT_THROW(parse_ca_pins(a.substr(1)), std::invalid_argument);
}

// Any error bit of the chain, alone, refuses the package: none of them is
// harmless enough to pass (revocation is not checked, so its bits never
// appear for a good package).
class ChainErrorBit : public ::testing::TestWithParam<int> {};

TEST_P(ChainErrorBit, AloneRefusesThePackage) {
  // The shift is done on an unsigned 1, so that bit 31 is reached without signed overflow;
  // parameter 16, for example, gives 0x10000, the partial chain bit.
  const SignatureFacts facts{.chain_error_status = 1u << GetParam(), .signer = signed_by(kPublisher)};
  EXPECT_EQ(judge_signature(facts, kPolicy), SignatureVerdict::kChainNotTrusted);
}

// The end of the range is left out, so the bits run from 0 to 31; a shift by 32 would be undefined
// for a 32-bit value.
INSTANTIATE_TEST_SUITE_P(EveryBit, ChainErrorBit, ::testing::Range(0, 32));

TEST(SignatureVerdictDescription, ShowsEveryNameAndTheUsageProblem) {
  // Combines a NUL inside a name, a second name and a usage problem. The text must show the NUL as
  // a visible \0, quote each name separately and put the usage problem last.
  const SignatureFacts facts = publisher_signed_but([](auto& f) {
    f.signer->subject_common_names = {kPublisher + Text(u"\0x", 2), u"Other"};
    f.signer->is_ca = true;
  });
  EXPECT_EQ(describe(SignatureVerdict::kNotForCodeSigning, facts),
            "package signature: signer certificate not for code signing (trust 0x00000000, chain status 0x00000000, "
            "signer \"キロプラコル デモ配布元\\0x\" \"Other\", a CA certificate)");
  // For a refused table the text gives the state of the table and leaves out the trust code, the
  // chain status and the signer.
  EXPECT_EQ(
      describe(SignatureVerdict::kCertificateTableRefused, {.certificate_table = CertificateTableCheck::kTooLarge}),
      "package signature: certificate table refused (certificate table above 1 MiB, not read)");
}

TEST(SignatureVerdictDescription, NamesTheVerdictTheCodesAndTheSigner) {
  // The negative trust result is printed as unsigned hex, and the chain status 0x10000 is padded
  // to eight digits.
  const SignatureFacts facts{
      .trust_result = kBadDigest, .chain_error_status = kPartialChain, .signer = signed_by(kPublisher)};
  EXPECT_EQ(describe(SignatureVerdict::kSignatureBroken, facts),
            "package signature: signature broken (trust 0x80096010, chain status 0x00010000, signer "
            "\"キロプラコル デモ配布元\")");
}

}  // namespace
}  // namespace qiro
