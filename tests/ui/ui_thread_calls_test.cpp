#include "ui/ui_thread_calls.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/trace/recording_failure_sink.h"

namespace qiro::ui {
namespace {

// A worker's call to a window that is gone (PostMessageW refuses it) comes
// back at once, not run, and the trace says why.
TEST(UiThreadCalls, ACallToAWindowThatIsGoneReturnsAtOnceAndSaysWhy) {
  testing::RecordingFailureSink sink;
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  UiThreadCalls calls;
  calls.attach(window);
  DestroyWindow(window);

  bool ran = false;
  bool reported_ran = true;
  std::thread worker([&] { reported_ran = calls.run([&] { ran = true; }); });
  worker.join();

  EXPECT_FALSE(reported_ran);
  EXPECT_FALSE(ran);
  EXPECT_NE(sink.line_about("handing a call to the window").find("PostMessageW failed (error 1400)"), std::string::npos)
      << ::testing::PrintToString(sink.lines());
}

}  // namespace
}  // namespace qiro::ui
