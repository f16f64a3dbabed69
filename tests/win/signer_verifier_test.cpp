#include "win/signer_package_verifier.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "logic/os_error.h"
#include "logic/signature_verdict.h"
#include "tests/support/windows/temp_folder.h"

// QIRO_SIGNED_PACKAGES: the folder of packages that the build signed with
// its test certificates (UTF-8, '/' separators, which Win32 accepts).
namespace {

using qiro::SignatureFacts;
using qiro::SignatureVerdict;
using qiro::Text;

const Text kDemoPublisher = u"キロプラコル デモ配布元";

constexpr std::uint32_t kNotTimeValid = 0x1;      // CERT_TRUST_IS_NOT_TIME_VALID
constexpr std::uint32_t kUntrustedRoot = 0x20;    // CERT_TRUST_IS_UNTRUSTED_ROOT
constexpr std::uint32_t kPartialChain = 0x10000;  // CERT_TRUST_IS_PARTIAL_CHAIN

Text signed_package(const char* relative) {
  return qiro::utf8_to_text(std::string(QIRO_SIGNED_PACKAGES) + "/" + relative + "/qiro_plakor.exe");
}

struct SignedCase {
  const char* folder;
  SignatureVerdict verdict;
  // The chain error bits that must be among those reported (0: none at all).
  std::uint32_t chain_bits;
  const char16_t* signer;  // nullptr: not looked at
};

void PrintTo(const SignedCase& c, std::ostream* out) { *out << c.folder; }

class SignedPackages : public ::testing::TestWithParam<SignedCase> {};

// Every certificate of the test PKI, as Windows reports it through the same
// calls the program makes. The demo root is trusted in this prefix only.
TEST_P(SignedPackages, AreJudgedAsTheirCertificatesDeserve) {
  const SignedCase& c = GetParam();
  const Text path = signed_package(c.folder);
  const SignatureFacts facts = qiro::win::read_signature_facts(path);
  const SignatureVerdict verdict = qiro::judge_signature(facts, kDemoPublisher);
  EXPECT_EQ(verdict, c.verdict) << qiro::describe(verdict, facts);
  if (c.chain_bits == 0) {
    EXPECT_EQ(facts.chain_error_status, 0u) << qiro::describe(verdict, facts);
  } else {
    EXPECT_EQ(facts.chain_error_status & c.chain_bits, c.chain_bits) << qiro::describe(verdict, facts);
  }
  if (c.signer) {
    EXPECT_EQ(facts.signer_name, Text(c.signer)) << qiro::describe(verdict, facts);
  }
  EXPECT_EQ(qiro::win::SignerPackageVerifier(kDemoPublisher).verify(path), c.verdict == SignatureVerdict::kAccepted);
}

INSTANTIATE_TEST_SUITE_P(
    TestPki, SignedPackages,
    ::testing::Values(
        SignedCase{"v1", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        SignedCase{"v2", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        SignedCase{"refused/unsigned", SignatureVerdict::kNotSigned, 0, nullptr},
        SignedCase{"refused/tampered", SignatureVerdict::kSignatureBroken, 0, nullptr},
        SignedCase{"refused/self_signed", SignatureVerdict::kChainNotTrusted, kUntrustedRoot,
                   u"キロプラコル デモ配布元"},
        SignedCase{"refused/untrusted_ca", SignatureVerdict::kChainNotTrusted, kPartialChain,
                   u"キロプラコル デモ配布元"},
        SignedCase{"refused/other_publisher", SignatureVerdict::kOtherPublisher, 0, u"Other Publisher KK"},
        SignedCase{"refused/expired", SignatureVerdict::kChainNotTrusted, kNotTimeValid, u"キロプラコル デモ配布元"},
        // Signed while the certificate was valid, as a timestamp vouches:
        // still good after it expired.
        SignedCase{"expired_timestamped", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        // The same expired key, with a timestamp that vouches for another
        // signature: judged now, so expired.
        SignedCase{"refused/timestamp_of_another_signature", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元"}),
    [](const ::testing::TestParamInfo<SignedCase>& info) {
      std::string name = info.param.folder;
      for (char& ch : name) {
        if (ch == '/') ch = '_';
      }
      return name;
    });

TEST(SignerPackageVerifier, AcceptsOnlyTheConfiguredPublisher) {
  const Text v1 = signed_package("v1");
  EXPECT_TRUE(qiro::win::SignerPackageVerifier(kDemoPublisher).verify(v1));
  EXPECT_FALSE(qiro::win::SignerPackageVerifier(u"Other Publisher KK").verify(v1));
  EXPECT_FALSE(qiro::win::SignerPackageVerifier(u"キロプラコル デモ配布元 ").verify(v1));
  EXPECT_THROW(qiro::win::SignerPackageVerifier(u""), std::invalid_argument);
}

TEST(SignerPackageVerifier, FailsAMissingPackageAndReportsWhy) {
  qiro::test::TempFolder temp(u"qiro signer");
  const Text missing = temp / u"qiro_plakor.exe";
  EXPECT_FALSE(qiro::win::SignerPackageVerifier(kDemoPublisher).verify(missing));
  EXPECT_THROW(qiro::win::read_signature_facts(missing), qiro::OsError);
}

// The check holds the package without write sharing: nobody can change the
// bytes while they are being judged.
TEST(SignerPackageVerifier, FailsAPackageThatSomeoneHoldsOpenForWriting) {
  qiro::test::TempFolder temp(u"qiro signer");
  const Text copy = temp / u"qiro_plakor.exe";
  ASSERT_TRUE(CopyFileW(reinterpret_cast<const wchar_t*>(signed_package("v1").c_str()),
                        reinterpret_cast<const wchar_t*>(copy.c_str()), FALSE));
  HANDLE writer = CreateFileW(reinterpret_cast<const wchar_t*>(copy.c_str()), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(qiro::win::SignerPackageVerifier(kDemoPublisher).verify(copy));
  CloseHandle(writer);
  EXPECT_TRUE(qiro::win::SignerPackageVerifier(kDemoPublisher).verify(copy));
}

}  // namespace
