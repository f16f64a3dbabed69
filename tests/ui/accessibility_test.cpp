// What the window passes to the system for assistive technology, seen inside
// its own process under Wine: the annotations it gives oleacc (which Wine's
// proxies do not read back), the tooltip and description of a failure, and
// the live region's events, one per status and none per progress step.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/download_display.h"
#include "tests/ui/form_fixture.h"
#include "tests/trace/recording_failure_sink.h"
#include "tests/ui/test_com_object.h"
#include "tools/scripted_server/scripted_server.h"
#include "ui/control_annotations.h"
#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"
#include "win/com_apartment.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using test::pump_until;
using test::text_of;

// One call the window made on the annotation service.
struct Annotation {
  enum class Call { Set, Clear } call;
  HWND control;
  GUID property;      // Set: the one set
  std::wstring text;  // Set: a string's value
  LONG number = 0;    // Set: a VT_I4's value
  std::vector<GUID> cleared;
};

// An IAccPropServices that records the window's calls on controls, passes
// them on to the system's own service and answers `answer`: S_OK as Windows'
// service does (Wine's implements none of these and answers E_NOTIMPL).
class RecordingPropServices final : public test::TestComObject<IAccPropServices> {
 public:
  explicit RecordingPropServices(win::ComPtr<IAccPropServices> inner, HRESULT answer = S_OK)
      : inner_(std::move(inner)), answer_(answer) {}

  std::vector<Annotation> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // The last value set for `property` of `control` and not cleared since.
  std::optional<Annotation> current(HWND control, const GUID& property) const {
    std::optional<Annotation> found;
    for (const Annotation& call : calls()) {
      if (call.control != control) continue;
      if (call.call == Annotation::Call::Set && call.property == property) found = call;
      if (call.call == Annotation::Call::Clear) {
        for (const GUID& cleared : call.cleared) {
          if (cleared == property) found.reset();
        }
      }
    }
    return found;
  }

  HRESULT STDMETHODCALLTYPE SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property,
                                        VARIANT value) override {
    record({Annotation::Call::Set, hwnd, property, {}, value.vt == VT_I4 ? value.lVal : -1});
    if (inner_) inner_->SetHwndProp(hwnd, object, child, property, value);
    return answer_;
  }
  HRESULT STDMETHODCALLTYPE SetHwndPropStr(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property,
                                           LPCWSTR text) override {
    record({Annotation::Call::Set, hwnd, property, text ? text : L""});
    if (inner_) inner_->SetHwndPropStr(hwnd, object, child, property, text);
    return answer_;
  }
  HRESULT STDMETHODCALLTYPE ClearHwndProps(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* properties,
                                           int count) override {
    record({Annotation::Call::Clear, hwnd, {}, {}, 0, std::vector<GUID>(properties, properties + count)});
    if (inner_) inner_->ClearHwndProps(hwnd, object, child, properties, count);
    return answer_;
  }

  // The window uses none of these.
  HRESULT STDMETHODCALLTYPE SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                          AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                              AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                               AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override {
    return E_NOTIMPL;
  }

 private:
  void record(Annotation call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  bool answers(REFIID iid) const override { return iid == kAccPropServicesInterface; }

  win::ComPtr<IAccPropServices> inner_;
  HRESULT answer_;
  mutable std::mutex mutex_;
  std::vector<Annotation> calls_;
};

// The tooltip texts over `tool`, read as another process reads them
// (TTM_ENUMTOOLSW), here from the window's own tooltips.
std::vector<std::wstring> tooltip_texts(HWND owner, HWND tool) {
  std::vector<std::wstring> texts;
  for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
       tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
    if (GetWindow(tip, GW_OWNER) != owner) continue;
    const auto count = static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[1024] = {};
      TOOLINFOW info{};
      info.cbSize = sizeof info;
      info.lpszText = text;
      if (SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info)) &&
          info.uId == reinterpret_cast<UINT_PTR>(tool)) {
        texts.emplace_back(text);
      }
    }
  }
  return texts;
}

const std::wstring kConnectReason =
    L"サーバーに接続できませんでした。\r\n詳細: %LOCALAPPDATA%\\qiro_download\\qiro_download.log";

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_for_a_window(); }
  void TearDown() override {
    form.reset();
    dl_ok_f.store(0);
    dl_err_f.store(0);
  }
  void open_window(FormServices services, HRESULT answer = S_OK) {
    recorder = new RecordingPropServices(create_acc_prop_services(), answer);
    held = win::ComPtr<IAccPropServices>(recorder);
    services.accessibility = [this] { return win::ComPtr<IAccPropServices>::copy_from(held.get()); };
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), std::move(services));
    form->show(SW_SHOWNORMAL);
  }
  HWND control(int id) const { return form->control(id); }
  void click_and_wait_for_the_end() {
    SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return IsWindowEnabled(control(kIdBtnDownload)) != FALSE; }));
  }

  win::ComApartment com;
  qiro::test::TempFolder desktop{u"a11y desktop"};
  test::FormFixtureParts parts;
  win::ComPtr<IAccPropServices> held;  // the recorder, which the window shares
  RecordingPropServices* recorder = nullptr;
  std::unique_ptr<Tfrm_download> form;
};

TEST_F(AccessibilityTest, TheWindowTellsTheSystemWhatItsControlsProxiesCannotKnow) {
  open_window(test::make_test_services(desktop.path(), parts));
  ASSERT_NE(recorder, nullptr) << "the window never asked for the annotation service";
  const std::vector<Annotation> calls = recorder->calls();

  const std::optional<Annotation> bar_name = recorder->current(control(kIdProgressBar1), kAccNameProperty);
  ASSERT_TRUE(bar_name);
  EXPECT_EQ(bar_name->text, L"ダウンロードの進み具合");
  EXPECT_EQ(text_of(control(kIdProgressBar1)), L"ダウンロードの進み具合") << "the name every proxy reads";
  const std::optional<Annotation> role = recorder->current(control(kIdBtnDownload), kAccRoleProperty);
  ASSERT_TRUE(role);
  EXPECT_EQ(role->number, ROLE_SYSTEM_PUSHBUTTON);
  const std::optional<Annotation> live = recorder->current(control(kIdPanelDownloadSize), kLiveSettingProperty);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->number, 1) << "Polite";
  // Nothing else is annotated: the labels, radio buttons and hidden
  // controls are what the system's proxies say they are.
  for (const Annotation& call : calls) {
    EXPECT_TRUE(call.control == control(kIdProgressBar1) || call.control == control(kIdBtnDownload) ||
                call.control == control(kIdPanelDownloadSize))
        << GetDlgCtrlID(call.control);
  }

  // Before its controls go, the window takes every annotation back.
  const HWND panel = control(kIdPanelDownloadSize);
  form.reset();
  EXPECT_FALSE(recorder->current(panel, kLiveSettingProperty));
}

TEST_F(AccessibilityTest, AFailureLeavesItsReasonInATooltipAndTheDescriptionUntilTheNextAttempt) {
  open_window(test::make_test_services(desktop.path(), parts));
  const HWND panel = control(kIdPanelDownloadSize);
  EXPECT_TRUE(tooltip_texts(form->handle(), panel).empty());

  click_and_wait_for_the_end();
  EXPECT_EQ(text_of(panel), L"\u00D7ダウンロードエラー") << "the status itself stays";
  EXPECT_EQ(tooltip_texts(form->handle(), panel), std::vector<std::wstring>{kConnectReason});
  const std::optional<Annotation> description = recorder->current(panel, kAccDescriptionProperty);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->text, kConnectReason);

  // The next attempt starts without it (and fails again, with it again).
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  EXPECT_EQ(text_of(panel), L"ダウンロード開始");
  EXPECT_TRUE(tooltip_texts(form->handle(), panel).empty());
  EXPECT_FALSE(recorder->current(panel, kAccDescriptionProperty));
  ASSERT_TRUE(pump_until([&] { return IsWindowEnabled(control(kIdBtnDownload)) != FALSE; }));
  EXPECT_EQ(tooltip_texts(form->handle(), panel), std::vector<std::wstring>{kConnectReason});
}

// An annotation service that cannot be made (or whose maker throws) leaves
// the window and its tooltip as they are, says so once in the trace, and is
// not asked for again at every change.
TEST_F(AccessibilityTest, WithoutTheAnnotationServiceTheWindowStillTellsTheReason) {
  qiro::testing::RecordingFailureSink sink;
  int asked = 0;
  FormServices services = test::make_test_services(desktop.path(), parts);
  services.accessibility = [&asked]() -> win::ComPtr<IAccPropServices> {
    ++asked;
    throw std::runtime_error("no annotations here");
  };
  form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), std::move(services));
  form->show(SW_SHOWNORMAL);
  click_and_wait_for_the_end();
  EXPECT_EQ(tooltip_texts(form->handle(), control(kIdPanelDownloadSize)), std::vector<std::wstring>{kConnectReason});
  EXPECT_EQ(asked, 1);
  EXPECT_NE(sink.line_about("accessibility: making the annotation service"), "")
      << ::testing::PrintToString(sink.lines());
}

// Wine's service implements nothing: it is asked once, and the support log
// gets one line, not one for every status change.
TEST_F(AccessibilityTest, AServiceThatImplementsNothingIsNotAskedAgain) {
  qiro::testing::RecordingFailureSink sink;
  open_window(test::make_test_services(desktop.path(), parts), E_NOTIMPL);
  click_and_wait_for_the_end();
  form.reset();
  EXPECT_EQ(recorder->calls().size(), 1u);
  int lines = 0;
  for (const std::string& line : sink.lines()) lines += line.find("accessibility: ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1) << ::testing::PrintToString(sink.lines());
}

// The pointer resting on the panel shows the reason (the panel must take the
// mouse itself: a static control lets it through to the window).
TEST_F(AccessibilityTest, ThePointerOnThePanelShowsTheReason) {
  open_window(test::make_test_services(desktop.path(), parts));
  click_and_wait_for_the_end();
  const HWND panel = control(kIdPanelDownloadSize);
  RECT rect{};
  GetWindowRect(panel, &rect);
  SetCursorPos((rect.left + rect.right) / 2 - 5, (rect.top + rect.bottom) / 2);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  const auto shown_tooltip = [&] {
    for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
         tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
      if (GetWindow(tip, GW_OWNER) == form->handle() && IsWindowVisible(tip)) return true;
    }
    return false;
  };
  EXPECT_TRUE(pump_until(shown_tooltip, std::chrono::seconds(5))) << "no tooltip over the panel";
  SetCursorPos(0, 0);  // out of the way of the tests after this one
}

// What a WinEvent hook of this process sees: the live region's events, with
// the panel's text at each.
struct SeenEvents {
  HWND panel = nullptr;
  std::vector<std::wstring> announced;
  int other_live_regions = 0;
};
SeenEvents* seen_events = nullptr;

void CALLBACK record_event(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (seen_events == nullptr) return;
  if (window == seen_events->panel && object == OBJID_CLIENT && child == CHILDID_SELF) {
    seen_events->announced.push_back(text_of(window));
  } else {
    ++seen_events->other_live_regions;
  }
}

// Records the live region's events of the window's panel while it lives.
class LiveRegionRecorder {
 public:
  explicit LiveRegionRecorder(HWND panel) : seen_{panel} {
    seen_events = &seen_;
    hook_ = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, record_event,
                            GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  }
  ~LiveRegionRecorder() {
    if (hook_ != nullptr) UnhookWinEvent(hook_);
    seen_events = nullptr;
  }
  bool hooked() const { return hook_ != nullptr; }
  // Once the events on their way to this thread have arrived.
  const SeenEvents& seen() {
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    return seen_;
  }

 private:
  SeenEvents seen_;
  HWINEVENTHOOK hook_ = nullptr;
};

TEST_F(AccessibilityTest, EachStatusOfADownloadIsAnnouncedOnceInOrder) {
  qiro::testing::ScriptedReply body;
  body.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
  body.pad_body_bytes = 1048576;
  qiro::testing::ScriptedServer server({body});
  open_window(test::make_test_services(desktop.path(), parts, server.base_url()));
  LiveRegionRecorder recorder(control(kIdPanelDownloadSize));
  ASSERT_TRUE(recorder.hooked());
  click_and_wait_for_the_end();

  // The filler is not the package the window's check accepts.
  EXPECT_EQ(recorder.seen().announced,
            (std::vector<std::wstring>{L"ダウンロード開始", L"ファイルサイズ:1048576 Byte",
                                       L"ファイルを確認しています\u2026", L"\u00D7ダウンロードエラー"}));
  EXPECT_EQ(recorder.seen().other_live_regions, 0);
}

// The bar's steps stay silent, and a status shown again unchanged (a second
// body of the same length) is not announced again.
TEST_F(AccessibilityTest, NoProgressStepIsAnnounced) {
  open_window(test::make_test_services(desktop.path(), parts));
  LiveRegionRecorder recorder(control(kIdPanelDownloadSize));
  ASSERT_TRUE(recorder.hooked());
  DownloadDisplay display;
  // Each change, then the events it queued for this thread: an event reads
  // the panel as the change left it.
  const auto show = [&](const DisplayChanges& changes) {
    form->show_changes(changes);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  };
  show(display.status(DownloadStatus::started()));
  show(display.work_begin(1000));
  for (int step = 1; step <= 50; ++step) show(display.work(step * 20));
  show(display.work_begin(1000));
  show(display.status(DownloadStatus::checking()));
  show(display.status(DownloadStatus::completed()));

  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), 1000) << "the bar did move";
  EXPECT_EQ(recorder.seen().announced,
            (std::vector<std::wstring>{L"ダウンロード開始", L"ファイルサイズ:1000 Byte",
                                       L"ファイルを確認しています\u2026", L"ダウンロード完了"}));
}

}  // namespace
}  // namespace qiro::ui
