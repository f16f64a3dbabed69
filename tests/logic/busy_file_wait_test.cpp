#include "logic/busy_file_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "logic/os_error.h"
#include "tests/trace/recording_failure_sink.h"

namespace qiro::testing {
namespace {

using std::chrono::milliseconds;

TEST(HoldPause, StartsAtFiftyMillisecondsAndDoublesUpToTwoSeconds) {
  std::vector<long long> pauses;
  for (int tries = 1; tries <= 9; ++tries) pauses.push_back(hold_pause(tries).count());
  EXPECT_EQ(pauses, (std::vector<long long>{50, 100, 200, 400, 800, 1600, 2000, 2000, 2000}));
  EXPECT_EQ(hold_pause(1000).count(), 2000);
}

// A clock that moves only by the pauses taken, which it records; a pause
// may be told to end the wait (a close).
class FakeTiming final : public HoldWaitTiming {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  bool pause(milliseconds duration) override {
    pauses.push_back(duration.count());
    now_ += duration;
    return static_cast<int>(pauses.size()) == closes_at_pause;
  }
  std::vector<long long> pauses;
  int closes_at_pause = -1;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// A step that fails `held` times on a held file, then as `then` says.
struct FakeStep {
  int held = 0;
  bool then_fails_otherwise = false;
  int tries = 0;
  void operator()() {
    ++tries;
    if (tries <= held) throw OsError("moving \"c:\\x.partial\" into place", 32, "in use", FileHold::HeldByAnother);
    if (then_fails_otherwise) throw OsError("moving \"c:\\x.partial\" into place", 5, "access is denied");
  }
};

TEST(WaitOutHolds, TriesAgainAfterGrowingPausesUntilTheFileIsLetGo) {
  RecordingFailureSink sink;
  FakeTiming timing;
  FakeStep step{.held = 4};
  wait_out_holds("putting the package in place", std::ref(step), timing);
  EXPECT_EQ(step.tries, 5);
  EXPECT_EQ(timing.pauses, (std::vector<long long>{50, 100, 200, 400}));
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{
                "qiro_download: putting the package in place: moving \"c:\\x.partial\" into place: in use "
                "(code 32); waiting up to 30000 ms for the other program to let go",
                "qiro_download: putting the package in place: the file was let go after 750 ms"}));
}

TEST(WaitOutHolds, RunsAStepThatSucceedsOnceAndTracesNothing) {
  RecordingFailureSink sink;
  FakeTiming timing;
  FakeStep step;
  wait_out_holds("writing", std::ref(step), timing);
  EXPECT_EQ(step.tries, 1);
  EXPECT_TRUE(timing.pauses.empty());
  EXPECT_TRUE(sink.lines().empty());
}

TEST(WaitOutHolds, NeverTriesAgainAfterAnyOtherError) {
  FakeTiming timing;
  FakeStep plain{.then_fails_otherwise = true};
  EXPECT_THROW(wait_out_holds("writing", std::ref(plain), timing), OsError);
  EXPECT_EQ(plain.tries, 1) << "a plain access denied is not waited for";
  // Held first, then refused for good: the refusal ends it.
  FakeStep held_then_refused{.held = 2, .then_fails_otherwise = true};
  try {
    wait_out_holds("writing", std::ref(held_then_refused), timing);
    ADD_FAILURE() << "no error";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), 5);
  }
  EXPECT_EQ(held_then_refused.tries, 3);
  // Not an OsError at all.
  int tries = 0;
  EXPECT_THROW(wait_out_holds(
                   "writing",
                   [&] {
                     ++tries;
                     throw std::runtime_error("out of memory");
                   },
                   timing),
               std::runtime_error);
  EXPECT_EQ(tries, 1);
}

TEST(WaitOutHolds, GivesUpAtTheBoundWithTheLastError) {
  RecordingFailureSink sink;
  FakeTiming timing;
  FakeStep step{.held = 1000};
  try {
    wait_out_holds("deleting the old package", std::ref(step), timing);
    ADD_FAILURE() << "no error";
  } catch (const OsError& error) {
    EXPECT_TRUE(error.held_by_another());
    EXPECT_EQ(error.code(), 32);
  }
  long long waited = 0;
  for (const long long pause : timing.pauses) waited += pause;
  EXPECT_EQ(waited, 30000) << "the last pause ends on the bound";
  // 50..1600 (3150 ms), then 2 s pauses up to 29150 ms, and 850 ms to the bound.
  EXPECT_EQ(timing.pauses.size(), 20u);
  EXPECT_EQ(timing.pauses.back(), 850);
  EXPECT_EQ(step.tries, 21) << "one last try on the bound";
  ASSERT_EQ(sink.lines().size(), 2u);
  EXPECT_EQ(sink.lines()[1],
            "qiro_download: deleting the old package: still held after 30000 ms and 21 tries; giving up");
}

TEST(WaitOutHolds, ABoundOfItsOwnIsKept) {
  FakeTiming timing;
  FakeStep step{.held = 1000};
  EXPECT_THROW(wait_out_holds("writing", std::ref(step), timing, milliseconds(300)), OsError);
  EXPECT_EQ(timing.pauses, (std::vector<long long>{50, 100, 150}));
}

TEST(WaitOutHolds, AClosedWindowEndsTheWaitAtOnce) {
  RecordingFailureSink sink;
  FakeTiming timing;
  timing.closes_at_pause = 3;
  FakeStep step{.held = 1000};
  EXPECT_THROW(wait_out_holds("writing the update script", std::ref(step), timing), OsError);
  EXPECT_EQ(step.tries, 3) << "no try after the close";
  EXPECT_EQ(timing.pauses.size(), 3u);
  ASSERT_EQ(sink.lines().size(), 2u);
  EXPECT_EQ(
      sink.lines()[1],
      "qiro_download: writing the update script: the wait for the file ended after 150 ms: the window is closing");
}

// The real pauses: a raise of the signal ends one at once, whoever raises it.
TEST(WaitOutHolds, ARaisedSignalEndsARealWait) {
  http::CancelSignal closing;
  FakeStep step{.held = 1000};
  closing.raise();
  EXPECT_THROW(wait_out_holds("writing", std::ref(step), closing), OsError);
  EXPECT_EQ(step.tries, 1);
}

}  // namespace
}  // namespace qiro::testing
