// The taskbar button's progress under Wine: the window's changes reach
// ITaskbarList3 for the window's own handle, a taskbar list that fails or is
// missing changes nothing for the download, and the window's texts and pixels
// are the same with and without the taskbar.
#include "ui/taskbar_button.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/download_display.h"
#include "logic/download_flags.h"
#include "tests/support/windows/temp_folder.h"
#include "tests/ui/form_fixture.h"
#include "tests/ui/test_com_object.h"
#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using test::capture_client_area;
using test::pump_until;
using test::text_of;

// What the window asked of the taskbar list, in order, with what it answered.
struct TaskbarLog {
  int lists_made = 0;
  // The three vectors run in parallel: entry i of each describes the same call, because record()
  // and unused() append to all of them.
  std::vector<std::string> calls;
  std::vector<HRESULT> answers;
  std::vector<HWND> windows;
};

// An ITaskbarList3 that records the progress calls and passes them on to the
// shell's own list (or answers E_FAIL to everything when there is none).
class CountingTaskbarList final : public test::TestComObject<ITaskbarList3> {
 public:
  // A null `inner` is allowed and makes both progress calls answer E_FAIL. The log is shared, so a
  // test can still read it after the window has let go of the list.
  CountingTaskbarList(win::ComPtr<ITaskbarList3> inner, std::shared_ptr<TaskbarLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  // Logs the state as a word. A flag the tests do not expect becomes "other" and so shows up as a
  // difference in the compared calls.
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
    const char* name = flags == TBPF_NOPROGRESS ? "none"
                       : flags == TBPF_NORMAL   ? "normal"
                       : flags == TBPF_ERROR    ? "error"
                                                : "other";
    // The inner call is an argument of record(), so it has finished before the entry is written
    // and its answer can be logged and returned unchanged.
    return record(std::string("state ") + name, window, inner_ ? inner_->SetProgressState(window, flags) : E_FAIL);
  }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
    // Both numbers are logged as passed, without scaling: 400 of 1000 becomes "value 400/1000".
    return record("value " + std::to_string(completed) + "/" + std::to_string(total), window,
                  inner_ ? inner_->SetProgressValue(window, completed, total) : E_FAIL);
  }

  // The rest of the interface: never used by the window.
  HRESULT STDMETHODCALLTYPE HrInit() override { return unused("HrInit"); }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return unused("AddTab"); }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return unused("DeleteTab"); }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return unused("ActivateTab"); }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return unused("SetActiveAlt"); }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return unused("MarkFullscreenWindow"); }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return unused("RegisterTab"); }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return unused("UnregisterTab"); }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return unused("SetTabOrder"); }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return unused("SetTabActive"); }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
    return unused("ThumbBarAddButtons");
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
    return unused("ThumbBarUpdateButtons");
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return unused("ThumbBarSetImageList"); }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return unused("SetOverlayIcon"); }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return unused("SetThumbnailTooltip"); }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return unused("SetThumbnailClip"); }

 private:
  ~CountingTaskbarList() override = default;
  bool answers(REFIID iid) const override {
    return iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3;
  }
  HRESULT record(std::string call, HWND window, HRESULT answer) {
    log_->calls.push_back(std::move(call));
    log_->windows.push_back(window);
    log_->answers.push_back(answer);
    return answer;
  }
  HRESULT unused(const char* name) {
    log_->calls.push_back(std::string("unexpected ") + name);
    log_->windows.push_back(nullptr);
    log_->answers.push_back(E_NOTIMPL);
    return E_NOTIMPL;
  }

  win::ComPtr<ITaskbarList3> inner_;
  std::shared_ptr<TaskbarLog> log_;
};

// Wraps the shell's real list (made as the product makes it), or nothing.
TaskbarListFactory counting_factory(std::shared_ptr<TaskbarLog> log, bool with_shell_list) {
  // The lambda holds its own share of the log and may be called repeatedly. Each call counts in
  // lists_made and builds a new wrapper, which is how the tests see whether the window asked for a
  // list again.
  return [log, with_shell_list] {
    ++log->lists_made;
    win::ComPtr<ITaskbarList3> inner = with_shell_list ? create_shell_taskbar_list() : win::ComPtr<ITaskbarList3>();
    return win::ComPtr<ITaskbarList3>(new CountingTaskbarList(std::move(inner), log));
  };
}

class TaskbarButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be ready on this thread before a form can ask for the shell's list. S_FALSE, for
    // a thread already initialised, counts as success too and is equally balanced by
    // CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // These flags live outside the form, so they are cleared before and after each test to keep
    // one attempt's outcome from reaching the next.
    dl_ok_f.store(0);
    dl_err_f.store(0);
  }
  void TearDown() override {
    // The form goes first, so that a taskbar list it still holds is released before COM is shut
    // down.
    form.reset();
    dl_ok_f.store(0);
    dl_err_f.store(0);
    CoUninitialize();
  }
  // Takes the usual test services and replaces just the taskbar factory. The new form is
  // constructed before the assignment destroys an old one, so tests that make several forms reset
  // `form` in between.
  void make_form(TaskbarListFactory factory) {
    FormServices services = test::make_test_services(desktop.path(), parts);
    services.taskbar_list = std::move(factory);
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), std::move(services));
  }
  HWND control(int id) const { return form->control(id); }

  // The folder and the parts are declared before the form and therefore outlive it, also when the
  // fixture itself is destroyed.
  qiro::test::TempFolder desktop{u"taskbar desktop"};
  test::FormFixtureParts parts;
  std::unique_ptr<Tfrm_download> form;
};

// Feeds the form the changes of a download that starts, learns its size, advances and fails,
// without any real transfer, and compares the exact calls that come out.
TEST_F(TaskbarButtonTest, WindowChangesReachTheShellsTaskbarListForTheWindow) {
  auto log = std::make_shared<TaskbarLog>();
  make_form(counting_factory(log, true));
  form->show(SW_SHOWNORMAL);
  // Showing the window alone must not create a list; the first change does.
  EXPECT_EQ(log->lists_made, 0) << "made before anything was shown";

  DownloadDisplay display;
  form->show_changes(display.status(DownloadStatus::started()));
  form->show_changes(display.work_begin(1000));
  form->show_changes(display.work(400));
  form->show_changes(display.status(DownloadStatus::failed()));

  EXPECT_EQ(log->lists_made, 1);
  // Four steps give six calls. The start sends the state and the bar's initial 0/100, the size and
  // the progress send one value each, and the failure sends the state followed by the unchanged
  // 400/1000.
  const std::vector<std::string> expected{"state normal",   "value 0/100", "value 0/1000",
                                          "value 400/1000", "state error", "value 400/1000"};
  EXPECT_EQ(log->calls, expected);
  for (HWND window : log->windows) EXPECT_EQ(window, form->handle());
  // Whatever the shell answered, the window is what it would be without it.
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"\u00D7ダウンロードエラー");
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), 400);
  // The shell's answers are printed and not compared, since the test does not depend on what the
  // shell makes of the calls.
  for (std::size_t i = 0; i < log->answers.size(); ++i) {
    std::printf("  %s -> HRESULT 0x%08lX\n", log->calls[i].c_str(), static_cast<unsigned long>(log->answers[i]));
  }
}

TEST_F(TaskbarButtonTest, ButtonCreatedMessageStartsOverWithAFreshListAndShowsItAll) {
  auto log = std::make_shared<TaskbarLog>();
  make_form(counting_factory(log, true));
  form->show(SW_SHOWNORMAL);
  // A failed attempt (nothing serves the package) leaves the error over the
  // bar's fraction.
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  // The error text alone is not enough: the button being enabled again is what shows that the
  // attempt has finished.
  ASSERT_TRUE(pump_until([&] {
    return text_of(control(kIdPanelDownloadSize)) == L"\u00D7ダウンロードエラー" &&
           IsWindowEnabled(control(kIdBtnDownload));
  }));
  ASSERT_EQ(log->lists_made, 1);
  // Just the calls are cleared, so from here on they no longer line up with the answers and
  // windows; this test reads neither.
  log->calls.clear();

  // Zero would be WM_NULL, and sending that would test nothing.
  ASSERT_NE(taskbar_button_created_message(), 0u);
  // SendMessageW returns after the window has handled the message, so the checks can follow
  // without pumping.
  SendMessageW(form->handle(), taskbar_button_created_message(), 0, 0);

  EXPECT_EQ(log->lists_made, 2);
  // The new list knows nothing of the earlier calls, so it has to be told both the state and the
  // value. The attempt failed before a size was known, hence the bar's initial 0/100.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"state error", "value 0/100"}));
}

// Runs a real click through to its failure. Only the first call and the last two are fixed, so the
// steps in between may vary.
TEST_F(TaskbarButtonTest, FailedDownloadEndsInTheErrorState) {
  auto log = std::make_shared<TaskbarLog>();
  make_form(counting_factory(log, true));
  form->show(SW_SHOWNORMAL);
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] {
    return text_of(control(kIdPanelDownloadSize)) == L"\u00D7ダウンロードエラー" &&
           IsWindowEnabled(control(kIdBtnDownload));
  }));
  ASSERT_FALSE(log->calls.empty());
  EXPECT_EQ(log->calls.front(), "state normal");
  EXPECT_EQ(log->calls[log->calls.size() - 2], "state error");
  EXPECT_EQ(log->calls.back(), "value 0/100");
}

// Every way the taskbar can be unavailable leaves the download as it was.
TEST_F(TaskbarButtonTest, UnavailableTaskbarChangesNothingForTheDownload) {
  // The log and the two counters outlive the loop: they are checked after all the forms are gone,
  // to prove that each kind of failure was really met.
  auto failing_log = std::make_shared<TaskbarLog>();
  int null_lists = 0;
  int throwing_lists = 0;
  const struct {
    const char* name;
    TaskbarListFactory factory;
  } cases[] = {
      {"every call fails", counting_factory(failing_log, false)},
      {"no list",
       [&] {
         ++null_lists;
         return win::ComPtr<ITaskbarList3>();
       }},
      {"making the list throws",
       [&]() -> win::ComPtr<ITaskbarList3> {
         ++throwing_lists;
         throw std::runtime_error("no taskbar");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_form(c.factory);
    form->show(SW_SHOWNORMAL);
    SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] {
      return text_of(control(kIdPanelDownloadSize)) == L"\u00D7ダウンロードエラー" &&
             IsWindowEnabled(control(kIdBtnDownload));
    }));
    // The range and the position are set directly, as the failed attempt never got that far. The
    // bar must take both although the taskbar cannot follow.
    form->set_progress_max(1000);
    form->set_progress_position(250);
    // With FALSE, PBM_GETRANGE returns the upper limit.
    EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), 250);
    // Destroys this window before the next case builds its own.
    form.reset();
  }
  // A list that exists but fails keeps being called, unlike one that could not be made.
  EXPECT_GT(failing_log->calls.size(), 2u);
  for (HRESULT answer : failing_log->answers) EXPECT_EQ(answer, E_FAIL);
  // A list that could not be made is not asked for again at every change.
  EXPECT_EQ(null_lists, 1);
  EXPECT_EQ(throwing_lists, 1);
}

struct WindowLook {
  std::vector<std::uint32_t> pixels;
  std::vector<std::wstring> texts;
};

TEST_F(TaskbarButtonTest, WindowLooksTheSameWithAndWithoutTheTaskbar) {
  auto log = std::make_shared<TaskbarLog>();
  // Takes one window through the same changes, records its look and destroys it, so that the two
  // windows never exist together and the factory is all that differs.
  auto look_of = [&](TaskbarListFactory factory) {
    make_form(std::move(factory));
    form->show(SW_SHOWNORMAL);
    DownloadDisplay display;
    form->show_changes(display.status(DownloadStatus::started()));
    form->show_changes(display.work_begin(1000));
    form->show_changes(display.work(400));
    // Let both windows settle the same way (activation, focus, first paint).
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    // Paints the final state afresh, so the capture does not depend on what was drawn while the
    // window settled.
    form->repaint_window();
    WindowLook look;
    look.pixels = capture_client_area(form->handle());
    // Walks the children in their z-order, which puts the same control at the same index in both
    // lists; the caption is added last.
    for (HWND child = GetWindow(form->handle(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      look.texts.push_back(text_of(child));
    look.texts.push_back(text_of(form->handle()));
    form.reset();
    return look;
  };
  const WindowLook without = look_of([] { return win::ComPtr<ITaskbarList3>(); });
  const WindowLook with = look_of(counting_factory(log, true));
  // Without a recorded call both windows would have run without a taskbar, and their likeness
  // would prove nothing.
  ASSERT_FALSE(log->calls.empty()) << "the taskbar was never used";

  // The capture shows the window: the status panel's own colour is in it.
  const std::uint32_t panel_colour = (41u << 16) | (115u << 8) | 150u;
  // 41, 115 and 150 pack to 0x00297396, the layout the capture uses. Two blank captures would also
  // be equal, and this check rules them out.
  EXPECT_NE(std::find(without.pixels.begin(), without.pixels.end(), panel_colour), without.pixels.end());
  EXPECT_EQ(with.texts, without.texts);
  // The loop below uses one index for both captures, so a difference in size has to end the test
  // here.
  ASSERT_EQ(with.pixels.size(), without.pixels.size());
  std::size_t differing = 0;
  // Each comparison adds 0 or 1, so a failure reports how many pixels differ and not just that
  // some do.
  for (std::size_t i = 0; i < with.pixels.size(); ++i) differing += with.pixels[i] != without.pixels[i];
  EXPECT_EQ(differing, 0u) << "pixels differ";
}

}  // namespace
}  // namespace qiro::ui
