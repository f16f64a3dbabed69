// The cancel that reaches what has no connection yet: wake-ups registered on
// the signal, and a call that nothing interrupts run where a cancel can
// abandon it.
#include "http/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "http/http_client.h"

namespace qiro::http {
namespace {

using namespace std::chrono_literals;

TEST(CancelSignal, WakesWhoWaitsNowAndWhoRegistersLaterButNotWhoLeft) {
  CancelSignal signal;
  int gone = 0;
  int waiting = 0;
  {
    const auto left = signal.on_raise([&] { ++gone; });
  }
  {
    const auto registration = signal.on_raise([&] { ++waiting; });
    EXPECT_FALSE(signal.raised());
    signal.raise();
    signal.raise();  // once is all it takes, and all it does
  }
  EXPECT_TRUE(signal.raised());
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(gone, 0);
  int late = 0;
  const auto registration = signal.on_raise([&] { ++late; });
  EXPECT_EQ(late, 1) << "a wait that starts after the raise ends at once";
  // Also while an earlier one is still registered: the new wake-up runs,
  // not the earlier one again.
  int later = 0;
  const auto another = signal.on_raise([&] { ++later; });
  EXPECT_EQ(later, 1);
  EXPECT_EQ(late, 1);
}

// The pause between two tries: it runs its length unless a raise ends it,
// and a raise from another thread ends it at once.
TEST(CancelSignal, AWaitRunsItsLengthOrEndsAtTheRaise) {
  CancelSignal quiet;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(quiet.wait_for(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);

  CancelSignal raised;
  std::thread raiser([&] {
    std::this_thread::sleep_for(20ms);
    raised.raise();
  });
  EXPECT_TRUE(raised.wait_for(1h)) << "the raise ends the wait";
  raiser.join();
  EXPECT_TRUE(raised.wait_for(1h)) << "a wait after the raise ends at once";
}

TEST(RunAbandonable, ReturnsWhenTheWorkIsDone) {
  CancelSignal cancel;
  const auto result = std::make_shared<int>(0);
  run_abandonable([result] { *result = 42; }, cancel);
  EXPECT_EQ(*result, 42);
}

// A lookup that hangs (a resolver that never answers) must not keep a close
// waiting: the cancel returns at once, and the abandoned work finishes later
// with what it owns.
TEST(RunAbandonable, CancelReturnsAtOnceAndTheWorkFinishesUnobserved) {
  CancelSignal cancel;
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  auto owned = std::make_shared<std::atomic<int>>(0);
  std::future<void> finished_future = finished->get_future();
  std::shared_future<void> released = release->get_future().share();

  auto caller = std::async(std::launch::async, [&] {
    try {
      run_abandonable(
          [released, finished, owned] {
            released.wait();
            owned->store(7);
            finished->set_value();
          },
          cancel);
    } catch (const HttpError& e) {
      return e.kind() == HttpError::Kind::Cancelled;
    }
    return false;
  });
  std::this_thread::sleep_for(100ms);  // let the caller start waiting
  cancel.raise();
  // A guard against hanging, not a timing check: without the cancel the
  // caller would wait for the release below, which comes only afterwards.
  ASSERT_EQ(caller.wait_for(20s), std::future_status::ready) << "the cancel did not end the wait";
  EXPECT_TRUE(caller.get()) << "the wait ended as cancelled";
  EXPECT_EQ(owned->load(), 0) << "the work is still blocked";

  release->set_value();
  ASSERT_EQ(finished_future.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(owned->load(), 7);
}

// A call whose own timeouts are not ours (a PAC server that accepts and never
// answers): the limit ends the wait, and the work, still blocked, finishes
// later with what it owns. Work that ends in time is waited for.
TEST(RunAbandonable, ALimitGivesUpOnWorkThatDoesNotEndInTime) {
  CancelSignal cancel;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto owned = std::make_shared<std::atomic<int>>(0);
  EXPECT_FALSE(run_abandonable_within(
      [released, owned] {
        released.wait();
        owned->store(7);
      },
      cancel, 50ms));
  EXPECT_EQ(owned->load(), 0) << "returned before the work";
  release->set_value();

  const auto result = std::make_shared<int>(0);
  EXPECT_TRUE(run_abandonable_within(
      [result] {
        std::this_thread::sleep_for(20ms);
        *result = 42;
      },
      cancel, 20s));
  EXPECT_EQ(*result, 42);

  // A cancel within the limit is still a cancel, not a limit passed.
  CancelSignal closing;
  auto hold = std::make_shared<std::promise<void>>();
  std::shared_future<void> held = hold->get_future().share();
  std::thread closer([&closing] {
    std::this_thread::sleep_for(20ms);
    closing.raise();
  });
  bool cancelled = false;
  try {
    run_abandonable_within([held] { held.wait(); }, closing, 20s);
  } catch (const HttpError& e) {
    cancelled = e.kind() == HttpError::Kind::Cancelled;
  }
  closer.join();
  hold->set_value();
  EXPECT_TRUE(cancelled);
}

TEST(RunAbandonable, AlreadyRaisedStartsNothing) {
  CancelSignal cancel;
  cancel.raise();
  bool ran = false;
  try {
    run_abandonable([&ran] { ran = true; }, cancel);
    FAIL() << "returned normally after a cancel";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Cancelled);
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qiro::http
