// The written script run to its end by the real command interpreter, in a
// folder whose name holds both what cmd would misread in a batch file (%...%)
// and a letter the console's code page lacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "logic/download_flags.h"
#include "logic/package_verifier.h"
#include "logic/update_hand_over.h"
#include "tests/logic/update/update_fakes.h"
#include "tests/support/windows/file_contents.h"
#include "tests/support/windows/temp_folder.h"
#include "win/script_code_page.h"
#include "win/short_path.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_file_system.h"
#include "win/win_sha256.h"

namespace qiro::testing {
namespace {

// Starts the command line hidden, with no input (so every pause returns at
// once) and output into a file, and waits for the script to end. Everything
// it starts sits in a job that dies with the launcher's handle, so a hung
// script cannot outlive the test.
class RunToEndLauncher final : public ProcessLauncher {
 public:
  static constexpr DWORD kScriptTimeoutMs = 15000;

  explicit RunToEndLauncher(Text output_path) : output_path_(std::move(output_path)) {}

  std::int32_t launch(const Text& command_line, std::int32_t) noexcept override {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win::UniqueFile input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    win::UniqueFile output(CreateFileW(win::wide_ptr(output_path_), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, 0, nullptr));
    win::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!input || !output || !job) return 0;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    std::wstring writable_command = win::to_wide(command_line);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, writable_command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &created)) {
      return 0;
    }
    win::UniqueHandle process(created.hProcess);
    win::UniqueHandle thread(created.hThread);
    AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());
    finished = WaitForSingleObject(process.get(), kScriptTimeoutMs) == WAIT_OBJECT_0;
    if (!finished) {
      // A script that hangs (xcopy asking about a target it cannot find) fails
      // the test instead of holding it up.
      TerminateJobObject(job.get(), 1);
      WaitForSingleObject(process.get(), 5000);
    }
    return static_cast<std::int32_t>(created.dwProcessId);
  }

  bool finished = false;

 private:
  Text output_path_;
};

void create_file(const Text& path, const std::string& bytes) { win::WinFileSystem().write_file(path, bytes); }

Text system_program(const Text& name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return win::from_wide(std::wstring_view(folder, length)) + u"\\" + name;
}

// A verifier that passes exactly the file at `path` as it is now.
std::shared_ptr<PackageVerifier> verifier_for(const std::shared_ptr<FileSystem>& files, const Text& path) {
  auto sha256 = std::make_shared<win::WinSha256Factory>();
  const auto hash = sha256->create();
  const std::string bytes = test::read_whole_file(path).value();
  hash->update(bytes.data(), bytes.size());
  return std::make_shared<DigestPackageVerifier>(files, sha256, sha256_hex(hash->finish()));
}

// The start of what the script printed: a hung xcopy repeats its question
// for as long as it runs, so the whole output can be huge.
std::string output_head(const Text& path) {
  win::UniqueFile file(CreateFileW(win::wide_ptr(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  if (!file) return "(no output)";
  std::string head(4096, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &read, nullptr)) return "(unreadable)";
  head.resize(read);
  return head;
}

TEST(UpdateScriptUnderCmd, InstallsIntoAFolderCmdCouldNotNameAsIs) {
  dl_ok_f.store(0);
  const test::TempFolder scratch(u"qiro update");
  // "%" pairs that cmd would expand, and a letter that the console code page
  // of the test session (932, as on Japanese Windows) lacks.
  const Text desktop_path = scratch / u"50% off 100% Łukasz";
  const Text product = desktop_path + u"\\qiro_plakor";
  const Text download = product + u"\\_download";
  const Text unpacked = download + u"\\qiro_plakor";
  auto files = std::make_shared<win::WinFileSystem>();
  files->create_folder_tree(unpacked + u"\\data");
  create_file(unpacked + u"\\readme.txt", "read me");
  create_file(unpacked + u"\\data\\sample.bin", "sample");
  // A stand-in package that runs and ends at once; it unpacks nothing, the
  // unpacked files are already in place.
  ASSERT_TRUE(
      CopyFileW(win::wide_ptr(system_program(u"hostname.exe")), win::wide_ptr(download + u"\\qiro_plakor.exe"), FALSE));

  auto log = std::make_shared<EventLog>();
  auto window = std::make_shared<FakeUpdateWindow>(log);
  DownloadController controller(std::make_shared<StatusPanelWindow>(log, window), DownloadEnvironment{});
  auto shell = std::make_shared<RunToEndLauncher>(scratch / u"script output.txt");
  UpdateHandOver hand_over(window,
                           UpdateEnvironment{std::make_shared<FakeDesktop>(desktop_path),
                                             std::make_shared<FakeExecutable>(u"C:\\qiro_download.exe"), files, shell,
                                             std::make_shared<FakeLauncher>(log, "ex_Shell"),
                                             // as the program builds it: cmd reads scripts in the OEM code page
                                             std::make_shared<win::WinScriptCodePage>(win::oem_code_page()),
                                             std::make_shared<win::WinShortPathSource>(),
                                             verifier_for(files, download + u"\\qiro_plakor.exe")},
                           controller);
  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));
  dl_ok_f.store(0);

  const std::string output = output_head(scratch / u"script output.txt");
  SCOPED_TRACE("script output:\n" + output);
  ASSERT_TRUE(shell->finished);
  EXPECT_EQ(log->back(), "terminate");
  EXPECT_EQ(window->lines[kFirstFilledLine].find(u'Ł'), Text::npos);
  EXPECT_EQ(test::read_whole_file(product + u"\\readme.txt"), "read me");
  EXPECT_EQ(test::read_whole_file(product + u"\\data\\sample.bin"), "sample");
  EXPECT_FALSE(test::file_exists(unpacked + u"\\readme.txt"));
  EXPECT_FALSE(test::file_exists(unpacked + u"\\data\\sample.bin"));
  EXPECT_FALSE(test::file_exists(download + u"\\qiro_plakor.exe"));
  EXPECT_TRUE(test::file_exists(download + u"\\update.bat"));
}

}  // namespace
}  // namespace qiro::testing
