/*
 * Pins down when a failed transfer is tried again and how long the wait before it is. The tests
 * hand decide_retry a described failure, the number of retries already made, a default
 * RetrySchedule and a jitter value, then check the decision it returns. Because the jitter is
 * passed in, the waits can be compared exactly; random_retry_jitter, which draws it, is tested
 * only for its range.
 */
#include "logic/transfer_retry.h"

#include <gtest/gtest.h>

namespace qiro {
namespace {

using Kind = http::HttpError::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct RetryCase {
  const char* name;
  FailedTry failed;
  bool retry;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

FailedTry broke(Kind kind, bool new_bytes = true, bool can_continue = true) {
  return {kind, 0, std::nullopt, new_bytes, can_continue};
}
// Marks the try as having brought no new bytes. The 502, 503 and 504 cases are still retried, so
// the new-bytes condition seen for Reset, Timeout and Truncated does not apply to statuses.
FailedTry answered(int status, std::optional<seconds> retry_after = std::nullopt) {
  return {Kind::Status, status, retry_after, false, false};
}

class RetryPerFailure : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryPerFailure, TriesAgainOnlyAfterATransientFailure) {
  const RetryCase& c = GetParam();
  const RetryDecision decision = decide_retry(c.failed, 0, RetrySchedule{}, milliseconds(0));
  EXPECT_EQ(decision.retry, c.retry) << decision.reason;
  EXPECT_FALSE(decision.reason.empty());
}

// The names become test names, so they must be unique and alphanumeric. The two 503 cases with a
// requested wait fix the limit: 30 s is still accepted, 31 s ends the retries.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RetryPerFailure,
    ::testing::Values(
        RetryCase{"Reset", broke(Kind::Reset), true}, RetryCase{"Timeout", broke(Kind::Timeout), true},
        RetryCase{"Truncated", broke(Kind::Truncated), true},
        RetryCase{"ResetWithNothingNew", broke(Kind::Reset, false), false},
        RetryCase{"TimeoutWithNothingNew", broke(Kind::Timeout, false), false},
        RetryCase{"TruncatedWithNothingNew", broke(Kind::Truncated, false), false},
        RetryCase{"BadGateway", answered(502), true}, RetryCase{"Unavailable", answered(503), true},
        RetryCase{"GatewayTimeout", answered(504), true},
        RetryCase{"UnavailableForAWhile", answered(503, seconds(30)), true},
        RetryCase{"UnavailableForLonger", answered(503, seconds(31)), false},
        RetryCase{"InternalError", answered(500), false}, RetryCase{"NotFound", answered(404), false},
        RetryCase{"Forbidden", answered(403), false}, RetryCase{"TooManyRequests", answered(429), false},
        RetryCase{"Tls", broke(Kind::Tls), false}, RetryCase{"ProxySignIn", broke(Kind::ProxySignIn), false},
        RetryCase{"Proxy", broke(Kind::Proxy), false}, RetryCase{"Connect", broke(Kind::Connect), false},
        RetryCase{"TooLarge", broke(Kind::TooLarge), false}, RetryCase{"Cancelled", broke(Kind::Cancelled), false},
        RetryCase{"Protocol", broke(Kind::Protocol), false}, RetryCase{"Redirect", broke(Kind::Redirect), false},
        RetryCase{"ResumeRefused", broke(Kind::ResumeRefused), false},
        RetryCase{"SizingTheFile", broke(Kind::File), false},
        RetryCase{"DiskOrPermission", FailedTry{std::nullopt, 0, std::nullopt, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetrySchedule, WaitsLongerEachTimeAndStopsAfterThree) {
  const RetrySchedule schedule;
  const FailedTry reset = broke(Kind::Reset);
  EXPECT_EQ(decide_retry(reset, 0, schedule, milliseconds(0)).wait, seconds(5));
  EXPECT_EQ(decide_retry(reset, 1, schedule, milliseconds(0)).wait, seconds(10));
  EXPECT_EQ(decide_retry(reset, 2, schedule, milliseconds(0)).wait, seconds(20));
  // Three retries are already used up, so even a failure that is otherwise retried is refused.
  EXPECT_FALSE(decide_retry(reset, 3, schedule, milliseconds(0)).retry);
  EXPECT_FALSE(decide_retry(answered(503), 3, schedule, milliseconds(0)).retry);
}

TEST(RetrySchedule, AddsTheJitterUpToItsBound) {
  const RetrySchedule schedule;
  const FailedTry reset = broke(Kind::Reset);
  EXPECT_EQ(decide_retry(reset, 0, schedule, milliseconds(1234)).wait, milliseconds(6234));
  // Jitter above the bound is cut to 3 s, giving 5 + 3 = 8 s; below, a negative jitter counts as
  // zero and never shortens the wait.
  EXPECT_EQ(decide_retry(reset, 0, schedule, seconds(60)).wait, seconds(8));
  EXPECT_EQ(decide_retry(reset, 0, schedule, milliseconds(-5)).wait, seconds(5));
}

TEST(RetrySchedule, WaitsAtLeastWhatTheServerAsks) {
  const RetrySchedule schedule;
  EXPECT_EQ(decide_retry(answered(503, seconds(2)), 0, schedule, milliseconds(0)).wait, seconds(5));
  // The larger of the two waits wins, they are not added: 5 s + 0.5 s is below 12 s, so the result
  // is exactly 12 s without jitter on top.
  EXPECT_EQ(decide_retry(answered(503, seconds(12)), 0, schedule, milliseconds(500)).wait, seconds(12));
  EXPECT_EQ(decide_retry(answered(502, seconds(30)), 2, schedule, milliseconds(0)).wait, seconds(30));
}

TEST(RetrySchedule, RandomJitterStaysWithinItsBound) {
  // One draw could land in range by luck, so many are checked; both ends of the range are allowed.
  for (int i = 0; i < 200; ++i) {
    const milliseconds jitter = random_retry_jitter(seconds(3));
    EXPECT_GE(jitter, milliseconds(0));
    EXPECT_LE(jitter, seconds(3));
  }
  EXPECT_EQ(random_retry_jitter(milliseconds(0)), milliseconds(0));
}

}  // namespace
}  // namespace qiro
