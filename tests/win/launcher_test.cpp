/*
 * Starts real processes through each launcher and checks what they received: the show command, the
 * process id and, for a batch script, that it ran at all. The test program is its own child, so
 * one run goes from a launch call to a second copy of this executable, then to a report file that
 * the first copy waits for and parses. The same cases run for both launch functions by way of a
 * parameterised fixture, and once more through the adapter objects. Two tests need no process and
 * check the style mapping and the constants directly.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/windows/file_contents.h"
#include "tests/support/windows/temp_folder.h"
#include "win/excel_controle.h"
#include "win/executable_path.h"
#include "win/shell_launcher.h"
#include "win/unique_handle.h"
#include "win/vbfunc.h"
#include "win/wide_text.h"
#include "win/win_file_system.h"

namespace {

using qiro::Text;

// Child mode: started by the launcher tests as
//   win_tests.exe --qiro-report-startup REPORT_PATH
// the process writes "<its pid> <dwFlags> <wShowWindow>" to REPORT_PATH and
// ends before GoogleTest starts, so a test sees what the launched process
// really received.
constexpr wchar_t kChildSwitch[] = L"--qiro-report-startup";

// The initialiser of a namespace-scope constant runs before main, which is what lets child mode
// act ahead of the test framework. In an ordinary run the lambda falls through and only sets the
// constant to true.
const bool kChildModeChecked = [] {
  int count = 0;
  const qiro::win::UniqueLocalMem<wchar_t*> owned_args(CommandLineToArgvW(GetCommandLineW(), &count));
  wchar_t** const args = owned_args.get();
  // The count is tested before args[1] is read, and a null result from a failed parse goes the
  // ordinary way. Three arguments means program, switch and report path.
  if (args && count == 3 && std::wcscmp(args[1], kChildSwitch) == 0) {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    const std::string report = std::to_string(GetCurrentProcessId()) + " " + std::to_string(info.dwFlags) + " " +
                               std::to_string(info.wShowWindow);
    qiro::win::WinFileSystem().write_file(qiro::win::from_wide(args[2]), report);
    // Does not return, so a child never goes on to run the tests and launch children of its own.
    ExitProcess(0);
  }
  return true;
}();

// All fields stay zero when the child reported nothing.
struct StartupReport {
  DWORD pid = 0;
  DWORD flags = 0;
  WORD show_window = 0;
};

// Waits, without asserting anything racy, until a started process is gone,
// so it does not outlive the test.
void wait_until_ended(DWORD pid) {
  // SYNCHRONIZE is the one right that waiting needs. A process that has already gone may fail to
  // open, and then there is nothing to wait for. The wait is capped at 20 seconds and its result
  // is ignored.
  qiro::win::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (process) WaitForSingleObject(process.get(), 20000);
}

using Launch = std::function<std::int32_t(const Text&, std::int32_t)>;
// The name serves both as the suffix of the test name and as the printed form of the parameter.
struct NamedLauncher {
  const char* name;
  Launch launch;
};

// Starts this test program in child mode through `launch` and returns what
// the child reported about itself.
StartupReport launch_child_through(const Launch& launch, const Text& report, std::int32_t window_style) {
  // Built by appending: GCC 12 warns falsely about `u"literal" + Text`.
  Text command(u"\"");
  // Both paths are quoted because they may hold spaces, as the test folder's name does. Unquoted,
  // the child would count more than three arguments and start the whole test suite instead of
  // reporting.
  command.append(qiro::win::executable_path()).append(u"\" ");
  command.append(qiro::win::from_wide(kChildSwitch)).append(u" \"").append(report).append(u"\"");
  const std::int32_t pid = launch(command, window_style);
  EXPECT_NE(pid, 0) << "style " << window_style;
  StartupReport got;
  const std::optional<std::string> content = qiro::test::wait_for_file_contents(report, std::chrono::seconds(30));
  EXPECT_TRUE(content.has_value()) << "style " << window_style << ": the child never reported";
  if (content) {
    unsigned long pid_seen = 0, flags = 0, show = 0;
    // All three numbers must parse; any that does not keeps its zero.
    EXPECT_EQ(std::sscanf(content->c_str(), "%lu %lu %lu", &pid_seen, &flags, &show), 3) << *content;
    got = {static_cast<DWORD>(pid_seen), static_cast<DWORD>(flags), static_cast<WORD>(show)};
    EXPECT_EQ(got.pid, static_cast<DWORD>(pid)) << "the id returned is not the started process";
  }
  // Zero means the launch failed, so there is no process to wait for.
  if (pid != 0) wait_until_ended(static_cast<DWORD>(pid));
  return got;
}

// Names the parameter in test output instead of dumping its bytes.
void PrintTo(const NamedLauncher& launcher, std::ostream* out) { *out << launcher.name; }

const NamedLauncher kLaunchers[] = {{"Shell", &qiro::win::Shell}, {"ex_Shell", &qiro::win::ex_Shell}};

class LauncherTest : public ::testing::TestWithParam<NamedLauncher> {
 protected:
  StartupReport launch_child(std::int32_t window_style) {
    // Each launch in a test gets its own file: "report a.txt", then "report b.txt" and so on. With
    // a shared name, the wait could be met by the report of an earlier child.
    const Text report = temp_ / (u"report " + std::u16string(1, char16_t(u'a' + reports_++)) + u".txt");
    return launch_child_through(GetParam().launch, report, window_style);
  }

  qiro::test::TempFolder temp_{u"qiro launch test"};
  int reports_ = 0;
};

TEST_P(LauncherTest, StartsAProgramWithTheShowCommandOfTheStyleAndReturnsItsId) {
  // Indexed by style. The order is not that of the SW_ values: style 5 gives SW_SHOWDEFAULT (10)
  // and style 6 gives SW_SHOWMINNOACTIVE (7).
  const WORD expected[] = {SW_HIDE,           SW_SHOWNORMAL,  SW_SHOWMINIMIZED,  SW_SHOWMAXIMIZED,
                           SW_SHOWNOACTIVATE, SW_SHOWDEFAULT, SW_SHOWMINNOACTIVE};
  for (std::int32_t style = 0; style <= 6; ++style) {
    const StartupReport child = launch_child(style);
    EXPECT_TRUE(child.flags & STARTF_USESHOWWINDOW) << "style " << style;
    EXPECT_EQ(child.show_window, expected[style]) << "style " << style;
  }
}

TEST_P(LauncherTest, OtherStylesPassOnTheStartupInfoThisProcessReceived) {
  STARTUPINFOW own{};
  own.cb = sizeof own;
  GetStartupInfoW(&own);
  // The nearest values outside the range 0 to 6, one on each side.
  for (const std::int32_t style : {7, -1}) {
    const StartupReport child = launch_child(style);
    EXPECT_EQ(child.flags & STARTF_USESHOWWINDOW, own.dwFlags & STARTF_USESHOWWINDOW) << "style " << style;
    // wShowWindow has a meaning only when the flag is set, so it is compared only then.
    if (own.dwFlags & STARTF_USESHOWWINDOW) {
      EXPECT_EQ(child.show_window, own.wShowWindow) << "style " << style;
    }
  }
}

TEST_P(LauncherTest, RunsAQuotedBatchScriptWhosePathHasSpaces) {
  const Text marker = temp_ / u"marker.txt";
  const Text script = temp_ / u"run me.bat";
  // The test folder's name is ASCII, so the script's bytes are the same in
  // every code page the console may read it in.
  const std::string script_text = "@echo off\r\necho started> \"" + qiro::text_to_utf8(marker) + "\"\r\nexit\r\n";
  qiro::win::WinFileSystem().write_file(script, script_text);

  const std::int32_t pid = GetParam().launch(u"\"" + script + u"\"", qiro::win::vbMinimizedNoFocus);
  EXPECT_NE(pid, 0);
  const std::optional<std::string> content = qiro::test::wait_for_file_contents(marker, std::chrono::seconds(30));
  ASSERT_TRUE(content.has_value()) << "the script did not run";
  // Only the seven letters are compared, because echo ends its output with a line break.
  EXPECT_EQ(content->substr(0, 7), "started");
  if (pid != 0) wait_until_ended(static_cast<DWORD>(pid));
}

TEST_P(LauncherTest, AMissingProgramGivesZeroAndLeavesNoHandleOpen) {
  DWORD handles_before = 0, handles_after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles_before));
  // A missing program, a missing script with an argument, and an empty command. The handle count
  // covers the whole process, so nothing else in this loop may leave a handle open.
  for (const Text& command : {Text(u"\"") + temp_.path() + u"\\no such program.exe\"",
                              Text(u"\"") + temp_.path() + u"\\no such script.bat\" arg", Text(u"")}) {
    EXPECT_EQ(GetParam().launch(command, qiro::win::vbNormalFocus), 0) << qiro::text_to_utf8(command);
  }
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles_after));
  EXPECT_EQ(handles_after, handles_before);
}

// The last argument names each instance after its launcher, for example
// BothModules/LauncherTest.RunsAQuotedBatchScriptWhosePathHasSpaces/ex_Shell.
INSTANTIATE_TEST_SUITE_P(BothModules, LauncherTest, ::testing::ValuesIn(kLaunchers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStyle, StylesZeroToSixPickTheirShowCommandAndOthersChangeNothing) {
  struct Case {
    std::int32_t style;
    bool applies;
    WORD show;
  };
  const Case cases[] = {{0, true, 0},   {1, true, 1},        {2, true, 2},       {3, true, 3},
                        {4, true, 4},   {5, true, 10},       {6, true, 7},       {7, false, 0},
                        {-1, false, 0}, {INT_MIN, false, 0}, {INT_MAX, false, 0}};
  for (const Case& c : cases) {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    // Start values that the call could disturb: another flag, which has to survive beside the new
    // one, and 99, which no style maps to, so any write to the field shows.
    info.dwFlags = STARTF_USESTDHANDLES;
    info.wShowWindow = 99;
    STARTUPINFOW before = info;
    qiro::win::apply_window_style(c.style, info);
    if (c.applies) {
      EXPECT_EQ(info.dwFlags, DWORD{STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW}) << c.style;
      EXPECT_EQ(info.wShowWindow, c.show) << c.style;
    } else {
      EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << c.style;
    }
  }
}

TEST(WindowStyle, NamedStylesHaveTheirValues) {
  EXPECT_EQ(qiro::win::vbHide, 0);
  EXPECT_EQ(qiro::win::vbNormalFocus, 1);
  EXPECT_EQ(qiro::win::vbMinimizedFocus, 2);
  EXPECT_EQ(qiro::win::vbMaximizedFocus, 3);
  EXPECT_EQ(qiro::win::vbNormalNoFocus, 4);
  EXPECT_EQ(qiro::win::vbMinimizedNoFocus, 6);
}

TEST(ShellLaunchers, AdaptersStartTheProcessThroughTheirLauncher) {
  qiro::test::TempFolder temp(u"qiro adapter test");
  qiro::win::ShellLauncher shell;
  qiro::win::ExShellLauncher ex_shell;
  int round = 0;
  // The casts give both list elements one pointer type; without them the braced list has no common
  // type to deduce.
  for (qiro::ProcessLauncher* launcher :
       {static_cast<qiro::ProcessLauncher*>(&shell), static_cast<qiro::ProcessLauncher*>(&ex_shell)}) {
    const Text report = temp / (u"report " + std::u16string(1, char16_t(u'a' + round++)) + u".txt");
    // Style 5 is used because its show command, 10, differs from the style number, so passing the
    // number on unmapped would be noticed.
    const StartupReport child = launch_child_through(
        [launcher](const Text& command, std::int32_t style) { return launcher->launch(command, style); }, report, 5);
    EXPECT_EQ(child.show_window, SW_SHOWDEFAULT);
    EXPECT_EQ(launcher->launch(u"\"c:\\no such folder\\x.exe\"", 1), 0);
  }
}

}  // namespace
