#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "trace/failure_trace.h"
#include "trace/support_log_record.h"
#include "win/unique_handle.h"

// The log a user can send to the support desk: every step and failure of
// the trace, stamped with the local time, in a per-user file that Notepad
// reads (UTF-8 with a BOM, CRLF) and that never grows past its bound.
namespace qiro::win {

// %LOCALAPPDATA%\qiro_download, or empty when the system names no local
// application data folder.
std::wstring support_log_folder() noexcept;

// CreateMutexExW's shape: SupportLog takes the call as a parameter so that a
// test can see what the writers' mutex is made with (Wine, where every user
// is an administrator, cannot show a copy refused by it).
using CreateMutexCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

class SupportLog {
 public:
  // Lines go to FOLDER\qiro_download.log; once that is full it becomes
  // FOLDER\qiro_download.old.log (replacing the one before) and a new file
  // starts. The folder is made when a line first needs it; an empty folder
  // means no log.
  explicit SupportLog(std::wstring folder, std::uint64_t limit = kSupportLogLimit,
                      CreateMutexCall create_mutex = &CreateMutexExW) noexcept;

  // Appends one line (UTF-8, without a line end, controls escaped already).
  // Never throws and keeps GetLastError; false when the line did not reach
  // the file, which never matters to anything but the log itself.
  bool append(const std::string& utf8_line) const noexcept;

  const std::wstring& path() const noexcept { return path_; }
  const std::wstring& older_path() const noexcept { return older_path_; }

 private:
  bool append_record(const std::string& record) const;

  std::wstring folder_;
  std::wstring path_;
  std::wstring older_path_;
  std::uint64_t limit_;
  // Other copies of the program write the same file: the size check, the
  // move aside and the write happen under this mutex, shared by name with
  // every copy of the same user, elevated or not.
  UniqueHandle writers_;
};

// While it lives, every trace line of the process goes to the debug output
// and to `log`; afterwards where it went before. One at a time; `log`
// outlives it.
class DebugOutputAndLogTrace {
 public:
  explicit DebugOutputAndLogTrace(const SupportLog& log) noexcept;
  ~DebugOutputAndLogTrace();
  DebugOutputAndLogTrace(const DebugOutputAndLogTrace&) = delete;
  DebugOutputAndLogTrace& operator=(const DebugOutputAndLogTrace&) = delete;

 private:
  FailureSink previous_;
};

}  // namespace qiro::win
