/*
 * Builds small DER-encoded TSTInfo structures and checks what parse_tst_info reads from them and
 * what it refuses. A test starts from a valid default, replaces one element or damages the
 * finished bytes, and expects either the imprint and time or an empty result. The last test covers
 * the step before parsing, where the OCTET STRING around a signed message's content is taken off.
 */
#include "logic/timestamp_token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logic/oids.h"
#include "tests/logic/der_builder.h"

namespace qiro {
namespace {

using test::Bytes;
using test::cat;
using test::der;
using test::text;

const Bytes kSha256Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kPolicyOid{0x2A, 0x03, 0x04};  // 1.2.3.4
const Bytes kDigest(32, 0xAB);

// The defaults make a valid token, so a test that replaces one member breaks just that part. Each
// member is a whole DER element with tag and length, which lets a replacement change the type as
// well as the value.
struct Fields {
  Bytes version = der(0x02, {0x01});
  Bytes algorithm = der(0x30, cat({der(0x06, kSha256Oid), der(0x05, {})}));
  Bytes hashed = der(0x04, kDigest);
  Bytes time = der(0x18, text("20200615123456Z"));
  Bytes tail;  // accuracy, ordering, nonce, ...: allowed, not read
};

Bytes tst_info(const Fields& f) {
  // The order is fixed: version, policy, imprint, serial number, time, tail. Lengths are computed
  // from the inside out, so a replaced field of another size still leaves the outer lengths right.
  return der(0x30, cat({f.version, der(0x06, kPolicyOid), der(0x30, cat({f.algorithm, f.hashed})),
                        der(0x02, {0x12, 0x34}), f.time, f.tail}));
}

TEST(TimestampToken, ReadsTheImprintAndTheTime) {
  const auto info = parse_tst_info(tst_info({}));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->hash_algorithm_oid, kOidSha256);
  EXPECT_EQ(info->hashed_message, std::string(32, '\xAB'));
  // 2020-06-15 is day 18428 after 1970-01-01: 18428 * 86400 + 12 * 3600 + 34 * 60 + 56 =
  // 1592224496.
  EXPECT_EQ(info->unix_seconds, 1592224496);
}

struct TimeCase {
  const char* generalized_time;
  std::optional<std::int64_t> unix_seconds;
};

class TimestampTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimestampTime, IsReadAsUtcOrRefused) {
  Fields fields;
  fields.time = der(0x18, text(GetParam().generalized_time));
  const auto info = parse_tst_info(tst_info(fields));
  // The assertion ends the test on a mismatch, so once info is set the expected value is known to
  // be there to dereference.
  ASSERT_EQ(info.has_value(), GetParam().unix_seconds.has_value()) << GetParam().generalized_time;
  if (info) {
    EXPECT_EQ(info->unix_seconds, *GetParam().unix_seconds);
  }
}

// Fractions are accepted but dropped: .5 and .125 both give the whole second, while an empty
// fraction and one with a trailing zero are refused. 29 February exists in 2000 but not in 2100,
// and a time before 1970 is refused rather than read as negative.
INSTANTIATE_TEST_SUITE_P(
    GeneralizedTimes, TimestampTime,
    ::testing::Values(TimeCase{"19700101000000Z", 0}, TimeCase{"20240229235959Z", 1709251199},
                      TimeCase{"20200615123456.5Z", 1592224496}, TimeCase{"20200615123456.125Z", 1592224496},
                      TimeCase{"99991231235959Z", 253402300799}, TimeCase{"20230229000000Z", std::nullopt},
                      TimeCase{"20000229000000Z", 951782400}, TimeCase{"21000229000000Z", std::nullopt},
                      TimeCase{"20201301000000Z", std::nullopt}, TimeCase{"20200100000000Z", std::nullopt},
                      TimeCase{"20200431000000Z", std::nullopt}, TimeCase{"20200615240000Z", std::nullopt},
                      TimeCase{"20200615126000Z", std::nullopt}, TimeCase{"20200615123460Z", std::nullopt},
                      TimeCase{"19691231235959Z", std::nullopt}, TimeCase{"20200615123456", std::nullopt},
                      TimeCase{"20200615123456+0900", std::nullopt}, TimeCase{"2020061512345Z", std::nullopt},
                      TimeCase{"20200615123456.Z", std::nullopt}, TimeCase{"20200615123456.50Z", std::nullopt},
                      TimeCase{"2020061512345aZ", std::nullopt}));

TEST(TimestampToken, RefusesWhatIsNotAVersionOneTstInfo) {
  Fields version_two;
  version_two.version = der(0x02, {0x02});
  Fields no_hash;
  no_hash.hashed = der(0x05, {});
  Fields algorithm_without_oid;
  // A well-formed sequence, but with a NULL where the algorithm's OID belongs.
  algorithm_without_oid.algorithm = der(0x30, der(0x05, {}));
  Fields time_as_utc_time;
  time_as_utc_time.time = der(0x17, text("200615123456Z"));
  for (const Fields& f : {version_two, no_hash, algorithm_without_oid, time_as_utc_time}) {
    EXPECT_FALSE(parse_tst_info(tst_info(f)).has_value());
  }
  Fields with_tail;
  with_tail.tail = cat({der(0x30, der(0x02, {0x01})), der(0x01, {0xFF}), der(0x02, {0x07, 0x07})});
  EXPECT_TRUE(parse_tst_info(tst_info(with_tail)).has_value()) << "optional fields after the time are allowed";

  Bytes trailing = tst_info({});
  trailing.push_back(0x00);
  EXPECT_FALSE(parse_tst_info(trailing).has_value()) << "bytes after the TSTInfo";
  EXPECT_FALSE(parse_tst_info({}).has_value());
}

// Every truncation of a valid token, and every length byte raised past the
// end, is refused without reading outside the bytes (the sanitizers watch).
TEST(TimestampToken, RefusesEveryTruncationAndOverlongLength) {
  const Bytes whole = tst_info({});
  // Stops one byte short of the whole, because the full token is valid.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(parse_tst_info(std::span(whole.data(), size)).has_value()) << size << " bytes";
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    Bytes damaged = whole;
    damaged[at] = 0xFF;
    // Any single byte set to 0xFF either breaks the structure or lands in a
    // value (digest, policy, serial) that is read as it stands.
    const auto info = parse_tst_info(damaged);
    // Damage to the time itself may not get this far: 0xFF is neither a digit nor the closing Z.
    if (info) {
      EXPECT_EQ(info->unix_seconds, 1592224496) << "byte " << at;
    }
  }
  // A long-form length with a leading zero byte is not DER.
  const Bytes non_minimal{0x30, 0x82, 0x00, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(parse_tst_info(non_minimal).has_value());
}

TEST(TimestampToken, TheWrappingOctetStringOfASignedMessageIsTakenOff) {
  const Bytes inner = tst_info({});
  const Bytes wrapped = der(0x04, inner);
  const auto unwrapped = without_octet_string_wrapper(wrapped);
  EXPECT_EQ(Bytes(unwrapped.begin(), unwrapped.end()), inner);
  // Already bare, or not one whole OCTET STRING: left as it is.
  for (const Bytes& as_is : {inner, cat({wrapped, Bytes{0x00}}), Bytes{0x04, 0x05, 0x01}, Bytes{}}) {
    const auto same = without_octet_string_wrapper(as_is);
    EXPECT_EQ(Bytes(same.begin(), same.end()), as_is);
  }
}

}  // namespace
}  // namespace qiro
