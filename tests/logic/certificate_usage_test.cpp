/*
 * Checks the rules that decide whether a certificate suits code signing or time stamping, on
 * fields filled in by hand, so no DER is involved. Leaf cases start from a certificate that passes
 * and alter it through changed(); chain cases are lists of intermediates made by ca_for(). The
 * functions that look for a problem return null when the certificate fits and otherwise a text
 * that goes into the failure message. The last test covers the choice of the single name to
 * compare.
 */
#include "logic/certificate_usage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logic/oids.h"

namespace qiro {
namespace {

// Members not named here keep the defaults of the struct; the rows below depend on this
// certificate passing as it is.
CertificateFields code_signer() {
  return CertificateFields{.subject_common_names = {u"Qiro KK"},
                           .allows_digital_signature = true,
                           .has_extended_key_usage = true,
                           .extended_key_usages = {kOidCodeSigning}};
}

// It has no key usage, which the rule accepts, but its extended key usage must be critical, unlike
// a code signer's.
CertificateFields time_stamper() {
  return CertificateFields{.subject_common_names = {u"Qiro TSA"},
                           .has_extended_key_usage = true,
                           .extended_key_usage_critical = true,
                           .extended_key_usages = {kOidTimeStamping}};
}

struct UsageCase {
  const char* what;
  CertificateFields certificate;
  bool fits;
};

// Takes the fields by value and lets `change` edit that copy, so each row starts afresh from a
// passing certificate and fails only for what it altered.
template <typename Change>
CertificateFields changed(CertificateFields fields, Change change) {
  change(fields);
  return fields;
}

TEST(CodeSigningUsage, NeedsTheUsageNoCaAndDigitalSignature) {
  // A missing key usage passes, but one that is present without digitalSignature does not. The
  // "any" usage does not stand in for code signing on a leaf, although the chain test accepts it
  // on an intermediate.
  const UsageCase cases[] = {
      {"code signing leaf", code_signer(), true},
      {"no key usage extension", changed(code_signer(), [](auto& f) { f.allows_digital_signature.reset(); }), true},
      {"code signing among other usages",
       changed(code_signer(),
               [](auto& f) {
                 f.extended_key_usages = {kOidServerAuth, kOidCodeSigning};
               }),
       true},
      {"critical usage", changed(code_signer(), [](auto& f) { f.extended_key_usage_critical = true; }), true},
      {"no extended key usage",
       changed(code_signer(),
               [](auto& f) {
                 // The flag and the list change together, to match what a certificate without the
                 // extension looks like.
                 f.has_extended_key_usage = false;
                 f.extended_key_usages.clear();
               }),
       false},
      {"any usage only", changed(code_signer(), [](auto& f) { f.extended_key_usages = {kOidAnyExtendedKeyUsage}; }),
       false},
      {"time stamping only", changed(code_signer(), [](auto& f) { f.extended_key_usages = {kOidTimeStamping}; }),
       false},
      {"a CA", changed(code_signer(), [](auto& f) { f.is_ca = true; }), false},
      {"keyEncipherment only", changed(code_signer(), [](auto& f) { f.allows_digital_signature = false; }), false},
  };
  for (const auto& c : cases) {
    const char* problem = code_signing_problem(c.certificate);
    // The conditional keeps a null pointer out of the stream when a certificate passes that should
    // have been refused.
    EXPECT_EQ(problem == nullptr, c.fits) << c.what << ": " << (problem ? problem : "fits");
  }
}

TEST(TimeStampingUsage, NeedsTheOneCriticalUsageAndNoCa) {
  // Stricter than code signing: the list must hold exactly one entry. Even the right usage listed
  // twice is refused, so a check that merely searched the list would fail here.
  const UsageCase cases[] = {
      {"time-stamping authority", time_stamper(), true},
      {"with a key usage", changed(time_stamper(), [](auto& f) { f.allows_digital_signature = true; }), true},
      {"usage not critical", changed(time_stamper(), [](auto& f) { f.extended_key_usage_critical = false; }), false},
      {"no extended key usage",
       changed(time_stamper(),
               [](auto& f) {
                 f.has_extended_key_usage = false;
                 f.extended_key_usage_critical = false;
                 f.extended_key_usages.clear();
               }),
       false},
      {"time stamping and code signing",
       changed(time_stamper(),
               [](auto& f) {
                 f.extended_key_usages = {kOidTimeStamping, kOidCodeSigning};
               }),
       false},
      {"time stamping twice",
       changed(time_stamper(),
               [](auto& f) {
                 f.extended_key_usages = {kOidTimeStamping, kOidTimeStamping};
               }),
       false},
      {"code signing only", changed(time_stamper(), [](auto& f) { f.extended_key_usages = {kOidCodeSigning}; }), false},
      {"a CA (the root itself)", changed(time_stamper(), [](auto& f) { f.is_ca = true; }), false},
  };
  for (const auto& c : cases) {
    const char* problem = time_stamping_problem(c.certificate);
    EXPECT_EQ(problem == nullptr, c.fits) << c.what << ": " << (problem ? problem : "fits");
  }
}

// An intermediate CA, with the extended key usages it lists (none: no
// extension at all).
std::optional<CertificateFields> ca_for(std::vector<std::string> usages) {
  CertificateFields ca{.subject_common_names = {u"Qiro Sub CA"}, .is_ca = true};
  // Has to come before the move below, after which `usages` can no longer be relied on to tell
  // whether anything was listed.
  ca.has_extended_key_usage = !usages.empty();
  ca.extended_key_usages = std::move(usages);
  return ca;
}

TEST(ChainUsage, EveryIntermediateWithAnExtendedKeyUsageMustPassTheUseOn) {
  struct ChainCase {
    const char* what;
    // An empty entry stands for an intermediate whose fields could not be read; it blocks both
    // uses, even beside one that would pass.
    std::vector<std::optional<CertificateFields>> intermediates;
    bool code_signing;
    bool time_stamping;
  };
  // One intermediate that lacks the usage is enough to refuse, wherever it stands, so the mixed
  // pair appears in both orders. An intermediate without the extension sets no limit: paired with
  // one that lists both usages, it passes for both.
  const ChainCase cases[] = {
      {"no intermediate", {}, true, true},
      {"an intermediate without extended key usage", {ca_for({})}, true, true},
      {"code signing", {ca_for({kOidCodeSigning})}, true, false},
      {"time stamping", {ca_for({kOidTimeStamping})}, false, true},
      {"any usage", {ca_for({kOidAnyExtendedKeyUsage})}, true, true},
      {"server authentication only", {ca_for({kOidServerAuth})}, false, false},
      {"code signing among others", {ca_for({kOidServerAuth, kOidCodeSigning})}, true, false},
      {"a good one above a server-only one", {ca_for({kOidServerAuth}), ca_for({kOidCodeSigning})}, false, false},
      {"a server-only one above a good one", {ca_for({kOidCodeSigning}), ca_for({kOidServerAuth})}, false, false},
      {"two that allow it", {ca_for({kOidCodeSigning, kOidTimeStamping}), ca_for({})}, true, true},
      {"one unreadable", {ca_for({}), std::nullopt}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same chain is judged once for each use, as an intermediate can pass one and block the
    // other.
    const char* signing = chain_usage_problem(c.intermediates, kOidCodeSigning);
    const char* stamping = chain_usage_problem(c.intermediates, kOidTimeStamping);
    EXPECT_EQ(signing == nullptr, c.code_signing) << (signing ? signing : "passes code signing");
    EXPECT_EQ(stamping == nullptr, c.time_stamping) << (stamping ? stamping : "passes time stamping");
  }
}

TEST(ExactCommonName, IsTheOneNameWithoutNul) {
  const auto named = [](std::vector<Text> names) {
    return CertificateFields{.subject_common_names = std::move(names)};
  };
  EXPECT_EQ(exact_common_name(named({u"Qiro KK"})), Text(u"Qiro KK"));
  EXPECT_EQ(exact_common_name(named({u"Qiro KK "})), Text(u"Qiro KK ")) << "kept whole: the compare refuses it";
  EXPECT_EQ(exact_common_name(named({})), std::nullopt);
  // Two names are refused even when they are equal: it is the count that matters, not whether they
  // differ.
  EXPECT_EQ(exact_common_name(named({u"Qiro KK", u"Qiro KK"})), std::nullopt);
  // The length 12 is 7 for "Qiro KK", 1 for the NUL and 4 for "evil"; without it the literal would
  // end at the NUL and leave a name that is accepted.
  EXPECT_EQ(exact_common_name(named({Text(u"Qiro KK\0evil", 12)})), std::nullopt);
  EXPECT_EQ(exact_common_name(named({Text(u"\0", 1)})), std::nullopt);
}

}  // namespace
}  // namespace qiro
