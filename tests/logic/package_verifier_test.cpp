/*
 * Checks that the platform's SHA-256 gives the standard digests and that DigestPackageVerifier
 * passes a file when its bytes hash to the digest it was built with, and refuses it otherwise.
 * Most tests write a real file through the fixture's services, build a verifier from the bytes it
 * should accept and compare the verdict. Those expected digests come from the same hash factory
 * the verifier uses, so the standard vectors are what ties the results to SHA-256 itself. The last
 * two tests cover the hex form of the digest, which is checked when the verifier is built.
 */
#include "logic/package_verifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/services.h"
#include "tests/trace/recording_failure_sink.h"

namespace qiro {
namespace {

std::string digest_of_bytes(Sha256Factory& factory, const std::string& bytes) {
  const auto hash = factory.create();
  hash->update(bytes.data(), bytes.size());
  return sha256_hex(hash->finish());
}

TEST(Sha256OfThisPlatform, MatchesTheStandardVectors) {
  const auto services = testing::make_test_services();
  const struct {
    std::string message;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The 56-byte message leaves no room in its 64-byte block for the padding and the length, so
  // finishing needs a second block; the million bytes fill 15625 blocks exactly.
  for (const auto& v : vectors) {
    EXPECT_EQ(digest_of_bytes(*services.sha256, v.message), v.digest) << v.message.size() << " bytes";
  }
  // Fed in pieces, the digest is the same.
  const auto hash = services.sha256->create();
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (const char c : message) hash->update(&c, 1);
  EXPECT_EQ(sha256_hex(hash->finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

class PackageVerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.files->create_folder_tree(folder_);
    // A package left by an interrupted run would turn the missing-file case into a different one.
    services_.files->delete_file(package_);
  }
  void TearDown() override { services_.remove_folder_tree(folder_); }

  DigestPackageVerifier verifier_for(const std::string& expected_bytes) {
    return DigestPackageVerifier(services_.files, services_.sha256, digest_of_bytes(*services_.sha256, expected_bytes));
  }

  testing::TestServices services_ = testing::make_test_services();
  http::CancelSignal nobody_closes_;
  // package_ is built from folder_, so folder_ has to stay declared before it. The space and the
  // Japanese letters take such paths through the file calls as well.
  const Text folder_ = u"c:\\qiro verifier テスト";
  const Text package_ = folder_ + u"\\qiro_plakor.exe";
};

TEST_F(PackageVerifierTest, PassesOnlyTheWholeFileWithTheExpectedDigest) {
  // Larger than one read, so the digest must cover every chunk.
  std::string package(600 * 1024 + 7, '\0');
  // i * 31 alone repeats every 256 bytes; i >> 9 adds one more for each 512, so bytes 0 and 256
  // are both 0 but byte 512 is 1. Neighbouring 512-byte stretches therefore differ, and mixing
  // them up changes the digest.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31 + (i >> 9));
  const DigestPackageVerifier verifier = verifier_for(package);

  services_.files->write_file(package_, package);
  EXPECT_TRUE(verifier.verify(package_, folder_, nobody_closes_));

  std::string flipped = package;
  // The length stays the same and the change sits in the last byte, so a verifier that dropped the
  // final short read would miss it.
  flipped[flipped.size() - 1] ^= 1;
  services_.files->write_file(package_, flipped);
  EXPECT_FALSE(verifier.verify(package_, folder_, nobody_closes_)) << "one changed byte";

  services_.files->write_file(package_, package.substr(0, package.size() - 1));
  EXPECT_FALSE(verifier.verify(package_, folder_, nobody_closes_)) << "cut short";

  services_.files->write_file(package_, package + "x");
  EXPECT_FALSE(verifier.verify(package_, folder_, nobody_closes_)) << "one byte more";

  services_.files->write_file(package_, "");
  EXPECT_FALSE(verifier.verify(package_, folder_, nobody_closes_)) << "empty";
}

// The file stays as it is and only the expected digest differs, so a
// comparison that looks at part of the digest cannot pass this.
TEST_F(PackageVerifierTest, FailsWhenTheExpectedDigestDiffersInAnyOneByte) {
  const std::string package = "package";
  services_.files->write_file(package_, package);
  const std::string right = digest_of_bytes(*services_.sha256, package);
  for (const std::size_t byte : {std::size_t{0}, std::size_t{16}, std::size_t{31}}) {
    std::string wrong = right;
    // Two hex digits make a byte, so this is the byte's low digit: index 1, 33 or 63. The swap
    // below leaves a valid digit, so the constructor takes the digest and the comparison has to
    // refuse it.
    char& digit = wrong[2 * byte + 1];
    digit = digit == '0' ? '1' : '0';
    EXPECT_FALSE(
        DigestPackageVerifier(services_.files, services_.sha256, wrong).verify(package_, folder_, nobody_closes_))
        << "byte " << byte;
  }
  EXPECT_TRUE(
      DigestPackageVerifier(services_.files, services_.sha256, right).verify(package_, folder_, nobody_closes_));
}

// The support log gets the verdict either way; a refusal names the digest
// found beside the one expected, so a wrong build and a wrong file differ.
TEST_F(PackageVerifierTest, TracesTheVerdictWithTheDigestFound) {
  const std::string package = "package";
  services_.files->write_file(package_, package);
  const std::string found = digest_of_bytes(*services_.sha256, package);
  const std::string other = digest_of_bytes(*services_.sha256, "other");
  testing::RecordingFailureSink sink;
  EXPECT_TRUE(verifier_for(package).verify(package_, folder_, nobody_closes_));
  EXPECT_FALSE(verifier_for("other").verify(package_, folder_, nobody_closes_));
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{"qiro_download: package digest: accepted (sha256 " + found + ")",
                                      "qiro_download: checking the package digest: package digest: refused (sha256 " +
                                          found + ", expected " + other + ")"}));
}

TEST_F(PackageVerifierTest, FailsAMissingOrUnreadableFile) {
  const DigestPackageVerifier verifier = verifier_for("package");
  {
    testing::RecordingFailureSink sink;
    EXPECT_FALSE(verifier.verify(package_, folder_, nobody_closes_)) << "missing";
    EXPECT_NE(sink.line_about("reading the package to verify it"), "") << "nothing fails without a trace";
  }
  EXPECT_FALSE(verifier.verify(folder_, folder_, nobody_closes_)) << "a folder";
  EXPECT_FALSE(verifier.verify(u"q:\\no such drive\\qiro_plakor.exe", folder_, nobody_closes_));

  // Another handle holds the file open with no sharing; a close ends the
  // wait for it to let go.
  auto holder = services_.files->create_package_file(package_);
  // These are the expected bytes, so the refusal below comes from the hold and not from the
  // content.
  holder->write("package", 7);
  http::CancelSignal closing;
  // Raised beforehand, so the check gives up instead of waiting; nobody_closes_ stays unraised for
  // the check that must wait.
  closing.raise();
  EXPECT_FALSE(verifier.verify(package_, folder_, closing)) << "held open";
  // A hold that ends soon (a scanner's glance) is waited out.
  std::thread lets_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->close();
  });
  EXPECT_TRUE(verifier.verify(package_, folder_, nobody_closes_)) << "the same file once released";
  // The thread uses holder by reference, and a std::thread destroyed unjoined ends the program, so
  // the join must be reached; the check above is an EXPECT, which does not return early.
  lets_go.join();
}

TEST_F(PackageVerifierTest, AnEmptyPackageIsOnlyRightWhenTheEmptyDigestIsExpected) {
  services_.files->write_file(package_, "");
  EXPECT_TRUE(verifier_for("").verify(package_, folder_, nobody_closes_));
}

TEST(PackageVerifierDigest, AcceptsSixtyFourHexDigitsInEitherCase) {
  const auto services = testing::make_test_services();
  EXPECT_NO_THROW(DigestPackageVerifier(services.files, services.sha256,
                                        "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
  // Digits 20 and 21 are 0a and give byte 10; the last pair is in upper case while the other
  // letters are lower.
  const auto digest = parse_sha256_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1eFF");
  EXPECT_EQ(digest[0], 0x00);
  EXPECT_EQ(digest[10], 0x0a);
  EXPECT_EQ(digest[31], 0xff);
}

TEST(PackageVerifierDigest, RejectsAMalformedDigestWithAClearMessage) {
  const auto services = testing::make_test_services();
  const std::string good = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const struct {
    std::string digest;
    const char* message_part;
  } cases[] = {
      {"", "64 hexadecimal digits, got 0"},
      {good.substr(1), "got 63"},
      {good + "0", "got 65"},
      {"g" + good.substr(1), "position 0"},
      {good.substr(0, 63) + " ", "position 63"},
      {good.substr(0, 10) + "-" + good.substr(11), "position 10"},
  };
  for (const auto& c : cases) {
    // Caught by hand so that the message can be read: it has to name the length found or the
    // position, counted from 0, of the bad character. Another exception type leaves the loop and
    // fails the test.
    try {
      DigestPackageVerifier(services.files, services.sha256, c.digest);
      ADD_FAILURE() << "accepted '" << c.digest << "'";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qiro
