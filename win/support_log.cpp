#include "win/support_log.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>

#include "trace/failure_trace.h"
#include "win/debug_output_trace.h"

namespace qiro::win {
namespace {

constexpr wchar_t kLogName[] = L"\\qiro_download.log";
constexpr wchar_t kOlderLogName[] = L"\\qiro_download.old.log";
// One per session: copies of the program run by one user share it.
constexpr wchar_t kWritersMutex[] = L"Local\\qiro_download.support_log";
// A copy of the program that holds the mutex only ever writes one line under
// it; waiting longer than this would mean it hangs, and the window's thread
// writes lines too.
constexpr DWORD kWriterWaitMs = 200;

std::atomic<const SupportLog*> g_log{nullptr};

void write_debug_output_and_log(const std::string& line) noexcept {
  write_debug_output(line);
  if (const SupportLog* log = g_log.load()) log->append(line);
}

UniqueFile open_for_append(const std::wstring& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end
  // as one piece, whoever else appends at the same time. Sharing everything
  // lets another copy move the file aside while this one has it open.
  return UniqueFile(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

LocalTime local_time_now() noexcept {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

// Holds the writers' mutex for one line, if it came in time.
class WriterTurn {
 public:
  explicit WriterTurn(HANDLE mutex) noexcept : mutex_(mutex) {
    // WAIT_ABANDONED: a copy ended while writing; its line is whole or
    // missing (one WriteFile), so the turn is ours all the same.
    const DWORD waited = mutex_ ? WaitForSingleObject(mutex_, kWriterWaitMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~WriterTurn() {
    if (held_) ReleaseMutex(mutex_);
  }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  bool held() const noexcept { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

}  // namespace

std::wstring support_log_folder() noexcept {
  try {
    UniqueCoTaskMem<wchar_t> known;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, known.put())) && known.get()[0] != L'\0') {
      return std::wstring(known.get()) + L"\\qiro_download";
    }
    // No known folder (a profile not loaded): the variable the shell sets.
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return std::wstring(value, length) + L"\\qiro_download";
  } catch (...) {
    // Out of memory: no log, the debug output still gets every line.
  }
  return {};
}

SupportLog::SupportLog(std::wstring folder, std::uint64_t limit) noexcept
    : folder_(std::move(folder)), limit_(limit), writers_(CreateMutexW(nullptr, FALSE, kWritersMutex)) {
  if (folder_.empty()) return;
  try {
    path_ = folder_ + kLogName;
    older_path_ = folder_ + kOlderLogName;
  } catch (...) {
    // Out of memory at start-up: no log, the debug output still gets every line.
    path_.clear();
  }
}

bool SupportLog::append(const std::string& utf8_line) const noexcept {
  if (path_.empty()) return false;
  const DWORD saved_error = GetLastError();
  bool written = false;
  try {
    written = append_record(support_log_record(local_time_now(), utf8_line));
  } catch (...) {
    // Out of memory: the line still went to the debug output.
  }
  SetLastError(saved_error);
  return written;
}

bool SupportLog::append_record(const std::string& record) const {
  const WriterTurn turn(writers_.get());
  UniqueFile file = open_for_append(path_);
  if (!file && GetLastError() == ERROR_PATH_NOT_FOUND) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    file = open_for_append(path_);
  }
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return false;
  SupportLogWrite plan = plan_support_log_write(static_cast<std::uint64_t>(size.QuadPart), record.size(), limit_);
  // Without the turn another copy may be moving the file aside right now:
  // the line goes to whichever file is there, and the next line with a
  // turn starts over.
  if (plan.start_over && turn.held()) {
    file.reset();
    const bool moved = MoveFileExW(path_.c_str(), older_path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    file = open_for_append(path_);
    if (!file) return false;
    // Not moved (someone holds the older file without sharing it): go on
    // appending rather than lose lines, and try again with the next one.
    if (!moved) plan.bom = false;
  } else if (plan.start_over) {
    plan.bom = false;
  }
  std::string bytes;
  if (plan.bom) bytes = kUtf8Bom;
  bytes += record;
  DWORD done = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
}

DebugOutputAndLogTrace::DebugOutputAndLogTrace(const SupportLog& log) noexcept {
  g_log.store(&log);
  previous_ = set_failure_sink(&write_debug_output_and_log);
}

DebugOutputAndLogTrace::~DebugOutputAndLogTrace() {
  set_failure_sink(previous_);
  g_log.store(nullptr);
}

}  // namespace qiro::win
