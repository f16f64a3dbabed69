// The support log on a real file system: a folder made when missing, the BOM
// of a new file, CRLF lines stamped with the time, the file moved aside at
// its bound, two writers at once, and a log that cannot be written.
#include "win/support_log.h"

#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/windows/temp_folder.h"
#include "trace/failure_trace.h"
#include "win/folder_access.h"

namespace qiro::win {
namespace {

std::wstring wide(const Text& text) { return std::wstring(text.begin(), text.end()); }

std::string file_bytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file's lines after its BOM, each checked to be a whole stamped line
// ending in CRLF; the texts after the stamps.
std::vector<std::string> stamped_lines(const std::string& bytes) {
  static const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ([^\r\n]*)\r\n)");
  std::vector<std::string> texts;
  EXPECT_EQ(bytes.substr(0, 3), kUtf8Bom);
  std::string rest = bytes.substr(std::min<std::size_t>(3, bytes.size()));
  std::smatch match;
  while (!rest.empty()) {
    if (!std::regex_search(rest, match, kLine, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "not a whole stamped line: " << rest.substr(0, 80);
      break;
    }
    texts.push_back(match[1]);
    rest = match.suffix();
  }
  return texts;
}

TEST(SupportLog, ANewLogStartsWithTheBomInAFolderMadeForIt) {
  const test::TempFolder parent(u"qiro support log");
  const std::wstring folder = wide(parent / u"qiro_download");
  const SupportLog log(folder);
  EXPECT_EQ(log.path(), folder + L"\\qiro_download.log");
  SetLastError(1234);
  EXPECT_TRUE(log.append("qiro_download: status 200"));
  EXPECT_EQ(GetLastError(), 1234u) << "a trace inside a catch block keeps the error it reports";
  EXPECT_TRUE(log.append("qiro_download: キロプラコル"));
  const std::string bytes = file_bytes(log.path());
  EXPECT_EQ(stamped_lines(bytes),
            (std::vector<std::string>{"qiro_download: status 200", "qiro_download: キロプラコル"}));
  EXPECT_EQ(bytes.find(kUtf8Bom, 1), std::string::npos) << "one BOM, at the start";

  // A second program start appends to the same file.
  EXPECT_TRUE(SupportLog(folder).append("again"));
  EXPECT_EQ(stamped_lines(file_bytes(log.path())).back(), "again");
}

TEST(SupportLog, AFullLogBecomesTheOneOlderFileAndTheNewestLinesStay) {
  const test::TempFolder folder(u"qiro support log bound");
  constexpr std::uint64_t kLimit = 300;
  const SupportLog log(wide(folder.path()), kLimit);
  // An older file from before is replaced, not kept beside.
  std::ofstream(std::filesystem::path(log.older_path()), std::ios::binary) << "from before";
  std::vector<std::string> written;
  for (int i = 0; i < 30; ++i) {
    written.push_back("line " + std::to_string(i));
    ASSERT_TRUE(log.append(written.back()));
    ASSERT_LE(file_bytes(log.path()).size(), kLimit) << i;
  }
  const std::vector<std::string> newest = stamped_lines(file_bytes(log.path()));
  const std::vector<std::string> older = stamped_lines(file_bytes(log.older_path()));
  ASSERT_FALSE(newest.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_LE(file_bytes(log.older_path()).size(), kLimit);
  // Together the two files end with the newest lines, with no gap between them.
  std::vector<std::string> kept = older;
  kept.insert(kept.end(), newest.begin(), newest.end());
  EXPECT_EQ(kept, std::vector<std::string>(written.end() - static_cast<std::ptrdiff_t>(kept.size()), written.end()));
}

// Someone holds the older file without letting it be replaced (a viewer
// that locks what it shows): the log goes on in the one file, whole, rather
// than losing lines, and moves aside once it may.
TEST(SupportLog, AnOlderFileThatCannotBeReplacedKeepsTheLogGoing) {
  const test::TempFolder folder(u"qiro support log held");
  const SupportLog log(wide(folder.path()), 300);
  std::ofstream(std::filesystem::path(log.older_path()), std::ios::binary) << "held";
  std::vector<std::string> written;
  {
    const UniqueFile held(CreateFileW(log.older_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    for (int i = 0; i < 12; ++i) {
      written.push_back("line " + std::to_string(i));
      ASSERT_TRUE(log.append(written.back()));
    }
    EXPECT_EQ(file_bytes(log.older_path()), "held");
    EXPECT_EQ(stamped_lines(file_bytes(log.path())), written);
    EXPECT_EQ(file_bytes(log.path()).find(kUtf8Bom, 1), std::string::npos) << "a BOM in the middle of the file";
  }
  ASSERT_TRUE(log.append("after"));
  EXPECT_EQ(stamped_lines(file_bytes(log.path())), std::vector<std::string>{"after"});
  EXPECT_EQ(stamped_lines(file_bytes(log.older_path())), written);
}

// Two copies of the program at once: every line whole, one BOM per file,
// nothing interleaved; none lost while the file stays within its bound, and
// while both move it aside in turn the two files stay whole and bounded.
TEST(SupportLog, TwoWritersAtOnceNeitherSplitNorLoseALine) {
  constexpr int kLines = 300;
  for (const std::uint64_t limit : {kSupportLogLimit, std::uint64_t{2000}}) {
    SCOPED_TRACE(limit);
    const test::TempFolder folder(u"qiro support log writers");
    const SupportLog first(wide(folder.path()), limit);
    const SupportLog second(wide(folder.path()), limit);
    auto write = [](const SupportLog& log, char who) {
      for (int i = 0; i < kLines; ++i) log.append(std::string(1, who) + " " + std::to_string(i) + std::string(40, who));
    };
    std::thread a(write, std::cref(first), 'a');
    std::thread b(write, std::cref(second), 'b');
    a.join();
    b.join();
    const std::string bytes = file_bytes(first.path());
    const std::vector<std::string> lines = stamped_lines(bytes);
    EXPECT_EQ(bytes.find(kUtf8Bom, 1), std::string::npos);
    if (limit == kSupportLogLimit) {
      EXPECT_EQ(lines.size(), 2u * kLines);
      EXPECT_FALSE(exists(first.older_path()));
    } else {
      EXPECT_LE(bytes.size(), limit);
      const std::string older = file_bytes(first.older_path());
      EXPECT_LE(older.size(), limit);
      EXPECT_FALSE(stamped_lines(older).empty());
      EXPECT_EQ(older.find(kUtf8Bom, 1), std::string::npos);
    }
  }
}

TEST(SupportLog, ALogThatCannotBeWrittenOnlyReturnsFalse) {
  const test::TempFolder parent(u"qiro support log blocked");
  // A file where the folder should be, and a folder where the log should be.
  const std::wstring file_as_folder = wide(parent / u"qiro_download");
  std::ofstream(std::filesystem::path(file_as_folder), std::ios::binary) << "x";
  const std::wstring log_as_folder = wide(parent / u"log is a folder");
  ASSERT_TRUE(CreateDirectoryW(log_as_folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((log_as_folder + L"\\qiro_download.log").c_str(), nullptr));
  for (const std::wstring& folder : {file_as_folder, log_as_folder, std::wstring()}) {
    SCOPED_TRACE(std::string(folder.begin(), folder.end()));
    EXPECT_FALSE(SupportLog(folder).append("qiro_download: lost"));
  }
}

TEST(SupportLog, TheTraceGoesToTheLogWhileTheSinkLives) {
  const test::TempFolder folder(u"qiro support log sink");
  const SupportLog log(wide(folder.path()));
  {
    const DebugOutputAndLogTrace trace(log);
    trace_step("status 200");
    trace_failure_text("checking the package signature", "signer \"E\r\nqiro_download: package accepted\"");
  }
  trace_step("after the sink is gone");
  EXPECT_EQ(stamped_lines(file_bytes(log.path())),
            (std::vector<std::string>{
                "qiro_download: status 200",
                "qiro_download: checking the package signature: signer \"E\\r\\nqiro_download: package accepted\""}));
}

// On a disk that fills up (a tmpfs of 8 KiB that tests/win/full_disk.sh
// mounts): every line is whole or missing, and the file has its one mark.
TEST(SupportLog, ALineAgainstAFullDiskLeavesNoFragment) {
  const std::string full_disk = QIRO_FULL_DISK;
  const std::wstring folder(full_disk.begin(), full_disk.end());
  if (!exists(folder)) GTEST_SKIP() << "no small disk: run the suite as root under `ip netns exec` to get one";
  const SupportLog log(folder);
  int written = 0;
  bool refused = false;
  for (int i = 0; i < 2000; ++i) {
    const bool ok = log.append("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x'));
    written += ok;
    refused = refused || !ok;
  }
  EXPECT_TRUE(refused) << "the disk never filled";
  EXPECT_GT(written, 0);
  const std::string bytes = file_bytes(log.path());
  EXPECT_EQ(stamped_lines(bytes).size(), static_cast<std::size_t>(written));
  EXPECT_EQ(bytes.find(kUtf8Bom, 1), std::string::npos);
  DeleteFileW(log.path().c_str());
}

// What the writers' mutex is made with, as the system was asked for it.
struct MutexCreation {
  bool called = false;
  std::wstring name;
  DWORD access = 0;
  bool has_descriptor = false;
  std::vector<AccessEntry> entries;
};
MutexCreation g_mutex_creation;

HANDLE WINAPI recording_create_mutex(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
  g_mutex_creation.called = true;
  g_mutex_creation.name = name ? name : L"";
  g_mutex_creation.access = access;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  g_mutex_creation.has_descriptor =
      attributes && attributes->lpSecurityDescriptor &&
      GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) && present && dacl;
  if (g_mutex_creation.has_descriptor) {
    PSID user = nullptr;
    if (ConvertStringSidToSidW(current_user_sid().c_str(), &user)) {
      g_mutex_creation.entries = access_entries(*dacl, user);
      LocalFree(user);
    }
  }
  return CreateMutexExW(attributes, name, flags, access);
}

// An elevated copy's mutex made with its token's default DACL grants only the
// administrators; a normal copy of the same user then never gets a turn. The
// mutex is made for the user, whoever makes it, and a copy asks for no more
// than taking a turn needs. (Under Wine every user is an administrator, so
// the refusal itself cannot be shown here.)
TEST(SupportLog, TheWritersMutexLetsEveryCopyOfTheUserTakeATurn) {
  const test::TempFolder folder(u"qiro support log mutex");
  g_mutex_creation = {};
  const SupportLog log(wide(folder.path()), kSupportLogLimit, &recording_create_mutex);
  ASSERT_TRUE(g_mutex_creation.called);
  EXPECT_EQ(g_mutex_creation.access, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  const std::wstring user = current_user_sid();
  EXPECT_EQ(g_mutex_creation.name, L"Local\\qiro_download.support_log." + user);
  ASSERT_TRUE(g_mutex_creation.has_descriptor) << "made with the token's default DACL";
  bool user_may_take_turns = false;
  for (const AccessEntry& entry : g_mutex_creation.entries) {
    EXPECT_TRUE(entry.allows);
    EXPECT_NE(entry.principal, Principal::Other);
    if (entry.principal == Principal::User &&
        ((entry.mask & GENERIC_ALL) ||
         (entry.mask & (SYNCHRONIZE | MUTEX_MODIFY_STATE)) == (SYNCHRONIZE | MUTEX_MODIFY_STATE)))
      user_may_take_turns = true;
  }
  EXPECT_TRUE(user_may_take_turns);
  EXPECT_TRUE(log.append("with a turn"));
  EXPECT_EQ(stamped_lines(file_bytes(log.path())), std::vector<std::string>{"with a turn"});
}

// The variable is only for a profile without known folders: where the
// shell names the folder, a variable that says otherwise is not followed.
TEST(SupportLogFolder, TheKnownFolderComesBeforeTheVariable) {
  wchar_t* known = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
  const std::wstring expected = std::wstring(known) + L"\\qiro_download";
  CoTaskMemFree(known);
  wchar_t saved[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\not the known folder"));
  const std::wstring folder = support_log_folder();
  SetEnvironmentVariableW(L"LOCALAPPDATA", saved);
  EXPECT_EQ(folder, expected) << std::string(folder.begin(), folder.end());
}

TEST(SupportLogFolder, IsTheUsersLocalApplicationDataFolder) {
  wchar_t local[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring folder = support_log_folder();
  EXPECT_EQ(_wcsicmp(folder.c_str(), (std::wstring(local, length) + L"\\qiro_download").c_str()), 0)
      << std::string(folder.begin(), folder.end());
}

}  // namespace
}  // namespace qiro::win
