// The demo root CA is trusted inside this test session's Wine prefix (the
// session runs qiro_trust_root.exe when it starts), so chains of the build's
// test certificates end as the verifier of signed packages will see them.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing_fixtures.h"
#include "test_files.h"
#include "test_process.h"
#include "tools/trust_root/root_store.h"
#include "win/unique_handle.h"

namespace qiro::test {
namespace {

std::wstring pki_file(const char* name) { return win_path(kPkiDir) + L"\\" + widen(name); }

// Returns an empty context on failure, after recording it: gtest's ASSERT macros work only in
// functions that return void, so each caller asserts on the result itself.
win::UniqueCertContext load_certificate(const char* name) {
  const auto der = trust_root::certificate_der(read_file(pki_file(name)));
  win::UniqueCertContext certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  EXPECT_TRUE(certificate) << name << ": " << GetLastError();
  return certificate;
}

TEST(DemoRoot, IsInTheMachineRootStoreOfThisPrefix) {
  const auto root = load_certificate("demo_root.crt");
  ASSERT_TRUE(root);
  // Opens the machine's store, not the user's, and read-only, so that looking cannot change what
  // the session trusts.
  win::UniqueCertStore store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                           CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"Root"));
  ASSERT_TRUE(store) << GetLastError();
  // CERT_FIND_EXISTING looks for this exact certificate, so another root that merely bears the
  // same name does not pass.
  win::UniqueCertContext found(
      CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root.get(), nullptr));
  EXPECT_TRUE(found) << "tests/wine/wine-session start did not trust the build's demo root";
}

struct ChainCase {
  const char* certificate;
  DWORD error_status;  // CERT_TRUST_STATUS.dwErrorStatus of the chain
};
// gtest finds this through the namespace of ChainCase, and shows the file name in place of raw
// bytes.
void PrintTo(const ChainCase& chain_case, std::ostream* out) { *out << chain_case.certificate; }

class ChainToDemoRoot : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainToDemoRoot, EndsWithTheExpectedTrustStatus) {
  const auto certificate = load_certificate(GetParam().certificate);
  ASSERT_TRUE(certificate);
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  win::UniqueCertChain chain;
  // The call succeeds even for an untrusted chain; the verdict is in TrustStatus. The null
  // arguments choose the default engine, the current time and no extra store of issuers, and flags
  // of 0 leave revocation unchecked.
  ASSERT_TRUE(
      CertGetCertificateChain(nullptr, certificate.get(), nullptr, nullptr, &parameters, 0, nullptr, chain.put()))
      << GetLastError();
  // Compares the whole status, not single bits, so an expired certificate that also lacked a
  // trusted root would fail its case.
  EXPECT_EQ(chain.get()->TrustStatus.dwErrorStatus, GetParam().error_status)
      << std::hex << "0x" << chain.get()->TrustStatus.dwErrorStatus;
}

// other_publisher ends without error because a chain says only that the root is trusted, not whose
// certificate it is. A self-signed certificate is its own, untrusted root, while
// untrusted_publisher has an issuer that cannot be found, so its chain stays partial.
INSTANTIATE_TEST_SUITE_P(TestPki, ChainToDemoRoot,
                         ::testing::Values(ChainCase{"demo_publisher.crt", CERT_TRUST_NO_ERROR},
                                           ChainCase{"other_publisher.crt", CERT_TRUST_NO_ERROR},
                                           ChainCase{"demo_tsa.crt", CERT_TRUST_NO_ERROR},
                                           ChainCase{"expired_publisher.crt", CERT_TRUST_IS_NOT_TIME_VALID},
                                           ChainCase{"self_signed_publisher.crt", CERT_TRUST_IS_UNTRUSTED_ROOT},
                                           ChainCase{"untrusted_publisher.crt", CERT_TRUST_IS_PARTIAL_CHAIN}),
                         [](const auto& info) {
                           // Test names may not contain a dot, so demo_tsa.crt becomes demo_tsa.
                           std::string name = info.param.certificate;
                           return name.substr(0, name.find('.'));
                         });

// The tool itself, run as the session runs it. Only the demo root is ever
// added: the store belongs to this prefix, but other tests rely on what it
// does not trust.
TEST(TrustRootTool, AddsPemAndDerAndReportsWhatItCannotUse) {
  const std::wstring folder = win_path(kPkiDir) + L"\\trust_root_test";
  // Clears what an earlier run left, so the missing file is really missing.
  remove_tree(folder);
  make_folders(folder);
  const auto der = trust_root::certificate_der(read_file(pki_file("demo_root.crt")));
  // Must be fatal, since the next line reads der[0].
  ASSERT_GT(der.size(), 100u);
  // PEM text would start with '-' (0x2D); without this check the DER case could quietly repeat the
  // PEM one.
  ASSERT_EQ(der[0], 0x30) << "DER starts with a SEQUENCE";
  write_file(folder + L"\\demo_root.der", der);
  write_file(folder + L"\\not_a_certificate.crt", {'h', 'e', 'l', 'l', 'o'});
  // The BEGIN line marks this as PEM and the stars are not base64, so it has to fail in decoding.
  // The hello file has no such line and gets as far as being read as a certificate.
  write_file(folder + L"\\bad_pem.crt",
             std::vector<std::uint8_t>({'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' ', 'C',  'E', 'R', 'T', 'I',
                                        'F', 'I', 'C', 'A', 'T', 'E', '-', '-', '-', '-', '-', '\n', '*', '*', '\n'}));

  struct Case {
    const char* what;
    std::wstring arguments;
    unsigned long exit_code;
    const char* output;  // expected in standard output (success) or error
  };
  // Exit code 0 means added, 1 a file that cannot be used, 2 wrong usage. The session has already
  // added the demo root and two cases add it again, so a repeat must succeed too.
  const Case cases[] = {
      {"PEM", L"\"" + pki_file("demo_root.crt") + L"\"", 0, "trusted root added: Qiro Demo Root CA"},
      {"DER", L"\"" + folder + L"\\demo_root.der\"", 0, "trusted root added: Qiro Demo Root CA"},
      {"no argument", L"", 2, "usage: qiro_trust_root"},
      {"missing file", L"\"" + folder + L"\\missing.crt\"", 1, "qiro_trust_root: error: opening"},
      {"not a certificate", L"\"" + folder + L"\\not_a_certificate.crt\"", 1,
       "qiro_trust_root: error: reading the certificate"},
      {"broken PEM", L"\"" + folder + L"\\bad_pem.crt\"", 1, "qiro_trust_root: error: decoding the PEM"},
  };
  const std::wstring tool = win_path(kTrustRootTool);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `arguments` is already quoted where needed; the tool's own path comes first, as programs
    // expect.
    const ProcessResult result = run_command(tool, L"\"" + tool + L"\" " + c.arguments, folder);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    // Picking the stream by exit code also checks that success is reported on standard output and
    // failure on standard error.
    const std::string& shown = c.exit_code == 0 ? result.out : result.err;
    // Searches for a part only, so the tool may add details such as a system message.
    EXPECT_NE(shown.find(c.output), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace qiro::test
