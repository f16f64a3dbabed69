#include "commands.h"

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>

#include "json_text.h"
#include "probe_injection.h"
#include "screen_capture.h"
#include "target_window.h"
#include "ui/control_ids.h"
#include "window_dump.h"

namespace qiro::e2e {

namespace {

constexpr int kPollIntervalMs = 5;
// How long trace --close-after waits for the program to end after its close.
constexpr long long kCloseLimitMs = 60000;

// The name serves just the error text. The result refers into args, so args must outlive it.
const std::wstring& arg_at(const Args& args, std::size_t index, const char* name) {
  if (index >= args.size()) throw DriverError(std::string("missing argument: ") + name);
  return args[index];
}

double seconds_arg(const Args& args, std::size_t index) {
  const std::wstring& text = arg_at(args, index, "SECONDS");
  wchar_t* end = nullptr;
  const double seconds = std::wcstod(text.c_str(), &end);
  // Text after the number is refused, so "5s" fails. The negated comparison also refuses "nan",
  // which wcstod accepts and which would pass a plain "seconds < 0" test.
  if (end == text.c_str() || *end != L'\0' || !(seconds >= 0) || seconds > 3600) {
    throw DriverError("SECONDS must be a number from 0 to 3600");
  }
  return seconds;
}

long long integer_arg(const Args& args, std::size_t index, const char* name) {
  const std::wstring& text = arg_at(args, index, name);
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  // The first test catches text with no digits at its start, the second catches leftovers such as
  // the "a" in "12a".
  if (end == text.c_str() || *end != L'\0') throw DriverError(std::string(name) + " must be an integer");
  return value;
}

// Fractions of a millisecond are cut off: 0.0015 seconds becomes 1. The 3600 second limit in
// seconds_arg keeps the result at 3600000 or less.
long long ms_of(double seconds) { return static_cast<long long>(seconds * 1000.0); }

std::string ok_object() { return JsonObject().add("ok", json_bool(true)).str(); }

// A user can press only a visible, enabled control.
HWND pressable_control(HWND main_window, int control_id) {
  HWND control = require_control(main_window, control_id);
  if (!IsWindowVisible(control)) throw DriverError("control " + std::to_string(control_id) + " is not visible");
  if (!IsWindowEnabled(control)) throw DriverError("control " + std::to_string(control_id) + " is disabled");
  return control;
}

void press(HWND control) {
  // BM_CLICK makes the button go through its own button-down/up handling and
  // send BN_CLICKED (a radio button checks itself first), as a mouse click does.
  send_query(control, BM_CLICK, 0, 0);
}

// One reading of the status text, the download button's enabled state, and the progress bar's
// upper limit and position.
struct StatusSnapshot {
  std::wstring text;
  bool enabled = false;
  int high = 0;
  int pos = 0;
};

// The controls are asked one after another while the program runs, so the fields of one snapshot
// can be moments apart.
StatusSnapshot read_status(HWND main_window) {
  StatusSnapshot snapshot;
  snapshot.text = control_text(require_control(main_window, qiro::ui::kIdPanelDownloadSize));
  snapshot.enabled = IsWindowEnabled(require_control(main_window, qiro::ui::kIdBtnDownload)) != FALSE;
  HWND bar = require_control(main_window, qiro::ui::kIdProgressBar1);
  // With FALSE, PBM_GETRANGE returns the upper limit; TRUE would return the lower one.
  snapshot.high = static_cast<int>(send_query(bar, PBM_GETRANGE, FALSE, 0));
  snapshot.pos = static_cast<int>(send_query(bar, PBM_GETPOS, 0, 0));
  return snapshot;
}

std::string snapshot_json(long long t_ms, const StatusSnapshot& snapshot) {
  return JsonObject()
      .add("t_ms", json_int(t_ms))
      .add("text", json_string(snapshot.text))
      .add("enabled", json_bool(snapshot.enabled))
      .add("high", json_int(snapshot.high))
      .add("pos", json_int(snapshot.pos))
      .str();
}

struct ProcessEntry {
  DWORD pid;
  DWORD parent;
  std::wstring exe;
};

std::vector<ProcessEntry> list_processes() {
  HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // This call reports failure with INVALID_HANDLE_VALUE, not null, so the raw value is tested
  // before OwnedHandle takes it over.
  if (raw == INVALID_HANDLE_VALUE) throw DriverError(last_error_text("CreateToolhelp32Snapshot"));
  OwnedHandle snapshot(raw);
  std::vector<ProcessEntry> entries;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(raw, &entry); more; more = Process32NextW(raw, &entry)) {
    entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  return entries;
}

// Posts WM_CLOSE, as the close box does (the program may be busy and must
// not block us), and watches the window go (hidden or destroyed) and the
// process end, both timed from the post. The process is opened first, so
// that its id cannot pass to another process meanwhile.
std::string close_and_watch(HWND main_window, long long limit_ms) {
  const DWORD pid = process_id_of(main_window);
  // SYNCHRONIZE is needed for the wait below and the query right for GetExitCodeProcess.
  OwnedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process.get() == nullptr) throw DriverError(last_error_text("OpenProcess"));
  if (!PostMessageW(main_window, WM_CLOSE, 0, 0)) throw DriverError(last_error_text("PostMessageW"));
  const Stopwatch watch;
  long long gone_ms = -1;
  for (;;) {
    // Records the first time the window is seen gone; -1 means not yet. Later passes leave the
    // value alone.
    if (gone_ms < 0 && (!IsWindow(main_window) || !IsWindowVisible(main_window))) gone_ms = watch.elapsed_ms();
    // The wait doubles as the pause between two looks at the window, and it returns at once when
    // the process ends.
    if (WaitForSingleObject(process.get(), kPollIntervalMs) == WAIT_OBJECT_0) break;
    if (watch.elapsed_ms() > limit_ms) {
      throw DriverError("the process did not end within " + std::to_string(limit_ms) + " ms of WM_CLOSE (window " +
                        (gone_ms < 0 ? std::string("still shown") : "gone after " + std::to_string(gone_ms) + " ms") +
                        ")");
    }
  }
  // The process can end between two looks at the window, with gone_ms still -1. The end time then
  // stands in for it, so gone_ms in the result is never negative.
  const long long ended_ms = watch.elapsed_ms();
  DWORD exit_code = 0;
  GetExitCodeProcess(process.get(), &exit_code);
  return JsonObject()
      .add("pid", json_int(pid))
      .add("gone_ms", json_int(gone_ms < 0 ? ended_ms : gone_ms))
      .add("ended_ms", json_int(ended_ms))
      .add("exit_code", json_int(exit_code))
      .str();
}

}  // namespace

// Polls until the main window both exists and is visible, as a window can be created some time
// before it is shown.
std::string cmd_wait_window(const Args& args) {
  const long long limit_ms = ms_of(seconds_arg(args, 0));
  const Stopwatch watch;
  for (;;) {
    HWND window = find_main_window();
    if (window != nullptr && IsWindowVisible(window)) {
      return JsonObject()
          .add("ok", json_bool(true))
          .add("pid", json_int(process_id_of(window)))
          .add("waited_ms", json_int(watch.elapsed_ms()))
          .str();
    }
    // Tested after the look, so the window is looked for at least once even with SECONDS 0.
    if (watch.elapsed_ms() > limit_ms) throw DriverError("the main window did not appear in time");
    Sleep(20);
  }
}

std::string cmd_dump(const Args&) { return dump_window_json(require_main_window()); }

std::string cmd_text(const Args& args) {
  HWND control = require_control(require_main_window(), static_cast<int>(integer_arg(args, 0, "ID")));
  return JsonObject().add("ok", json_bool(true)).add("text", json_string(control_text(control))).str();
}

std::string cmd_click(const Args& args) {
  press(pressable_control(require_main_window(), static_cast<int>(integer_arg(args, 0, "ID"))));
  return ok_object();
}

std::string cmd_select(const Args& args) {
  HWND control = pressable_control(require_main_window(), static_cast<int>(integer_arg(args, 0, "ID")));
  press(control);
  // A plain push button has no check state and reports BST_UNCHECKED, so an ID of the wrong kind
  // ends in the error below, although the press has already been sent.
  const LRESULT state = send_query(control, BM_GETCHECK, 0, 0);
  if (state != BST_CHECKED) throw DriverError("the radio button is not checked after the click");
  return ok_object();
}

std::string cmd_dblclick(const Args& args) {
  HWND control = require_control(require_main_window(), static_cast<int>(integer_arg(args, 0, "ID")));
  RECT client{};
  GetClientRect(control, &client);
  // The middle of the control in its own client coordinates, x in the low word and y in the high
  // word: a 200 by 40 control gives 100 and 20.
  const LPARAM point = MAKELPARAM((client.right - client.left) / 2, (client.bottom - client.top) / 2);
  // The second press of a double-click arrives as WM_LBUTTONDBLCLK; a static
  // control with SS_NOTIFY turns it into STN_DBLCLK for its parent. The
  // handler may start a process and wait for it, hence the longer limit.
  DWORD_PTR result = 0;
  // A return of 0 means failure or timeout. The handler's own answer lands in result and is not
  // looked at.
  if (SendMessageTimeoutW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, point, SMTO_ABORTIFHUNG, 15000, &result) == 0) {
    throw DriverError(last_error_text("the program did not answer the double-click"));
  }
  // Completes the press with the button release; whether it is answered does not change the
  // outcome of the command.
  SendMessageTimeoutW(control, WM_LBUTTONUP, 0, point, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
  return ok_object();
}

// Presses Tab the given number of times and lists the focused control after each press. The list
// starts with the focus before the first press, so 3 presses give 4 IDs.
std::string cmd_tab_order(const Args& args) {
  const long long presses = integer_arg(args, 0, "PRESSES");
  if (presses < 1 || presses > 50) throw DriverError("PRESSES must be from 1 to 50");
  HWND main_window = require_main_window();
  SetForegroundWindow(main_window);
  // Keyboard focus is kept per thread, so GetGUIThreadInfo is asked about the thread that owns the
  // main window.
  const DWORD thread = GetWindowThreadProcessId(main_window, nullptr);
  std::vector<std::string> focus_ids{json_int(focused_control_id(main_window))};
  for (long long i = 0; i < presses; ++i) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) {
      throw DriverError("no control has the keyboard focus");
    }
    HWND before = info.hwndFocus;
    // Posted like the keyboard's own messages, so the program's message loop
    // (and its dialog-key handling) sees them exactly as it sees a real Tab.
    PostMessageW(before, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(before, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
    const Stopwatch watch;
    // Posting returns before the program has handled the key, so the focus is polled for up to a
    // second. If it does not move, the same ID is listed again and no error is raised.
    while (watch.elapsed_ms() < 1000) {
      if (GetGUIThreadInfo(thread, &info) && info.hwndFocus != before) break;
      Sleep(kPollIntervalMs);
    }
    focus_ids.push_back(json_int(focused_control_id(main_window)));
  }
  return JsonObject().add("ok", json_bool(true)).add("focus_ids", json_array(focus_ids)).str();
}

std::string cmd_wait_text(const Args& args) {
  HWND main_window = require_main_window();
  HWND control = require_control(main_window, static_cast<int>(integer_arg(args, 0, "ID")));
  const long long limit_ms = ms_of(seconds_arg(args, 1));
  if (args.size() < 3) throw DriverError("missing argument: TEXT");
  // Everything from the third argument on is an alternative; the first exact, case-sensitive match
  // with the control's whole text ends the wait.
  const Args wanted(args.begin() + 2, args.end());
  const Stopwatch watch;
  for (;;) {
    const std::wstring text = control_text(control);
    if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) {
      return JsonObject()
          .add("ok", json_bool(true))
          .add("text", json_string(text))
          .add("waited_ms", json_int(watch.elapsed_ms()))
          .str();
    }
    // The text was compared before this test, so a match in the last reading still counts even
    // when the limit has passed.
    if (watch.elapsed_ms() > limit_ms) {
      throw DriverError("the expected text did not appear in time; last text (UTF-16 escaped): " + json_string(text));
    }
    Sleep(kPollIntervalMs);
  }
}

// Samples the status controls at an interval and lists the readings that differ from the one
// before. It ends when an --until text shows, when the window goes, at the time limit, or after
// the close that --close-after asks for. Reaching the limit is reported as "timeout" in the result
// and does not throw.
std::string cmd_trace(const Args& args) {
  const long long limit_ms = ms_of(seconds_arg(args, 0));
  int click_id = 0;
  bool until_enabled = false;
  bool quiet = false;
  long long interval_ms = kPollIntervalMs;
  long long close_after_ms = -1;
  std::wstring shot_path;
  Args until_texts;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--click") {
      // The increment steps to the option's value, so the loop does not take that value for an
      // option. If the option comes last, arg_at throws.
      click_id = static_cast<int>(integer_arg(args, ++i, "--click ID"));
    } else if (args[i] == L"--until") {
      until_texts.push_back(arg_at(args, ++i, "--until TEXT"));
    } else if (args[i] == L"--until-enabled") {
      until_enabled = true;
    } else if (args[i] == L"--shot") {
      shot_path = arg_at(args, ++i, "--shot FILE");
    } else if (args[i] == L"--quiet") {
      quiet = true;
    } else if (args[i] == L"--interval") {
      interval_ms = std::clamp(integer_arg(args, ++i, "--interval MS"), 1LL, 1000LL);
    } else if (args[i] == L"--close-after") {
      close_after_ms = std::clamp(integer_arg(args, ++i, "--close-after MS"), 0LL, 600000LL);
    } else {
      throw DriverError("unknown trace option");
    }
  }
  HWND main_window = require_main_window();
  if (click_id != 0) press(pressable_control(main_window, click_id));
  // Starts after the press has returned, so the times in the result do not include the press
  // itself.
  const Stopwatch watch;
  std::vector<std::string> changes;
  StatusSnapshot last;
  bool have_last = false;
  int max_pos = 0;
  std::string end = "timeout";
  // Goes into the result as raw JSON: null, or the object that close_and_watch returns.
  std::string closed = "null";
  long long close_at_ms = -1;  // once the --until condition was met with --close-after
  for (;;) {
    StatusSnapshot now;
    // A reading can fail because the program has closed its window. That is a normal end of the
    // trace; with the window still there, the error is passed on.
    try {
      now = read_status(main_window);
    } catch (const DriverError&) {
      if (!IsWindow(main_window)) {
        end = "window_gone";
        break;
      }
      throw;
    }
    const long long t_ms = watch.elapsed_ms();
    // Taken from every reading, so the highest position is reported even when --quiet leaves
    // position changes out of the list.
    max_pos = std::max(max_pos, now.pos);
    // The first reading is always listed, which gives the later changes a starting point.
    const bool changed = !have_last || now.text != last.text || now.enabled != last.enabled || now.high != last.high ||
                         (!quiet && now.pos != last.pos);
    if (changed) changes.push_back(snapshot_json(t_ms, now));
    last = now;
    have_last = true;
    // Once the close is scheduled, this branch comes before the --until and time limit tests, so
    // neither applies any more. If the text showed at 1200 ms with --close-after 500, the close is
    // sent at the first reading at or past 1700 ms.
    if (close_at_ms >= 0) {
      // Changes go on being recorded until the close.
      if (t_ms < close_at_ms) {
        Sleep(static_cast<DWORD>(interval_ms));
        continue;
      }
      closed = close_and_watch(main_window, kCloseLimitMs);
      break;
    }
    // Both conditions must hold in the same reading. With no --until text nothing can match, and
    // the trace runs until the time limit or until the window is gone.
    if (std::find(until_texts.begin(), until_texts.end(), now.text) != until_texts.end() &&
        (!until_enabled || now.enabled)) {
      end = "until";
      // Taken before any close, while the matching state was just seen.
      if (!shot_path.empty()) capture_screen_to_bmp(shot_path);
      if (close_after_ms < 0) break;
      close_at_ms = t_ms + close_after_ms;
      // Goes straight to the next reading without a sleep, so --close-after 0 closes in the very
      // next pass.
      continue;
    }
    if (t_ms > limit_ms) break;
    Sleep(static_cast<DWORD>(interval_ms));
  }
  return JsonObject()
      .add("ok", json_bool(true))
      .add("end", json_string_utf8(end))
      .add("elapsed_ms", json_int(watch.elapsed_ms()))
      .add("max_pos", json_int(max_pos))
      .add("last", have_last ? snapshot_json(watch.elapsed_ms(), last) : "null")
      .add("changes", json_array(changes))
      .add("closed", closed)
      .str();
}

std::string cmd_wait_exit(const Args& args) {
  const long long limit_ms = ms_of(seconds_arg(args, 0));
  DWORD pid = 0;
  // With a PID the command works even after the main window has gone; without one the window must
  // still exist to lead to the process.
  if (args.size() > 1) {
    pid = static_cast<DWORD>(integer_arg(args, 1, "PID"));
  } else {
    pid = process_id_of(require_main_window());
  }
  // The open handle keeps the exit code readable after the process has ended.
  OwnedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process.get() == nullptr) throw DriverError(last_error_text("OpenProcess"));
  const Stopwatch watch;
  // seconds_arg caps the limit at 3600000 ms, so it fits a DWORD and cannot turn into INFINITE.
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(limit_ms)) != WAIT_OBJECT_0) {
    throw DriverError("the process did not end in time");
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.get(), &exit_code);
  return JsonObject()
      .add("ok", json_bool(true))
      .add("pid", json_int(pid))
      .add("exit_code", json_int(exit_code))
      .add("waited_ms", json_int(watch.elapsed_ms()))
      .str();
}

std::string cmd_close(const Args& args) {
  return JsonObject()
      .add("ok", json_bool(true))
      .add("closed", close_and_watch(require_main_window(), ms_of(seconds_arg(args, 0))))
      .str();
}

std::string cmd_responsive(const Args& args) {
  const long long limit_ms = ms_of(seconds_arg(args, 0));
  HWND main_window = require_main_window();
  const Stopwatch watch;
  long long samples = 0;
  long long unanswered = 0;
  long long longest_ms = 0;
  long long first_unanswered_ms = -1;
  bool gone = false;
  while (watch.elapsed_ms() < limit_ms) {
    if (!IsWindow(main_window) || !IsWindowVisible(main_window)) {
      gone = true;
      break;
    }
    const Stopwatch asked;
    DWORD_PTR result = 0;
    // What the shell asks to tell a hung window: no answer within 100 ms.
    const LRESULT answered = SendMessageTimeoutW(main_window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result);
    const long long took = asked.elapsed_ms();
    if (answered == 0 && !IsWindow(main_window)) {
      gone = true;
      break;
    }
    ++samples;
    longest_ms = std::max(longest_ms, took);
    if (answered == 0) {
      ++unanswered;
      if (first_unanswered_ms < 0) first_unanswered_ms = watch.elapsed_ms();
    }
    Sleep(kPollIntervalMs);
  }
  return JsonObject()
      .add("ok", json_bool(true))
      .add("samples", json_int(samples))
      .add("unanswered", json_int(unanswered))
      .add("first_unanswered_ms", json_int(first_unanswered_ms))
      .add("longest_ms", json_int(longest_ms))
      .add("gone", json_bool(gone))
      .add("waited_ms", json_int(watch.elapsed_ms()))
      .str();
}

std::string cmd_probe(const Args& args) { return run_probe_in(require_main_window(), ms_of(seconds_arg(args, 0))); }

std::string cmd_screenshot(const Args& args) {
  capture_screen_to_bmp(arg_at(args, 0, "FILE"));
  return ok_object();
}

std::string cmd_code_pages(const Args&) {
  return JsonObject()
      .add("ok", json_bool(true))
      .add("acp", json_int(GetACP()))
      .add("oemcp", json_int(GetOEMCP()))
      .str();
}

std::string cmd_processes(const Args&) {
  std::vector<std::string> items;
  for (const ProcessEntry& entry : list_processes()) {
    items.push_back(JsonObject()
                        .add("pid", json_int(entry.pid))
                        .add("parent", json_int(entry.parent))
                        .add("exe", json_string(entry.exe))
                        .str());
  }
  return JsonObject().add("ok", json_bool(true)).add("processes", json_array(items)).str();
}

// Wine's own service processes. Once the program has ended its process id
// can be taken by another process, whose "children" must not be killed; the
// session's system processes are never part of a case's tree.
bool is_system_process(const std::wstring& exe) {
  static const wchar_t* const kSystem[] = {L"services.exe", L"explorer.exe", L"winedevice.exe", L"plugplay.exe",
                                           L"svchost.exe",  L"rpcss.exe",    L"winedbg.exe"};
  for (const wchar_t* name : kSystem) {
    // Compared without regard to case, as Windows treats file names.
    if (_wcsicmp(exe.c_str(), name) == 0) return true;
  }
  return false;
}

namespace {

bool holds(const std::vector<DWORD>& pids, DWORD pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// Adds to `tree` every listed process whose parent is in it. Parents come
// before their children, so that a parent is ended before it can start the
// next line of a script (a console's cmd.exe goes on to the copy when the
// package it waits for ends first).
void grow_tree(const std::vector<ProcessEntry>& entries, const std::vector<DWORD>& spared, std::vector<DWORD>& tree) {
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const ProcessEntry& entry : entries) {
      if (entry.parent == tree[i] && entry.pid != GetCurrentProcessId() && !is_system_process(entry.exe) &&
          !holds(spared, entry.pid) && !holds(tree, entry.pid)) {
        tree.push_back(entry.pid);
      }
    }
  }
}

std::wstring exe_of(const std::vector<ProcessEntry>& entries, DWORD pid) {
  for (const ProcessEntry& entry : entries) {
    if (entry.pid == pid) return entry.exe;
  }
  return {};
}

}  // namespace

std::string cmd_kill_tree(const Args& args) {
  const auto root = static_cast<DWORD>(integer_arg(args, 0, "PID"));
  bool include_root = false;
  std::vector<DWORD> spared;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--include-root") {
      include_root = true;
    } else if (args[i] == L"--spare") {
      spared.push_back(static_cast<DWORD>(integer_arg(args, ++i, "PID")));
    } else {
      throw DriverError("kill-tree takes PID [--include-root] [--spare PID]...");
    }
  }
  // Every process ever seen in the tree stays in it: one started between a
  // listing and its parent's end names a parent that is gone by the next
  // listing, and must still be found through it.
  std::vector<DWORD> tree{root};
  std::vector<DWORD> ended;
  std::vector<std::string> killed;
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<ProcessEntry> entries = list_processes();
    grow_tree(entries, spared, tree);
    std::vector<std::string> failures;
    bool ended_any = false;
    for (const DWORD pid : tree) {
      // A process ended once is not ended again: a pid listed after that
      // belongs to another process (Wine hands ids out again at once).
      if ((pid == root && !include_root) || pid == GetCurrentProcessId() || holds(ended, pid)) continue;
      const std::wstring exe = exe_of(entries, pid);
      if (exe.empty()) continue;  // not running (any more)
      OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (process.get() == nullptr) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) continue;  // ended since the listing
        failures.push_back(std::to_string(pid) + " " + json_string(exe) + ": " + last_error_text("OpenProcess"));
        continue;
      }
      const bool terminated = TerminateProcess(process.get(), 1) != FALSE;
      if (WaitForSingleObject(process.get(), terminated ? 5000 : 0) != WAIT_OBJECT_0) {
        failures.push_back(std::to_string(pid) + " " + json_string(exe) + ": " +
                           (terminated ? std::string("still running 5 s after TerminateProcess")
                                       : last_error_text("TerminateProcess")));
        continue;
      }
      ended.push_back(pid);
      ended_any = true;
      killed.push_back(json_int(pid));
    }
    if (!failures.empty()) {
      std::string text = "could not end";
      for (const auto& failure : failures) text += " [" + failure + "]";
      throw DriverError(text);
    }
    if (!ended_any) return JsonObject().add("ok", json_bool(true)).add("killed", json_array(killed)).str();
  }
  throw DriverError("processes of the tree kept starting after " + std::to_string(kRounds) + " rounds of ending them");
}

}  // namespace qiro::e2e
