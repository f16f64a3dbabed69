// Closing the real window while a download runs: the close cancels the
// hand-offs and the transfer, joins the worker before WM_CLOSE returns, and
// the worker deletes the unchecked file it was writing.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "logic/download_flags.h"
#include "tests/support/windows/temp_folder.h"
#include "tests/ui/form_fixture.h"
#include "tools/scripted_server/scripted_server.h"
#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"
#include "ui/ui_thread_calls.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using test::pump_until;
using test::text_of;

constexpr std::size_t kAnnounced = 5000;
const std::string kHead(1000, 'Q');

class ClosingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    dl_ok_f.store(0);
    dl_err_f.store(0);
    ScriptedReply stalled;
    stalled.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAnnounced) + "\r\n\r\n" + kHead;
    // Far longer than the test waits: only a cancelled read ends it early,
    // and a clean close after the stall would cut the file back.
    stalled.then = ScriptedReply::Then::Stall;
    stalled.stall = std::chrono::milliseconds(60000);
    server = std::make_unique<ScriptedServer>(std::vector<ScriptedReply>{stalled});
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr),
                                           test::make_test_services(desktop.path(), parts, server->base_url()));
    form->show(SW_SHOWNORMAL);
  }
  void TearDown() override {
    form.reset();
    server.reset();
    dl_ok_f.store(0);
    dl_err_f.store(0);
  }
  HWND control(int id) const { return form->control(id); }
  Text package() const { return desktop / u"qiro_plakor\\_download\\qiro_plakor.exe"; }

  qiro::test::TempFolder desktop{u"ui closing デスク"};
  test::FormFixtureParts parts;
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<Tfrm_download> form;
};

TEST_F(ClosingTest, MidBodyCancelsTheTransferAndDeletesTheUncheckedFile) {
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
  EXPECT_EQ(GetFileAttributesW(win::wide_ptr(package() + u".partial")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ClosingTest, WhileTheWorkerWaitsInAHandOffDoesNotDeadlock) {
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

}  // namespace
}  // namespace qiro::ui
