// Closing the real window while a download runs: the close cancels the
// hand-offs and the transfer (a connect the server never answers included),
// hides the window before it joins the worker, joins it before WM_CLOSE
// returns, and the worker deletes the unchecked file it was writing.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "logic/download_flags.h"
#include "tests/support/windows/temp_folder.h"
#include "tests/ui/form_fixture.h"
#include "tools/scripted_server/full_listener.h"
#include "tools/scripted_server/scripted_server.h"
#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"
#include "ui/ui_thread_calls.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using qiro::testing::FullListener;
using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using test::pump_until;
using test::text_of;

constexpr std::size_t kAnnounced = 5000;
const std::string kHead(1000, 'Q');

// Holds the package check until the test lets it go, as a check of a very
// large package holds the worker.
class HeldVerifier final : public PackageVerifier {
 public:
  explicit HeldVerifier(std::shared_ptr<PackageVerifier> inner) : inner_(std::move(inner)) {}
  bool verify(const Text& package_path, const Text& product_folder,
              http::CancelSignal& cancel) const noexcept override {
    entered_.store(true);
    released_.wait();
    return inner_->verify(package_path, product_folder, cancel);
  }
  bool entered() const { return entered_.load(); }
  void release() { release_.set_value(); }

 private:
  std::shared_ptr<PackageVerifier> inner_;
  mutable std::atomic<bool> entered_{false};
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

class ClosingTest : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_for_a_window(); }
  // A server whose body stalls after kHead, and the window that downloads from it.
  void open_window_on_stalled_body() {
    ScriptedReply stalled;
    stalled.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAnnounced) + "\r\n\r\n" + kHead;
    // Far longer than the test waits: only a cancelled read ends it early,
    // and a clean close after the stall would cut the file back.
    stalled.then = ScriptedReply::Then::Stall;
    stalled.stall = std::chrono::milliseconds(60000);
    server = std::make_unique<ScriptedServer>(std::vector<ScriptedReply>{stalled});
    open_window(test::make_test_services(desktop.path(), parts, server->base_url()));
  }
  void open_window(FormServices services) {
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), std::move(services));
    form->show(SW_SHOWNORMAL);
  }
  // WM_CLOSE returns once the worker has been joined; how long that took.
  std::chrono::milliseconds close_window() {
    const auto started = std::chrono::steady_clock::now();
    SendMessageW(form->handle(), WM_CLOSE, 0, 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  }
  void TearDown() override {
    form.reset();
    server.reset();
    dl_ok_f.store(0);
    dl_err_f.store(0);
  }
  HWND control(int id) const { return form->control(id); }
  Text package() const { return desktop / u"qiro_plakor\\_download\\qiro_plakor.exe"; }
  Text partial() const { return package() + u".partial"; }

  qiro::test::TempFolder desktop{u"ui closing デスク"};
  test::FormFixtureParts parts;
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<Tfrm_download> form;
};

TEST_F(ClosingTest, MidBodyCancelsTheTransferAndDeletesTheUncheckedFile) {
  open_window_on_stalled_body();
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  const std::wstring size_text = L"ファイルサイズ:" + std::to_wstring(kAnnounced) + L" Byte";
  ASSERT_TRUE(pump_until([&] { return text_of(control(kIdPanelDownloadSize)) == size_text; }));
  // The worker joins inside the close: when SendMessage returns it has ended.
  SendMessageW(form->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form->handle(), nullptr);
  EXPECT_TRUE(form->closing());
  EXPECT_EQ(dl_ok_f.load(), 0);

  // The body went to a file of its own, which goes with the attempt:
  // nothing unchecked is left for anything to run.
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(package())), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(partial())), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ClosingTest, WhileTheWorkerWaitsInAHandOffDoesNotDeadlock) {
  open_window_on_stalled_body();
  // The start action runs here; the worker's first hand-off (reading the
  // radio buttons) is then queued for this thread, which does not handle it.
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  MSG queued{};
  while (!PeekMessageW(&queued, form->handle(), kWmUiThreadCall, kWmUiThreadCall, PM_NOREMOVE)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the worker's hand-off never arrived";
    Sleep(5);
  }
  // The close lets the waiting hand-off go before it joins the worker; a
  // close that joined first would never return.
  SendMessageW(form->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form->handle(), nullptr);
  EXPECT_TRUE(server->requests().empty()) << "the destination was never read, so nothing was fetched";
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(package())), INVALID_FILE_ATTRIBUTES);
  // The let-go hand-off still in the queue is ignored when it comes up; the
  // window's end asked the loop to quit.
  bool quit_seen = false;
  (void)pump_until([] { return false; }, std::chrono::milliseconds(200), &quit_seen);
  EXPECT_TRUE(quit_seen);
}

// A server whose listen queue is full never answers the SYN: without a
// cancel that reaches the connect, the close would wait for the system's
// connect timeout (about 21 s per address on Windows, 130 s under Wine).
TEST_F(ClosingTest, WhileConnectingReturnsWithoutWaitingForTheServer) {
  FullListener listener;
  open_window(test::make_test_services(desktop.path(), parts, listener.base_url()));
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  // The partial file is made just before the GET starts connecting.
  ASSERT_TRUE(pump_until([&] { return GetFileAttributesW(win::wide_ptr(partial())) != INVALID_FILE_ATTRIBUTES; }));
  (void)pump_until([] { return false; }, std::chrono::milliseconds(300));
  const auto took = close_window();
  EXPECT_EQ(form->handle(), nullptr);
  // A guard against hanging, not a timing check.
  EXPECT_LT(took, std::chrono::seconds(15)) << "the close waited for the connect";
  EXPECT_EQ(dl_ok_f.load(), 0);
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(package())), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(partial())), INVALID_FILE_ATTRIBUTES);
}

// The worker cannot be cut short while it checks the package; the window is
// gone all the same before the close waits for it.
TEST_F(ClosingTest, HidesTheWindowBeforeWaitingForThePackageCheck) {
  ScriptedReply whole;
  whole.bytes = std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n") + test::kTestPackage;
  server = std::make_unique<ScriptedServer>(std::vector<ScriptedReply>{whole});
  FormServices services = test::make_test_services(desktop.path(), parts, server->base_url());
  const auto held = std::make_shared<HeldVerifier>(services.download.verifier);
  services.download.verifier = held;
  open_window(std::move(services));
  const HWND window = form->handle();
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] { return held->entered(); }));

  // The check is held until the window is seen hidden (or the test gives
  // up): a close that hid the window only after joining would never be.
  std::atomic<bool> hidden_while_checking{false};
  std::thread checker([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsWindowVisible(window) && std::chrono::steady_clock::now() < give_up) Sleep(5);
    hidden_while_checking.store(!IsWindowVisible(window));
    held->release();
  });
  close_window();
  checker.join();
  EXPECT_TRUE(hidden_while_checking.load()) << "the window stayed on screen while the close waited";
  EXPECT_EQ(form->handle(), nullptr);
}

}  // namespace
}  // namespace qiro::ui
