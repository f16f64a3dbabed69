#include "logic/download_display.h"

#include <gtest/gtest.h>

#include <limits>

#include "logic/download_controller.h"
#include "logic/download_flags.h"
#include "logic/progress_scale.h"
#include "logic/status_texts.h"
#include "tests/logic/fake_download_window.h"

namespace qiro {
namespace {

using testing::FakeDownloadWindow;
using Call = FakeDownloadWindow::Call;

// The operand is 64-bit before the shift, so products such as 5 * kGiB are computed in 64 bits and
// don't overflow int.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

TEST(StatusTexts, AreTheWindowsOwn) {
  EXPECT_EQ(text_to_utf8(kStatusStarted), "ダウンロード開始");
  EXPECT_EQ(text_to_utf8(kStatusCompleted), "ダウンロード完了");
  EXPECT_EQ(text_to_utf8(kStatusFailed), "\xC3\x97ダウンロードエラー");  // U+00D7 first
  EXPECT_EQ(text_to_utf8(size_status_text(0)), "ファイルサイズ:0 Byte");
  EXPECT_EQ(text_to_utf8(size_status_text(1234567)), "ファイルサイズ:1234567 Byte");
  // 5 GiB needs more than 32 bits; cut to 32 it would print as 1073741824.
  EXPECT_EQ(text_to_utf8(size_status_text(5 * kGiB)), "ファイルサイズ:5368709120 Byte");
  EXPECT_EQ(text_to_utf8(size_status_text(std::numeric_limits<std::int64_t>::max())),
            "ファイルサイズ:9223372036854775807 Byte");
}

TEST(StatusTexts, EachStatusValueHasItsText) {
  EXPECT_EQ(status_text(DownloadStatus::idle()), u"");
  EXPECT_EQ(status_text(DownloadStatus::started()), kStatusStarted);
  EXPECT_EQ(status_text(DownloadStatus::announced_size(1234567)), size_status_text(1234567));
  // An announced size of 0 still gives a size line, unlike idle, whose text is empty.
  EXPECT_EQ(status_text(DownloadStatus::announced_size(0)), size_status_text(0));
  EXPECT_EQ(status_text(DownloadStatus::completed()), kStatusCompleted);
  EXPECT_EQ(status_text(DownloadStatus::failed()), kStatusFailed);
}

// From 2 GiB up, length and count are divided by the same power of two, the smallest that fits the
// length into a signed 32-bit maximum. For 5 GiB that is 4: the maximum is 5368709120 / 4 =
// 1342177280, and a count of 1 GiB lands on 268435456, one fifth of the bar. 100 GiB counted
// against 3 GiB halves to 50 GiB, still too large, so the position stops at 2147483647.
TEST(ProgressScale, TakesLowBitsBelowTwoGibAndTheTrueFractionAbove) {
  const struct {
    std::int64_t announced;
    std::int32_t maximum;
    std::int64_t count;
    std::int32_t position;
  } cases[] = {
      {0, 0, 0, 0},
      {0, 0, 12345, 12345},  // no length announced: the count as it is
      {1000, 1000, 400, 400},
      {1000, 1000, 1010, 1010},  // chunk framing may pass the length; the bar clamps
      {2 * kGiB - 1, 2147483647, 2 * kGiB - 1, 2147483647},
      {0, 0, 4 * kGiB + 5, 5},  // below 2 GiB announced: low 32 bits, as the bar always took them
      {2 * kGiB, 1073741824, kGiB, 536870912},
      {3 * kGiB, 1610612736, 3 * kGiB, 1610612736},
      {3 * kGiB, 1610612736, 3 * kGiB / 2, 805306368},
      {5 * kGiB, 1342177280, 5 * kGiB, 1342177280},
      {5 * kGiB, 1342177280, kGiB, 268435456},
      {std::numeric_limits<std::int64_t>::max(), 2147483647, std::numeric_limits<std::int64_t>::max(), 2147483647},
      {3 * kGiB, 1610612736, 100 * kGiB, 2147483647},  // more than announced: full, not wrapped
  };
  for (const auto& c : cases) {
    const ProgressScale scale(c.announced);
    EXPECT_EQ(scale.maximum(), c.maximum) << c.announced;
    EXPECT_EQ(scale.position(c.count), c.position) << c.announced << " / " << c.count;
    // A length of 2 GiB taken straight into a signed 32-bit value would come out negative.
    EXPECT_GE(scale.maximum(), 0) << c.announced;
  }
}

// The controller's progress handlers, entered as the window's IdHTTP1WorkBegin,
// IdHTTP1Work and IdHTTP1WorkEnd enter them, from a thread that is not the UI's.
TEST(DownloadProgress, HandlersHandTheirChangesToTheWindowInOrder) {
  auto window = std::make_shared<FakeDownloadWindow>(nullptr, Destination::Desktop);
  DownloadController controller(window, DownloadEnvironment{});

  // Whatever dl_err_f says, the end of a body shows nothing: a redirect's
  // or an error answer's body ends too, and a whole one is not yet checked.
  for (const int err : {0, 1}) {
    dl_err_f.store(err);
    controller.work_begin(5 * kGiB);
    controller.work(kGiB);
    controller.work_end();
  }
  dl_err_f.store(0);

  const auto events = window->events();
  ASSERT_EQ(events.size(), 12u);
  const Call expected_calls[] = {Call::SetStatus,       Call::RepaintStatus,       Call::SetProgressMax,
                                 Call::RepaintProgress, Call::SetProgressPosition, Call::RepaintWindow};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].call, expected_calls[i % 6]) << i;
    EXPECT_TRUE(events[i].on_ui_thread) << i;
  }
  EXPECT_EQ(events[0].text, u"ファイルサイズ:5368709120 Byte");
  EXPECT_EQ(events[2].value, 1342177280);
  EXPECT_EQ(events[4].value, 268435456);
  // The taskbar button follows the bar in the same hand-offs (a new range
  // keeps the position, as the bar does).
  EXPECT_EQ(window->taskbar(), (std::vector<std::string>{"normal", "0/1342177280", "268435456/1342177280",
                                                         "268435456/1342177280", "268435456/1342177280"}));
}

// The exception raised in the window call comes back out of work_begin, and the remaining step,
// the progress repaint, is skipped. The controller still accepts a later work call, which repaints
// the window and not the progress bar, so the count of 0 holds.
TEST(DownloadProgress, AnErrorInAHandOffReachesTheHandlerThatAsked) {
  auto window = std::make_shared<FakeDownloadWindow>(nullptr, Destination::Desktop);
  window->throw_on(Call::SetProgressMax);
  DownloadController controller(window, DownloadEnvironment{});
  EXPECT_THROW(controller.work_begin(1000), std::runtime_error);
  EXPECT_NO_THROW(controller.work(10));
  EXPECT_EQ(window->events_of(Call::RepaintProgress).size(), 0u) << "nothing after the failing change";
}

// A new taskbar button (the shell restarted) is shown what the window shows.
TEST(DownloadProgress, ANewTaskbarButtonIsShownItAllAgain) {
  auto window = std::make_shared<FakeDownloadWindow>(nullptr, Destination::Desktop);
  DownloadController controller(window, DownloadEnvironment{});
  // Before any progress there is no bar value to replay, so the button only gets "none".
  window->run_on_ui([&] { controller.taskbar_button_created(); });
  controller.work_begin(200);
  controller.work(50);
  window->run_on_ui([&] {
    // Replays the current state, "normal" and "50/200", without new progress; the failure after it
    // adds "error" and repeats the same position.
    controller.taskbar_button_created();
    controller.hand_over_failed();
  });
  EXPECT_EQ(window->taskbar(),
            (std::vector<std::string>{"none", "normal", "0/200", "50/200", "normal", "50/200", "error", "50/200"}));
  EXPECT_EQ(window->statuses().back(), kStatusFailed);
}

}  // namespace
}  // namespace qiro
