#include "win/support_log.h"

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>

#include "trace/failure_trace.h"
#include "trace/support_log_writer.h"
#include "win/debug_output_trace.h"
#include "win/folder_access.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

constexpr wchar_t kLogName[] = L"\\qiro_download.log";
constexpr wchar_t kOlderLogName[] = L"\\qiro_download.old.log";
// One per session and user: the copies of the program one user runs in a
// session share it, elevated or not; another user in the same session (an
// administrator's account entered for elevation) writes a log of his own.
constexpr wchar_t kWritersMutexPrefix[] = L"Local\\qiro_download.support_log.";
// All that waiting for the turn and giving it back take, and so all that a
// copy asks for when another copy made the mutex.
constexpr DWORD kWritersMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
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

// The writers' mutex, made so that every copy of the user's can take it:
// made with the token's default DACL, an elevated copy's mutex grants only
// the administrators and SYSTEM, and a normal copy then gets no handle and
// never takes a turn while the elevated one runs.
UniqueHandle create_writers_mutex(CreateMutexCall create_mutex) noexcept {
  try {
    const std::wstring user = current_user_sid();
    const std::wstring sddl = L"D:P(A;;GA;;;" + user + L")(A;;GA;;;SY)";
    UniqueLocalMem<void> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
      trace_failure("making the support log's writers' mutex",
                    os_error_from_win32("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError()));
      return UniqueHandle();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    UniqueHandle mutex(create_mutex(&attributes, (kWritersMutexPrefix + user).c_str(), 0, kWritersMutexAccess));
    if (!mutex) {
      trace_failure("making the support log's writers' mutex", os_error_from_win32("CreateMutexExW", GetLastError()));
    }
    return mutex;
  } catch (...) {
    // No user to name (or no memory): no turns, so this copy's lines go only
    // to a log that a copy with turns began (see append_support_log_record).
    trace_current_failure("making the support log's writers' mutex");
    return UniqueHandle();
  }
}

// The log file as this copy has it open for appending, for the portable
// writer that decides what goes into it.
class AppendedLogFile : public SupportLogFile {
 public:
  AppendedLogFile(const std::wstring& path, const std::wstring& older_path, UniqueFile file)
      : path_(path), older_path_(older_path), file_(std::move(file)) {}

  std::optional<std::uint64_t> size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::uint64_t append(std::string_view bytes) override {
    DWORD done = 0;
    if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) return 0;
    return done;
  }

  bool cut_back(std::uint64_t length) override {
    // The append-only handle cannot set the end; a second handle to the
    // same file (not to whatever the path names now) can.
    const UniqueFile writable(
        ReOpenFile(file_.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (!writable) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(writable.get(), &size)) return false;
    if (static_cast<std::uint64_t>(size.QuadPart) <= length) return true;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(writable.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(writable.get());
  }

  bool start_over() override {
    file_.reset();
    // Not moved (someone holds the older file without sharing it): the same
    // file opens again, and the next line with a turn tries once more.
    MoveFileExW(path_.c_str(), older_path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    file_ = open_for_append(path_);
    return static_cast<bool>(file_);
  }

 private:
  const std::wstring& path_;
  const std::wstring& older_path_;
  UniqueFile file_;
};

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

SupportLog::SupportLog(std::wstring folder, std::uint64_t limit, CreateMutexCall create_mutex) noexcept
    : folder_(std::move(folder)), limit_(limit), writers_(create_writers_mutex(create_mutex)) {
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
  AppendedLogFile log_file(path_, older_path_, std::move(file));
  return append_support_log_record(log_file, record, turn.held(), limit_);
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
