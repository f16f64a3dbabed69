#include "ui/frm_donwload_form.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "logic/download_flags.h"
#include "logic/script_template.h"
#include "tests/ui/expected_controls.h"
#include "tests/ui/form_fixture.h"
#include "ui/control_ids.h"
#include "ui/frm_download_definition.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"

namespace qiro::ui {
namespace {

using test::pump_until;
using test::rect_in_parent;
using test::text_of;

using test::FormTest;

TEST_F(FormTest, WindowIsAFixedDialogCentredOnTheScreen) {
  form->show(SW_SHOWNORMAL);
  HWND window = form->handle();
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  EXPECT_EQ(std::wstring(class_name), L"Tfrm_download");
  EXPECT_EQ(text_of(window), L"プログラムのダウンロード\u3000");

  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 814);
  EXPECT_EQ(client.bottom - client.top, 387);

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a test for
  // nonzero would pass for a window with a mere border.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD));
  EXPECT_TRUE(ex_style & WS_EX_APPWINDOW);
  // With no owner and WS_EX_APPWINDOW set, the visible window gets a taskbar button of its own.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);

  HMENU system_menu = GetSystemMenu(window, FALSE);
  ASSERT_NE(system_menu, nullptr);
  for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
    // GetMenuState gives -1 for a command that is not in the menu. A greyed item would return its
    // flags instead, so these commands must be removed from the menu, not just disabled.
    EXPECT_EQ(GetMenuState(system_menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << command;
  }
  EXPECT_NE(GetMenuState(system_menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));

  RECT outer{};
  GetWindowRect(window, &outer);
  // The midpoint may be a pixel off because halves are cut. On a screen 1366 wide, a window 821
  // wide starts at 272 and ends at 1093; the sum 1365 halves to 682, against 683 for the screen.
  EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

// The title bar and the task switcher show the program's own icon, in
// colour, at the system's two icon sizes. (Wine loads an icon in colour even
// when asked for LR_MONOCHROME; Windows would not.)
TEST_F(FormTest, WindowCarriesTheProgramsIconInColour) {
  for (const auto& [index, size] :
       {std::pair{GCLP_HICON, GetSystemMetrics(SM_CXICON)}, std::pair{GCLP_HICONSM, GetSystemMetrics(SM_CXSMICON)}}) {
    SCOPED_TRACE(index);
    // The icons are read from the window class, not asked for with WM_GETICON, so they must be
    // registered with the class.
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(form->handle(), index));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    // GetIconInfo makes new bitmaps that the caller has to delete. Both are put into owners before
    // the next ASSERT, which leaves the test at once when it fails.
    const win::UniqueBitmap colour(info.hbmColor);
    const win::UniqueBitmap mask(info.hbmMask);
    ASSERT_NE(info.hbmColor, nullptr) << "a monochrome icon";
    BITMAP bitmap{};
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
  }
}

// Against the expected table written from the product's design, not against
// ui/'s own table the controls were made from.
TEST_F(FormTest, ControlsAreAsTheDesignDescribesThem) {
  for (const test::ExpectedControl& expected : test::kExpectedControls) {
    SCOPED_TRACE(expected.name);
    HWND window = control(expected.id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), form->handle());
    EXPECT_EQ(GetDlgCtrlID(window), expected.id);

    const RECT rect = rect_in_parent(window);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    if (expected.kind == test::ExpectedKind::Label) {
      // Labels may grow to their text, never shrink.
      EXPECT_GE(rect.right - rect.left, expected.width);
      EXPECT_GE(rect.bottom - rect.top, expected.height);
    } else {
      EXPECT_EQ(rect.right - rect.left, expected.width);
      EXPECT_EQ(rect.bottom - rect.top, expected.height);
    }

    const bool visible = (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
    EXPECT_EQ(visible, expected.visible);
    if (expected.kind == test::ExpectedKind::ProgressBar) {
      EXPECT_EQ(text_of(window), test::kProgressBarName);
    } else if (expected.kind != test::ExpectedKind::Memo) {
      EXPECT_EQ(text_of(window), expected.text ? std::wstring(expected.text) : std::wstring());
    }

    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(GetObjectW(handle, sizeof font, &font), 0);
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(expected.face ? expected.face : L"Tahoma"));
    EXPECT_EQ(font.lfHeight, -expected.font_height);
    EXPECT_EQ(font.lfWeight, expected.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  }
  // And no control besides them.
  int children = 0;
  EnumChildWindows(
      form->handle(), [](HWND, LPARAM count) { return ++*reinterpret_cast<int*>(count), TRUE; },
      reinterpret_cast<LPARAM>(&children));
  EXPECT_EQ(children, static_cast<int>(std::size(test::kExpectedControls)));

  wchar_t class_name[64] = {};
  GetClassNameW(control(kIdProgressBar1), class_name, 64);
  EXPECT_EQ(std::wstring(class_name), L"msctls_progress32");
  EXPECT_TRUE(GetWindowLongPtrW(control(kIdMemoBat), GWL_STYLE) & ES_MULTILINE);
  EXPECT_TRUE(GetWindowLongPtrW(control(kIdLabel4), GWL_STYLE) & SS_NOTIFY);
  EXPECT_TRUE(GetWindowLongPtrW(control(kIdPanelDownloadSize), GWL_EXSTYLE) & WS_EX_STATICEDGE);
}

TEST_F(FormTest, OpensIdle) {
  EXPECT_EQ(SendMessageW(control(kIdRbDesktop), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(control(kIdRbCDrive), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(control(kIdRbDDrive), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"");
  // The wParam of PBM_GETRANGE picks the end of the range: TRUE asks for the low limit, FALSE for
  // the high one.
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(control(kIdBtnDownload)));
  EXPECT_TRUE(form->is_destination_selected(Destination::Desktop));
  EXPECT_FALSE(form->is_destination_selected(Destination::CDrive));
  EXPECT_FALSE(form->closing());

  // Only the button and the selected radio button are Tab stops.
  for (const test::ExpectedControl& expected : test::kExpectedControls) {
    const bool tab_stop = (GetWindowLongPtrW(control(expected.id), GWL_STYLE) & WS_TABSTOP) != 0;
    EXPECT_EQ(tab_stop, expected.id == kIdBtnDownload || expected.id == kIdRbDesktop) << expected.name;
  }

  // Memo_bat holds the script template, CR LF between the lines.
  EXPECT_EQ(form->template_lines(), script_template_lines());
  std::wstring joined;
  // A CR LF is added after each line and the last one is cut off again, as the memo has none at
  // its end. This needs a template of at least one line, since size() - 2 would wrap around on an
  // empty string.
  for (const Text& line : script_template_lines()) joined += win::to_wide(line) + L"\r\n";
  joined.resize(joined.size() - 2);
  EXPECT_EQ(text_of(control(kIdMemoBat)), joined);
}

TEST_F(FormTest, ColoursComeFromTheTable) {
  const win::UniqueMemoryDc memory_dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(memory_dc.valid());
  const HDC dc = memory_dc.get();
  struct Case {
    int id;
    COLORREF text;
    COLORREF background;
  };
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Radio buttons ask for their colours with WM_CTLCOLORSTATIC, as labels do, which is why
  // rb_desktop can stand among these cases.
  for (const Case& c : {Case{kIdLabel1, RGB(0, 0, 160), face}, Case{kIdLabel4, RGB(255, 0, 0), face},
                        Case{kIdLabel5, RGB(128, 0, 0), face}, Case{kIdRbDesktop, RGB(0, 0, 255), face},
                        Case{kIdPanelDownloadSize, RGB(255, 255, 255), RGB(41, 115, 150)}}) {
    SCOPED_TRACE(c.id);
    // The device context starts with two colours that none of the cases expects, so a handler that
    // leaves either one unset fails instead of passing on what the case before it left behind.
    SetTextColor(dc, RGB(1, 1, 1));
    SetBkColor(dc, RGB(2, 2, 2));
    const LRESULT brush = SendMessageW(form->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(control(c.id)));
    EXPECT_NE(brush, 0);
    EXPECT_EQ(GetTextColor(dc), c.text);
    EXPECT_EQ(GetBkColor(dc), c.background);
    // The returned brush fills the control and the background colour lies behind the letters. If
    // the two differed, the text would stand in a box of another shade.
    LOGBRUSH brush_info{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof brush_info, &brush_info), 0);
    EXPECT_EQ(brush_info.lbColor, c.background);
  }
}

TEST_F(FormTest, TabMovesBetweenTheButtonAndTheSelectedRadioButton) {
  form->show(SW_SHOWNORMAL);
  // The keyboard focus is asked for on a window that is shown and in front; the ASSERT below stops
  // the test where the focus could not be had, as the Tab checks would then mean nothing.
  SetForegroundWindow(form->handle());
  SetFocus(control(kIdBtnDownload));
  ASSERT_EQ(GetFocus(), control(kIdBtnDownload));
  auto press_tab = [&] {
    // The key goes straight to the form's own filter and not through the queue. A true result
    // means the form used the key up, so the message loop must not dispatch it again.
    MSG message{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_TRUE(form->pre_translate_message(message));
  };
  press_tab();
  EXPECT_EQ(GetFocus(), control(kIdRbDesktop));
  press_tab();
  EXPECT_EQ(GetFocus(), control(kIdBtnDownload));

  // Selecting another radio button must clear the first and also move the Tab stop, so that Tab
  // next lands on rb_d_drive.
  SendMessageW(control(kIdRbDDrive), BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(control(kIdRbDesktop), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(form->is_destination_selected(Destination::DDrive));
  // BM_CLICK acts as a mouse click and can take the focus along, so the focus is put back on the
  // button before Tab is tried.
  SetFocus(control(kIdBtnDownload));
  press_tab();
  EXPECT_EQ(GetFocus(), control(kIdRbDDrive));
  press_tab();
  EXPECT_EQ(GetFocus(), control(kIdBtnDownload));
}

TEST_F(FormTest, TemplateLinesAreReplacedOneAtATime) {
  std::vector<Text> expected = script_template_lines();
  form->set_template_line(7, u"\"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"");
  expected[7] = u"\"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"";
  form->set_template_line(16, u"pause ");
  EXPECT_EQ(form->template_lines(), expected);
  EXPECT_THROW(form->set_template_line(17, u"x"), std::out_of_range);
  EXPECT_THROW(form->set_template_line(-1, u"x"), std::out_of_range);
  // A refused index must leave the lines as they were.
  EXPECT_EQ(form->template_lines(), expected);
}

TEST_F(FormTest, ProgressBarRangeAndPosition) {
  struct Case {
    std::int32_t maximum;
    std::int32_t position;
    LRESULT shown_position;  // the bar keeps the position within its range
  };
  // The maximum is set first because the bar clips a position to the range it has at that moment:
  // 5 becomes 0 in a range of 0 to 0, and 2000000000 becomes 1073741824. That last maximum does
  // not fit the 16-bit limits of PBM_SETRANGE, so the range has to be set in 32 bits.
  for (const Case& c : {Case{1000, 250, 250}, Case{0, 5, 0}, Case{1073741824, 2000000000, 1073741824}}) {
    SCOPED_TRACE(c.maximum);
    form->set_progress_max(c.maximum);
    form->set_progress_position(c.position);
    EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETRANGE, FALSE, 0), c.maximum);
    EXPECT_EQ(SendMessageW(control(kIdProgressBar1), PBM_GETPOS, 0, 0), c.shown_position);
  }
  EXPECT_THROW(form->set_progress_max(-1073741824), std::out_of_range);
}

// A repaint paints the window and every control at once: nothing is left
// waiting for a later WM_PAINT while the worker holds the UI thread busy.
TEST_F(FormTest, RepaintWindowPaintsTheWindowAndItsControlsNow) {
  // A hidden window collects no update region, so the form is shown first, and the ASSERT below
  // proves that paint was pending. Otherwise the test would pass without a repaint.
  form->show(SW_SHOWNORMAL);
  InvalidateRect(form->handle(), nullptr, TRUE);
  InvalidateRect(control(kIdProgressBar1), nullptr, TRUE);
  ASSERT_TRUE(GetUpdateRect(form->handle(), nullptr, FALSE));
  form->repaint_window();
  EXPECT_FALSE(GetUpdateRect(form->handle(), nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(control(kIdProgressBar1), nullptr, FALSE));
}

TEST_F(FormTest, Label4DoubleClickStartsTheUsersOwnScriptAtTheFixedPlace) {
  // The prefix's C:\qiro_plakor, made here and removed again.
  struct RemovedAtBothEnds {
    // Clearing at the start removes what an aborted run left behind; the destructor also runs when
    // an ASSERT leaves the test early.
    RemovedAtBothEnds() { qiro::test::remove_tree(u"C:\\qiro_plakor"); }
    ~RemovedAtBothEnds() { qiro::test::remove_tree(u"C:\\qiro_plakor"); }
  } product_folder;
  SendMessageW(control(kIdLabel4), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(parts.ex_shell->launches().empty()) << "there is no script to start";

  ASSERT_TRUE(CreateDirectoryW(L"C:\\qiro_plakor", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\qiro_plakor\\_download", nullptr));
  win::WinFileSystem().write_file(u"C:\\qiro_plakor\\_download\\update.bat", "@echo off\r\n");
  SendMessageW(control(kIdLabel4), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  const auto launches = parts.ex_shell->launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].command_line, u"\"C:\\qiro_plakor\\_download\\update.bat\"");
  EXPECT_EQ(launches[0].window_style, 1);
  // This start goes through ex_shell alone. The other shell is the one that the handover after a
  // download uses.
  EXPECT_TRUE(parts.shell->launches().empty());
}

TEST_F(FormTest, DownloadThatCannotConnectEndsInTheErrorState) {
  form->show(SW_SHOWNORMAL);
  SendMessageW(control(kIdBtnDownload), BM_CLICK, 0, 0);
  // The start action ran on this thread before BM_CLICK returned.
  EXPECT_FALSE(IsWindowEnabled(control(kIdBtnDownload)));
  // Both signs are awaited together, so the checks below do not depend on whether the form writes
  // the status or enables the button first.
  const bool ended = pump_until([&] {
    return text_of(control(kIdPanelDownloadSize)) == L"×ダウンロードエラー" && IsWindowEnabled(control(kIdBtnDownload));
  });
  ASSERT_TRUE(ended) << "status: " << win::wide_to_utf8(text_of(control(kIdPanelDownloadSize)));
  EXPECT_EQ(text_of(control(kIdPanelDownloadSize)), L"\u00D7ダウンロードエラー");
  EXPECT_EQ(dl_err_f.load(), 1);
  EXPECT_EQ(dl_ok_f.load(), 0);
  // The worker made the download folder on the desktop; the file it made
  // for the body went with the failed attempt.
  const DWORD attributes = GetFileAttributesW(win::wide_ptr(desktop / u"qiro_plakor\\_download"));
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would also be found for
  // a folder that does not exist. Both checks are needed.
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  for (const Text name : {u"qiro_plakor.exe", u"qiro_plakor.exe.partial"}) {
    EXPECT_EQ(GetFileAttributesW(win::wide_ptr(desktop / (u"qiro_plakor\\_download\\" + name))),
              INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(FormTest, TimerHandsAVerifiedDownloadOverToTheUpdateScript) {
  // CreateDirectoryW makes just the last folder of a path, so the two levels are made in turn.
  CreateDirectoryW(win::wide_ptr(desktop / u"qiro_plakor"), nullptr);
  CreateDirectoryW(win::wide_ptr(desktop / u"qiro_plakor\\_download"), nullptr);
  win::WinFileSystem().write_file(desktop / u"qiro_plakor\\_download\\qiro_plakor.exe", test::kTestPackage);
  // The flag is set after the package is on disk, because a timer tick may act on it as soon as
  // messages are pumped. No download runs here; the flag alone stands for its success.
  dl_ok_f.store(1);
  bool quit_seen = false;
  ASSERT_TRUE(
      pump_until([&] { return !parts.shell->launches().empty() && quit_seen; }, std::chrono::seconds(30), &quit_seen));
  const Text script = desktop / u"qiro_plakor\\_download\\update.bat";
  EXPECT_EQ(parts.shell->launches()[0].command_line, u"\"" + script + u"\"");
  EXPECT_EQ(parts.shell->launches()[0].window_style, 1);
  EXPECT_NE(GetFileAttributesW(win::wide_ptr(script)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(form->template_lines()[7], u"\"" + desktop.path() + u"\\qiro_plakor\\_download\\qiro_plakor.exe\"");
  // The watcher asked the program to end (the quit request seen above).
  EXPECT_TRUE(form->closing());
}

}  // namespace
}  // namespace qiro::ui
