// The strict readers of the fields a resumed transfer relies on: what each
// grammar takes, and the near misses it must refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/answer_fields.h"

namespace qiro::http::test {
namespace {

using namespace std::chrono_literals;

// 2027-01-03 11:00:00 UTC, the clock of every case.
const SystemSeconds kNow{std::chrono::sys_days{std::chrono::year{2027} / 1 / 3}.time_since_epoch() + 11h};
SystemSeconds utc(int y, unsigned m, unsigned d, std::chrono::seconds time) {
  return SystemSeconds{
      std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}.time_since_epoch() +
      time};
}
const SystemSeconds k1994 = utc(1994, 11, 6, 8h + 49min + 37s);

TEST(HttpDate, ReadsTheThreeFormsAndNothingNear) {
  struct Case {
    const char* text;
    std::optional<SystemSeconds> expected;
  };
  const std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      {"Sun Nov 06 08:49:37 1994", k1994},
      // Two digits more than 50 years ahead of 2027 are of the century before.
      {"Thursday, 01-Jan-77 00:00:00 GMT", utc(2077, 1, 1, 0s)},
      {"Saturday, 01-Jan-78 00:00:00 GMT", utc(1978, 1, 1, 0s)},
      {"Thu, 29 Feb 2024 23:59:60 GMT", utc(2024, 2, 29, 23h + 59min + 60s)},  // a leap second
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // names are exact
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Fri, 29 Feb 2019 00:00:00 GMT", std::nullopt},  // no such day
      {"Sun, 31 Apr 1994 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text, kNow), c.expected) << c.text;
}

TEST(EntityTag, StrongWeakAndMalformed) {
  struct Case {
    const char* text;
    std::optional<std::string> opaque;
    bool weak;
  };
  const std::vector<Case> cases = {
      {"\"v1\"", "\"v1\"", false},
      {"\"5f3e-1a2b\"", "\"5f3e-1a2b\"", false},
      {"\"\"", "\"\"", false},
      {"W/\"v1\"", "\"v1\"", true},
      {"w/\"v1\"", std::nullopt, false},  // W/ is exact
      {"v1", std::nullopt, false},
      {"\"v1", std::nullopt, false},
      {"\"v\"1\"", std::nullopt, false},
      {"\"v 1\"", std::nullopt, false},
      {"\"v\r\n1\"", std::nullopt, false},
      {"\"caf\xc3\xa9\"", std::nullopt, false},
      {"\"", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto tag = parse_entity_tag(c.text);
    ASSERT_EQ(tag.has_value(), c.opaque.has_value()) << c.text;
    if (!tag) continue;
    EXPECT_EQ(tag->opaque, *c.opaque) << c.text;
    EXPECT_EQ(tag->weak, c.weak) << c.text;
  }
}

TEST(ContentRange, OneSatisfiedRangeOnly) {
  struct Case {
    const char* text;
    bool readable;
    std::uint64_t first, last, complete;
  };
  const std::vector<Case> cases = {
      {"bytes 100-999/1000", true, 100, 999, 1000},
      {"BYTES 0-0/1", true, 0, 0, 1},
      {"bytes 4-9/5368709120", true, 4, 9, 5368709120},
      {"bytes 0-9223372036854775806/9223372036854775807", true, 0, 9223372036854775806u, 9223372036854775807u},
      {"bytes 0-1/9223372036854775808", false, 0, 0, 0},  // beyond a signed 64-bit length
      {"bytes */1000", false, 0, 0, 0},
      {"bytes 100-999/*", false, 0, 0, 0},
      {"bytes 5-4/10", false, 0, 0, 0},
      {"bytes 0-10/10", false, 0, 0, 0},
      {"bytes  100-999/1000", false, 0, 0, 0},
      {"bytes 100-999/1000 ", false, 0, 0, 0},
      {"bytes -100-999/1000", false, 0, 0, 0},
      {"bytes +1-999/1000", false, 0, 0, 0},
      {"bytes 1-/1000", false, 0, 0, 0},
      {"bytes=100-999/1000", false, 0, 0, 0},
      {"items 100-999/1000", false, 0, 0, 0},
      {"bytes 100-999/1000, 0-1/1000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto range = parse_content_range(c.text);
    ASSERT_EQ(range.has_value(), c.readable) << c.text;
    if (!range) continue;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
    EXPECT_EQ(range->complete, c.complete) << c.text;
  }
}

TEST(ContentType, MultipartByterangesWithAnyParameters) {
  EXPECT_TRUE(is_multipart_byteranges("multipart/byteranges; boundary=THIS"));
  EXPECT_TRUE(is_multipart_byteranges("Multipart/ByteRanges"));
  EXPECT_TRUE(is_multipart_byteranges("multipart/byteranges ;boundary=x"));
  EXPECT_FALSE(is_multipart_byteranges("application/octet-stream"));
  EXPECT_FALSE(is_multipart_byteranges("multipart/mixed; boundary=x"));
  EXPECT_FALSE(is_multipart_byteranges("text/plain; x=multipart/byteranges"));
}

TEST(RetryAfter, SecondsOrADateOnTheServersClock) {
  struct Case {
    const char* text;
    std::optional<SystemSeconds> date;
    std::optional<std::chrono::seconds> expected;
  };
  const SystemSeconds server_clock = utc(2027, 1, 3, 10h);  // an hour behind ours
  const std::vector<Case> cases = {
      {"0", std::nullopt, 0s},
      {"120", std::nullopt, 120s},
      {"007", std::nullopt, 7s},
      {"86400", std::nullopt, kMaxRetryAfter},
      {"99999999999999999999999", std::nullopt, kMaxRetryAfter},  // beyond any integer: the longest wait
      {"Sun, 03 Jan 2027 10:00:20 GMT", server_clock, 20s},
      {"Sun, 03 Jan 2027 11:00:20 GMT", std::nullopt, 20s},  // no Date: our clock
      {"Sun, 03 Jan 2027 09:00:00 GMT", server_clock, 0s},   // already past
      {"Sun, 03 Jan 2038 10:00:00 GMT", server_clock, kMaxRetryAfter},
      {"-5", std::nullopt, std::nullopt},
      {"5s", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"soon", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.text, c.date, kNow), c.expected) << c.text;
}

}  // namespace
}  // namespace qiro::http::test
