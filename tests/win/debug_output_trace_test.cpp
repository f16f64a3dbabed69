// A failing step's trace reaches the debugger's output. OutputDebugStringW
// raises a debug-print exception that a debugger (or a debug-output viewer,
// or Wine's +debugstr channel) reports; a vectored handler in this process
// sees it first, so the test reads the line the way a viewer would.
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "trace/failure_trace.h"
#include "win/debug_output_trace.h"
#include "win/launch_process.h"
#include "win/vbfunc.h"
#include "win/wide_text.h"

namespace {

std::mutex g_mutex;
std::vector<std::wstring> g_printed;

LONG CALLBACK record_debug_print(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const std::lock_guard lock(g_mutex);
  if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
    g_printed.emplace_back(reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]));
  } else if (record.ExceptionCode == DBG_PRINTEXCEPTION_C) {
    // The narrow form, which Windows also raises for a wide call: widened
    // here only to be compared.
    const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    wide.resize(wide.find(L'\0'));
    g_printed.push_back(wide);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

struct DebugPrintRecorder {
  DebugPrintRecorder() : handler(AddVectoredExceptionHandler(1, record_debug_print)) {
    const std::lock_guard lock(g_mutex);
    g_printed.clear();
  }
  ~DebugPrintRecorder() { RemoveVectoredExceptionHandler(handler); }
  std::vector<std::wstring> printed() const {
    const std::lock_guard lock(g_mutex);
    return g_printed;
  }
  void* handler;
};

TEST(DebugOutputTrace, AFailingLaunchLeavesItsLineInTheDebugOutput) {
  DebugPrintRecorder recorder;
  ASSERT_NE(recorder.handler, nullptr);
  qiro::win::trace_failures_to_debug_output();
  const std::int32_t started = qiro::win::launch_with_window_style(u"\"C:\\no such folder\\no such program.exe\"", 1);
  qiro::set_failure_sink(nullptr);
  EXPECT_EQ(started, 0);

  bool found = false;
  for (const std::wstring& line : recorder.printed()) {
    if (line.starts_with(L"qiro_download: starting a process: CreateProcessW failed (error ") &&
        line.ends_with(L")\n")) {
      found = true;
    }
  }
  EXPECT_TRUE(found) << "printed " << recorder.printed().size() << " line(s)";
}

TEST(DebugOutputTrace, JapaneseTextArrivesWholeAndTheLastErrorIsKept) {
  DebugPrintRecorder recorder;
  SetLastError(ERROR_FILE_NOT_FOUND);
  qiro::win::write_debug_output("qiro_download: デスクトップ: 見つかりません");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const auto printed = recorder.printed();
  bool found = false;
  for (const std::wstring& line : printed) found = found || line == L"qiro_download: デスクトップ: 見つかりません\n";
  // The wide form keeps the Japanese letters whatever the code page.
  EXPECT_TRUE(found) << "printed " << printed.size() << " line(s) in code page " << GetACP();
}

}  // namespace
