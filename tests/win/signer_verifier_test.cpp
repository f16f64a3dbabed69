#include "win/signer_package_verifier.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "logic/os_error.h"
#include "logic/release_verdict.h"
#include "logic/signature_verdict.h"
#include "tests/support/windows/temp_folder.h"
#include "tests/trace/recording_failure_sink.h"
#include "win/installed_manifest.h"
#include "win/win_sha256.h"

// QIRO_SIGNED_PACKAGES: the folder of packages that the build signed with
// its test certificates; QIRO_PKI: the test certificates themselves (UTF-8,
// '/' separators, which Win32 accepts).
namespace {

using qiro::ReleaseVerdict;
using qiro::SignatureFacts;
using qiro::SignatureVerdict;
using qiro::Text;
using qiro::win::PackageFacts;
using qiro::win::SignerPackageVerifier;

// The checks here run with nobody closing a window.
qiro::http::CancelSignal& nobody_closes() {
  static qiro::http::CancelSignal signal;
  return signal;
}

const Text kDemoPublisher = u"キロプラコル デモ配布元";
const qiro::SignerPolicy kPolicy{.publisher = kDemoPublisher};
constexpr char kProduct[] = "qiro_plakor";

constexpr std::uint32_t kNotTimeValid = 0x1;      // CERT_TRUST_IS_NOT_TIME_VALID
constexpr std::uint32_t kUntrustedRoot = 0x20;    // CERT_TRUST_IS_UNTRUSTED_ROOT
constexpr std::uint32_t kPartialChain = 0x10000;  // CERT_TRUST_IS_PARTIAL_CHAIN

Text signed_package(const char* relative) {
  return qiro::utf8_to_text(std::string(QIRO_SIGNED_PACKAGES) + "/" + relative + "/qiro_plakor.exe");
}

const wchar_t* wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// SHA-256 of a test certificate's DER, the form a pin takes.
qiro::CertificateFingerprint fingerprint_of(const char* name) {
  std::ifstream in(std::string(QIRO_PKI) + "/" + name + ".crt", std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  EXPECT_TRUE(CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                   &size, nullptr, nullptr));
  std::vector<std::uint8_t> der(size);
  EXPECT_TRUE(CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                   &size, nullptr, nullptr));
  return qiro::win::sha256_of(der);
}

struct SignedCase {
  const char* folder;
  SignatureVerdict verdict;
  // The chain error bits that must be among those reported (0: none at all).
  std::uint32_t chain_bits;
  const char16_t* signer;  // the one common name read, or nullptr: not looked at
  // With nothing installed; looked at only for an accepted signature.
  ReleaseVerdict release = ReleaseVerdict::kAccepted;
  // Why the timestamp does not count, as the trace says it, or nullptr: no
  // timestamp was refused. So a refused authority row shows that its token
  // was sound in every other respect.
  const char* timestamp_refused = nullptr;
};

void PrintTo(const SignedCase& c, std::ostream* out) { *out << c.folder; }

class SignedPackages : public ::testing::TestWithParam<SignedCase> {};

// Every certificate of the test PKI, as Windows reports it through the same
// calls the program makes. The demo root is trusted in this prefix only.
TEST_P(SignedPackages, AreJudgedAsTheirCertificatesDeserve) {
  const SignedCase& c = GetParam();
  const Text path = signed_package(c.folder);
  const qiro::testing::RecordingFailureSink trace;
  const PackageFacts facts = qiro::win::read_package_facts(path, nobody_closes());
  const std::string timestamp_line = trace.line_about("reading the package signature's timestamp");
  if (c.timestamp_refused) {
    EXPECT_EQ(timestamp_line,
              std::string("qiro_download: reading the package signature's timestamp: ") + c.timestamp_refused);
  } else {
    EXPECT_EQ(timestamp_line, "");
  }
  const SignatureVerdict verdict = qiro::judge_signature(facts.signature, kPolicy);
  const std::string why = qiro::describe(verdict, facts.signature);
  EXPECT_EQ(verdict, c.verdict) << why;
  if (c.chain_bits == 0) {
    EXPECT_EQ(facts.signature.chain_error_status, 0u) << why;
  } else {
    EXPECT_EQ(facts.signature.chain_error_status & c.chain_bits, c.chain_bits) << why;
  }
  if (c.signer) {
    ASSERT_TRUE(facts.signature.signer.has_value()) << why;
    EXPECT_EQ(facts.signature.signer->subject_common_names, std::vector<Text>{Text(c.signer)}) << why;
  }
  const qiro::InstalledManifest nothing;
  const ReleaseVerdict release = qiro::judge_release(facts.release, nothing, kProduct);
  if (verdict == SignatureVerdict::kAccepted) {
    EXPECT_EQ(release, c.release) << qiro::describe(release, facts.release, nothing);
  }
  qiro::test::TempFolder product(u"qiro_plakor nothing installed");
  const qiro::testing::RecordingFailureSink verify_trace;
  EXPECT_EQ(SignerPackageVerifier(kPolicy, kProduct).verify(path, product.path(), nobody_closes()),
            verdict == SignatureVerdict::kAccepted && release == ReleaseVerdict::kAccepted);
  // The support log holds the verdict and its reason, accepted or refused.
  std::vector<std::string> verdicts;
  if (verdict != SignatureVerdict::kAccepted) {
    verdicts.push_back("qiro_download: checking the package signature: " + why);
  } else {
    verdicts.push_back("qiro_download: " + why);
    const std::string release_why = qiro::describe(release, facts.release, nothing);
    verdicts.push_back(release == ReleaseVerdict::kAccepted
                           ? "qiro_download: " + release_why
                           : "qiro_download: checking the package release: " + release_why);
  }
  std::vector<std::string> traced;
  for (const std::string& line : verify_trace.lines()) {
    if (line.find("package signature: ") != std::string::npos || line.find("package release: ") != std::string::npos)
      traced.push_back(line);
  }
  EXPECT_EQ(traced, verdicts);
}

INSTANTIATE_TEST_SUITE_P(
    TestPki, SignedPackages,
    ::testing::Values(
        SignedCase{"v1", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        SignedCase{"v2", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        SignedCase{"v3", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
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
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the timestamp vouches for another signature"},
        // The same, the timestamp's token signed by a certificate without the
        // time-stamping usage, or by the root: no time-stamping authority.
        SignedCase{"refused/timestamp_by_tsa_without_usage", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the time-stamping authority does not count: no extended key usage"},
        SignedCase{"refused/timestamp_by_demo_root", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the time-stamping authority does not count: no extended key usage"},
        // A token by an authority with the right usage under a CA nobody
        // trusts, and one by the genuine authority whose signature was
        // changed: neither dates the expired key's signature.
        SignedCase{"refused/timestamp_untrusted_tsa", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the time-stamping authority does not count: chain status 0x00010000"},
        SignedCase{"refused/timestamp_forged", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the timestamp token's signature does not verify"},
        // Intermediate CAs whose usage limits Wine's chain engine ignores:
        // a code-signing CA passes its use on, a server-only CA does not,
        // and a CA for code signing only makes no time-stamping authority.
        SignedCase{"publisher_under_code_signing_ca", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元"},
        SignedCase{"refused/publisher_under_server_ca", SignatureVerdict::kIssuerNotForCodeSigning, 0,
                   u"キロプラコル デモ配布元"},
        SignedCase{"refused/timestamp_by_tsa_under_code_signing_ca", SignatureVerdict::kChainNotTrusted, kNotTimeValid,
                   u"キロプラコル デモ配布元", ReleaseVerdict::kAccepted,
                   "the time-stamping authority does not count: an issuing CA's extended key usage does not allow it"},
        // Chains that Wine passes without any error bit.
        SignedCase{"refused/no_usage_publisher", SignatureVerdict::kNotForCodeSigning, 0, u"キロプラコル デモ配布元"},
        SignedCase{"refused/ca_publisher", SignatureVerdict::kNotForCodeSigning, 0, u"キロプラコル デモ配布元"},
        SignedCase{"refused/encipherment_publisher", SignatureVerdict::kNotForCodeSigning, 0,
                   u"キロプラコル デモ配布元"},
        // Names that Wine's CertGetNameStringW would shorten, pick or find
        // elsewhere; read whole, from the certificate.
        SignedCase{"refused/nul_name_publisher", SignatureVerdict::kNameNotExact, 0, nullptr},
        SignedCase{"refused/two_names_publisher", SignatureVerdict::kNameNotExact, 0, nullptr},
        SignedCase{"refused/organisation_publisher", SignatureVerdict::kNameNotExact, 0, nullptr},
        // Signed by the publisher, and still not this product's current release.
        SignedCase{"refused/downloader", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元",
                   ReleaseVerdict::kNoRelease},
        SignedCase{"refused/older_format", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元",
                   ReleaseVerdict::kNoRelease},
        SignedCase{"refused/other_product", SignatureVerdict::kAccepted, 0, u"キロプラコル デモ配布元",
                   ReleaseVerdict::kOtherProduct}),
    [](const ::testing::TestParamInfo<SignedCase>& info) {
      std::string name = info.param.folder;
      for (char& ch : name) {
        if (ch == '/') ch = '_';
      }
      return name;
    });

TEST(SignerPackageFacts, ReadEveryCommonNameOfTheSubject) {
  const auto two =
      qiro::win::read_package_facts(signed_package("refused/two_names_publisher"), nobody_closes()).signature;
  ASSERT_TRUE(two.signer.has_value());
  EXPECT_EQ(two.signer->subject_common_names, (std::vector<Text>{kDemoPublisher, u"Other Publisher KK"}));
  const auto nul =
      qiro::win::read_package_facts(signed_package("refused/nul_name_publisher"), nobody_closes()).signature;
  ASSERT_TRUE(nul.signer.has_value());
  EXPECT_EQ(nul.signer->subject_common_names, std::vector<Text>{kDemoPublisher + Text(u"\0evil", 5)});
  const auto none =
      qiro::win::read_package_facts(signed_package("refused/organisation_publisher"), nobody_closes()).signature;
  ASSERT_TRUE(none.signer.has_value());
  EXPECT_TRUE(none.signer->subject_common_names.empty());
}

TEST(SignerPackageVerifier, AcceptsOnlyTheConfiguredPublisher) {
  const Text v1 = signed_package("v1");
  qiro::test::TempFolder product(u"qiro_plakor");
  const auto verifier_for = [](Text publisher) {
    return SignerPackageVerifier(qiro::SignerPolicy{.publisher = std::move(publisher)}, kProduct);
  };
  EXPECT_TRUE(verifier_for(kDemoPublisher).verify(v1, product.path(), nobody_closes()));
  EXPECT_FALSE(verifier_for(u"Other Publisher KK").verify(v1, product.path(), nobody_closes()));
  EXPECT_FALSE(verifier_for(u"キロプラコル デモ配布元 ").verify(v1, product.path(), nobody_closes()));
  EXPECT_FALSE(SignerPackageVerifier(kPolicy, "qiro_other_product").verify(v1, product.path(), nobody_closes()));
  EXPECT_TRUE(SignerPackageVerifier(kPolicy, "qiro_other_product")
                  .verify(signed_package("refused/other_product"), product.path(), nobody_closes()));
  EXPECT_THROW(verifier_for(u""), std::invalid_argument);
  EXPECT_THROW(SignerPackageVerifier(kPolicy, "qiro plakor"), std::invalid_argument);
}

// With a pin, the chain must run through one of the pinned CAs.
TEST(SignerPackageVerifier, HonoursTheCaPins) {
  const Text v1 = signed_package("v1");
  qiro::test::TempFolder product(u"qiro_plakor");
  const auto pinned = [](std::vector<qiro::CertificateFingerprint> pins) {
    return SignerPackageVerifier(qiro::SignerPolicy{.publisher = kDemoPublisher, .ca_pins = std::move(pins)}, kProduct);
  };
  EXPECT_TRUE(pinned({fingerprint_of("demo_root")}).verify(v1, product.path(), nobody_closes()));
  EXPECT_TRUE(pinned({fingerprint_of("untrusted_ca"), fingerprint_of("demo_root")})
                  .verify(v1, product.path(), nobody_closes()));
  EXPECT_FALSE(pinned({fingerprint_of("untrusted_ca")}).verify(v1, product.path(), nobody_closes()));
  EXPECT_FALSE(pinned({fingerprint_of("demo_publisher")}).verify(v1, product.path(), nobody_closes()))
      << "the signer is no CA";
  const SignatureFacts facts = qiro::win::read_package_facts(v1, nobody_closes()).signature;
  EXPECT_EQ(qiro::judge_signature(facts, {.publisher = kDemoPublisher, .ca_pins = {fingerprint_of("untrusted_ca")}}),
            SignatureVerdict::kPinnedCaMissing);
}

void write_file(const Text& path, const std::string& bytes) {
  HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

std::string manifest(const char* version) { return std::string("product=qiro_plakor\r\nversion=") + version + "\r\n"; }

// What is installed in the destination's product folder decides whether a
// signed release of the product may install: never a step back.
TEST(SignerPackageVerifier, InstallsNoReleaseOlderThanTheInstalledOne) {
  qiro::test::TempFolder product(u"qiro_plakor インストール済み");
  const SignerPackageVerifier verifier(kPolicy, kProduct);
  const Text manifest_path = qiro::installed_manifest_path(product.path());
  write_file(manifest_path, manifest("1.1.0"));
  EXPECT_FALSE(verifier.verify(signed_package("v1"), product.path(), nobody_closes())) << "1.0.0 after 1.1.0";
  EXPECT_TRUE(verifier.verify(signed_package("v2"), product.path(), nobody_closes())) << "1.1.0 again";
  EXPECT_TRUE(verifier.verify(signed_package("v3"), product.path(), nobody_closes())) << "1.2.0";
  write_file(manifest_path, manifest("1.10.0"));
  EXPECT_FALSE(verifier.verify(signed_package("v3"), product.path(), nobody_closes())) << "1.2.0 after 1.10.0";
  write_file(manifest_path, "product=qiro_plakor\r\n");
  EXPECT_FALSE(verifier.verify(signed_package("v3"), product.path(), nobody_closes())) << "installed release unknown";
  ASSERT_TRUE(DeleteFileW(wide(manifest_path)));
  EXPECT_TRUE(verifier.verify(signed_package("v1"), product.path(), nobody_closes())) << "nothing installed";
  EXPECT_FALSE(verifier.verify(signed_package("v1"), u"", nobody_closes())) << "no product folder named";
}

// The window names the reason of a refusal: an older release of the
// publisher's product is told from a package that is not the publisher's
// release of this product, and from an installed release that cannot be told.
TEST(SignerPackageVerifier, SaysWhyItRefusedAPackage) {
  using qiro::PackageRefusal;
  qiro::test::TempFolder product(u"qiro_plakor 理由");
  const SignerPackageVerifier verifier(kPolicy, kProduct);
  const Text manifest_path = qiro::installed_manifest_path(product.path());
  write_file(manifest_path, manifest("1.1.0"));
  const struct {
    const char* name;
    SignerPackageVerifier verifier;
    Text package;
    std::optional<PackageRefusal> refusal;  // nullopt: passes
  } cases[] = {
      {"older", verifier, signed_package("v1"), PackageRefusal::OlderRelease},
      {"current", verifier, signed_package("v2"), std::nullopt},
      {"another publisher", SignerPackageVerifier(qiro::SignerPolicy{.publisher = u"Other Publisher KK"}, kProduct),
       signed_package("v2"), PackageRefusal::NotThePublishers},
      {"another product", verifier, signed_package("refused/other_product"), PackageRefusal::NotThePublishers},
      {"no package", verifier, product / u"missing.exe", PackageRefusal::NotThePublishers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qiro::PackageCheck check = c.verifier.check(c.package, product.path(), nobody_closes());
    EXPECT_EQ(check.passed, !c.refusal.has_value());
    EXPECT_EQ(check.passed, c.verifier.verify(c.package, product.path(), nobody_closes()))
        << "verify() passes what check() passes";
    if (c.refusal) {
      EXPECT_EQ(check.refusal, *c.refusal);
    }
  }
  write_file(manifest_path, "product=qiro_plakor\r\n");
  const qiro::PackageCheck damaged = verifier.check(signed_package("v3"), product.path(), nobody_closes());
  EXPECT_FALSE(damaged.passed);
  EXPECT_EQ(damaged.refusal, PackageRefusal::InstalledReleaseUnknown);
}

TEST(InstalledManifest, TellsNothingInstalledFromUnreadable) {
  qiro::test::TempFolder product(u"qiro_plakor");
  const Text path = qiro::installed_manifest_path(product.path());
  using State = qiro::InstalledManifest::State;
  EXPECT_EQ(qiro::win::read_installed_manifest(product.path()).state, State::kAbsent);
  EXPECT_EQ(qiro::win::read_installed_manifest(product / u"no such folder").state, State::kAbsent);
  write_file(path, manifest("1.1.0"));
  const auto read = qiro::win::read_installed_manifest(product.path());
  EXPECT_EQ(read.state, State::kRead);
  EXPECT_EQ(read.bytes, manifest("1.1.0"));
  write_file(path, std::string(4096, '\n'));
  EXPECT_EQ(qiro::win::read_installed_manifest(product.path()).state, State::kRead);
  write_file(path, std::string(4097, '\n'));
  EXPECT_EQ(qiro::win::read_installed_manifest(product.path()).state, State::kUnreadable);
  ASSERT_TRUE(DeleteFileW(wide(path)));
  ASSERT_TRUE(CreateDirectoryW(wide(path), nullptr));
  EXPECT_EQ(qiro::win::read_installed_manifest(product.path()).state, State::kUnreadable) << "a folder by that name";
  EXPECT_EQ(qiro::win::read_installed_manifest(u"").state, State::kUnreadable);
}

// A copy of v1 whose certificate table (security directory entry and
// WIN_CERTIFICATE header) says `table_size` and `length`; the file is made
// as long as the table claims (sparse: nothing is written there).
Text package_with_table(const qiro::test::TempFolder& folder, std::uint32_t table_size, std::uint32_t length) {
  const Text copy = folder / u"qiro_plakor.exe";
  EXPECT_TRUE(CopyFileW(wide(signed_package("v1")), wide(copy), FALSE));
  HANDLE file = CreateFileW(wide(copy), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> head(4096);
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr));
  const std::uint32_t pe_at = *reinterpret_cast<const std::uint32_t*>(&head[0x3C]);
  const std::uint32_t entry_at = pe_at + 24 + 112 + 8 * 4;  // PE32+: the security directory
  const std::uint32_t table_at = *reinterpret_cast<const std::uint32_t*>(&head[entry_at]);
  const auto put = [&](std::uint32_t at, std::uint32_t value) {
    SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, &value, sizeof value, &written, nullptr));
  };
  put(entry_at + 4, table_size);
  put(table_at, length);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(table_at) + table_size;
  EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  return copy;
}

// The system's check reads the whole table into memory (1.07 GB for a 512
// MiB table under Wine); ours refuses it from the headers, before anything
// reads it: WinVerifyTrust never runs (its answer stays 0).
TEST(SignerPackageVerifier, RefusesAHugeOrPaddedCertificateTableBeforeReadingIt) {
  struct Case {
    const char* what;
    std::uint32_t table_size;
    std::uint32_t length;
    qiro::CertificateTableCheck check;
  };
  constexpr std::uint32_t k512MiB = 512u << 20;
  const Case cases[] = {
      {"512 MiB table", k512MiB, k512MiB, qiro::CertificateTableCheck::kTooLarge},
      {"1 MiB and one byte", (1u << 20) + 8, (1u << 20) + 8, qiro::CertificateTableCheck::kTooLarge},
      {"bytes after the signature in its table", 0x2000, 0x1000, qiro::CertificateTableCheck::kLengthDiffers},
      {"512 MiB WIN_CERTIFICATE in a small table", 0x2000, k512MiB, qiro::CertificateTableCheck::kLengthDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qiro::test::TempFolder folder(u"qiro table");
    const Text package = package_with_table(folder, c.table_size, c.length);
    const PackageFacts facts = qiro::win::read_package_facts(package, nobody_closes());
    EXPECT_EQ(facts.signature.certificate_table, c.check);
    EXPECT_EQ(facts.signature.trust_result, 0) << "WinVerifyTrust was not asked";
    EXPECT_EQ(qiro::judge_signature(facts.signature, kPolicy), SignatureVerdict::kCertificateTableRefused);
    EXPECT_FALSE(SignerPackageVerifier(kPolicy, kProduct).verify(package, folder.path(), nobody_closes()));
  }
}

// v1's certificate table size, as its security directory entry gives it.
std::uint32_t v1_table_size() {
  std::ifstream in(std::string(QIRO_SIGNED_PACKAGES) + "/v1/qiro_plakor.exe", std::ios::binary);
  std::vector<char> head(4096);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::uint32_t pe_at = *reinterpret_cast<const std::uint32_t*>(&head[0x3C]);
  return *reinterpret_cast<const std::uint32_t*>(&head[pe_at + 24 + 112 + 8 * 4 + 4]);
}

// The signed package with its table and WIN_CERTIFICATE both grown over 176
// bytes after the signature (the CVE-2013-3900 form; WinVerifyTrust under
// Wine still passes it): refused before the system reads it. The package as
// signed, whose signature ends with the ordinary padding, passes.
TEST(SignerPackageVerifier, RefusesBytesAfterTheSignatureInItsTable) {
  const std::uint32_t signed_size = v1_table_size();
  ASSERT_EQ(signed_size % 8, 0u);
  qiro::test::TempFolder folder(u"qiro table");
  const Text grown = package_with_table(folder, signed_size + 176, signed_size + 176);
  const PackageFacts facts = qiro::win::read_package_facts(grown, nobody_closes());
  EXPECT_EQ(facts.signature.certificate_table, qiro::CertificateTableCheck::kBytesAfterSignature);
  EXPECT_EQ(qiro::judge_signature(facts.signature, kPolicy), SignatureVerdict::kCertificateTableRefused);
  EXPECT_FALSE(SignerPackageVerifier(kPolicy, kProduct).verify(grown, folder.path(), nobody_closes()));

  const Text as_signed = package_with_table(folder, signed_size, signed_size);
  EXPECT_EQ(qiro::win::read_package_facts(as_signed, nobody_closes()).signature.certificate_table,
            qiro::CertificateTableCheck::kFits);
  EXPECT_TRUE(SignerPackageVerifier(kPolicy, kProduct).verify(as_signed, folder.path(), nobody_closes()));
}

TEST(SignerPackageVerifier, FailsAMissingPackageAndReportsWhy) {
  qiro::test::TempFolder temp(u"qiro signer");
  const Text missing = temp / u"qiro_plakor.exe";
  EXPECT_FALSE(SignerPackageVerifier(kPolicy, kProduct).verify(missing, temp.path(), nobody_closes()));
  EXPECT_THROW(qiro::win::read_package_facts(missing, nobody_closes()), qiro::OsError);
}

// The check holds the package without write sharing: nobody can change the
// bytes while they are being judged, and a writer's brief hold is waited out.
TEST(SignerPackageVerifier, WaitsForAPackageThatSomeoneHoldsOpenForWriting) {
  qiro::test::TempFolder temp(u"qiro signer");
  const Text copy = temp / u"qiro_plakor.exe";
  ASSERT_TRUE(CopyFileW(wide(signed_package("v1")), wide(copy), FALSE));
  HANDLE writer =
      CreateFileW(wide(copy), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // A close ends the wait for the writer to let go.
  qiro::http::CancelSignal closing;
  closing.raise();
  EXPECT_FALSE(SignerPackageVerifier(kPolicy, kProduct).verify(copy, temp.path(), closing));
  // A writer that lets go soon (a scanner's glance) is waited out.
  std::thread lets_go([writer] {
    Sleep(300);
    CloseHandle(writer);
  });
  EXPECT_TRUE(SignerPackageVerifier(kPolicy, kProduct).verify(copy, temp.path(), nobody_closes()));
  lets_go.join();
}

}  // namespace
