#include "ui/window_hand_offs.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/windows/temp_folder.h"
#include "tests/ui/form_fixture.h"
#include "ui/control_ids.h"

namespace qiro::ui {
namespace {

using test::pump_until;
using test::text_of;
using Kind = DisplayChange::Kind;

DisplayChange status_change(const Text& text) { return {.kind = Kind::Status, .text = text}; }
DisplayChange bar_max(std::int32_t maximum) { return {.kind = Kind::ProgressMax, .value = maximum}; }

class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), test::make_test_services(desktop.path(), parts));
    hand_offs = std::make_shared<WindowHandOffs>(*form, form->ui_thread_calls());
  }
  void TearDown() override {
    if (worker.joinable()) worker.join();
    form.reset();
  }
  // Runs `body` on a worker thread while this (the UI) thread handles messages.
  void run_on_worker(std::function<void()> body) {
    std::atomic<bool> done{false};
    worker = std::thread([&, body = std::move(body)] {
      body();
      done.store(true);
    });
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
  }
  HWND control(int id) const { return form->control(id); }
  void expect_hand_offs_do_nothing();

  qiro::test::TempFolder desktop{u"ui hand-offs"};
  test::FormFixtureParts parts;
  std::unique_ptr<Tfrm_download> form;
  std::shared_ptr<WindowHandOffs> hand_offs;
  std::thread worker;
};

TEST_F(HandOffTest, WorkerCallsAreCarriedOutOnTheUiThreadInOrder) {
  const DWORD ui_thread = GetCurrentThreadId();
  bool desktop_selected = false;
  bool d_drive_selected = true;
  run_on_worker([&] {
    ASSERT_NE(GetCurrentThreadId(), ui_thread);
    hand_offs->show({status_change(u"ファイルサイズ:5368709120 Byte"),
                     {.kind = Kind::RepaintStatus},
                     bar_max(1073741824),
                     {.kind = Kind::ProgressPosition, .value = 4096},
                     {.kind = Kind::RepaintProgress},
                     {.kind = Kind::RepaintWindow}});
    hand_offs->set_download_enabled(false);
    desktop_selected = hand_offs->is_destination_selected(Destination::Desktop);
    d_drive_selected = hand_offs->is_destination_selected(Destination::DDrive);
    hand_offs->show({status_change(u"ダウンロード完了")});
  });
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"ダウンロード完了");
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), 1073741824);
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), 4096);
  EXPECT_FALSE(IsWindowEnabled(control(kIdBtnDownload)));
  EXPECT_TRUE(desktop_selected);
  EXPECT_FALSE(d_drive_selected);
}

TEST_F(HandOffTest, AnErrorOnTheUiThreadReachesTheWorker) {
  bool range_error = false;
  run_on_worker([&] {
    try {
      // 3 GiB read as 32 signed bits; nothing after it is carried out.
      hand_offs->show({bar_max(-1073741824), status_change(u"ダウンロード完了")});
    } catch (const std::out_of_range&) {
      range_error = true;
    }
  });
  EXPECT_TRUE(range_error);
  // The bar kept its range.
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"");
}

// Closing begins with the close box (the window goes at once) or with the
// watcher's terminate request (the window stays until the program ends);
// either way no hand-off touches a control from then on.
void HandOffTest::expect_hand_offs_do_nothing() {
  ASSERT_TRUE(form->closing());
  const HWND panel = control(kIdPanelDownloadSize);
  const bool window_still_there = IsWindow(panel) != FALSE;
  bool selected = true;
  run_on_worker([&] {
    hand_offs->show({status_change(u"ダウンロード開始")});
    hand_offs->set_download_enabled(false);
    hand_offs->show({bar_max(5)});
    hand_offs->release_http_client();
    selected = hand_offs->is_destination_selected(Destination::Desktop);
  });
  EXPECT_FALSE(selected);
  if (window_still_there) {
    EXPECT_EQ(text_of(panel), L"");
    EXPECT_TRUE(IsWindowEnabled(control(kIdBtnDownload)));
    EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), 100);
  }
}

TEST_F(HandOffTest, NothingIsTouchedAfterTheTerminateRequest) {
  form->terminate_application();
  ASSERT_TRUE(IsWindow(form->handle()));
  expect_hand_offs_do_nothing();
}

TEST_F(HandOffTest, NothingIsTouchedAfterTheWindowWasClosed) {
  SendMessageW(form->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form->handle(), nullptr);
  expect_hand_offs_do_nothing();
}

TEST_F(HandOffTest, CallWaitingWhileTheWindowClosesReturnsWithoutRunning) {
  const std::shared_ptr<UiThreadCalls> calls = form->ui_thread_calls();
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  bool reported_ran = true;
  worker = std::thread([&] {
    reported_ran = calls->run([&] { ran.store(true); });
    returned.store(true);
  });
  // Wait until the worker's message is queued for this thread, without handling it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  MSG queued{};
  while (!PeekMessageW(&queued, form->handle(), kWmUiThreadCall, kWmUiThreadCall, PM_NOREMOVE)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the worker's call never arrived";
    Sleep(5);
  }
  // The user closes the window before the call is handled.
  SendMessageW(form->handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(reported_ran);
}

TEST_F(HandOffTest, ForeignMessageWithTheCallNumberIsIgnored) {
  // Any program can send WM_APP messages to any window; a pointer that no
  // waiting worker handed over must not be followed.
  EXPECT_EQ(SendMessageW(form->handle(), kWmUiThreadCall, 0, 0x1234), 0);
  EXPECT_EQ(SendMessageW(form->handle(), kWmUiThreadCall, 0, 0), 0);
  EXPECT_FALSE(form->closing());
}

TEST_F(HandOffTest, ReleasedClientIsRecreatedForAnotherAttempt) {
  run_on_worker([&] { hand_offs->release_http_client(); });
  // No client: a click has nothing to download with and changes nothing.
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(control(kIdBtnDownload)));
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"");
  form->create_http_client();
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"ダウンロード開始");
  ASSERT_TRUE(pump_until([&] { return IsWindowEnabled(control(kIdBtnDownload)) != FALSE; }));
}

}  // namespace
}  // namespace qiro::ui
