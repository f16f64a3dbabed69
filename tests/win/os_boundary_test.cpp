/*
 * Checks the thin layer between Windows calls and the rest of the program: owners that release a
 * handle once, errors that carry a system code and its text, and the path of the running program.
 * The owner tests use real event handles and ask the system whether they are still open. Several
 * tests depend on the thread's last-error value, so the order of calls inside them matters.
 */
#include "win/unique_socket.h"  // before <windows.h>, as Winsock asks

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "logic/os_error.h"
#include "win/executable_path.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace {

using qiro::OsError;

// The query fails for a handle that has been closed, which makes it a test of openness that
// changes nothing about the handle.
bool is_open(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, OwnsExactlyOnceAndKeepsTheLastError) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    qiro::win::UniqueHandle first(raw);
    qiro::win::UniqueHandle second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    qiro::win::UniqueHandle third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
    // Set inside the block, so that the closing done by the owners' destructors comes between this
    // and the check below.
    SetLastError(ERROR_DISK_FULL);
  }
  // Closing on the way out must not overwrite the code a caller is about to report.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // Has to follow the last-error check, since the failing query sets an error code of its own.
  EXPECT_FALSE(is_open(raw));

  HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    qiro::win::UniqueHandle owner(kept);
    // After release the owner's destructor leaves the handle alone, and closing it falls to the
    // test.
    EXPECT_EQ(owner.release(), kept);
  }
  EXPECT_TRUE(is_open(kept));
  CloseHandle(kept);
}

// A release call that fails, as CloseHandle on a bad handle does (one that
// succeeds leaves the last error alone, so it cannot show the difference).
void failing_release(int) noexcept { SetLastError(ERROR_INVALID_HANDLE); }

TEST(UniqueHandle, AFailingReleaseKeepsTheLastError) {
  {
    // The value 1 differs from the invalid value -1, so the destructor does call the release
    // function.
    const qiro::win::UniqueAny<int, &failing_release, -1> owner(1);
    SetLastError(ERROR_DISK_FULL);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

TEST(UniqueHandle, EachKindKnowsItsInvalidValue) {
  EXPECT_EQ(qiro::win::UniqueHandle().get(), nullptr);
  EXPECT_EQ(qiro::win::UniqueFile().get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(qiro::win::UniqueFile(INVALID_HANDLE_VALUE).valid());
  qiro::win::UniqueFile null_file(nullptr);  // for CreateFileW, NULL is not "none"
  EXPECT_TRUE(null_file.valid());
  // Gives the null up again, so the destructor does not try to close it.
  null_file.release();
  EXPECT_FALSE(qiro::win::UniqueFind(INVALID_HANDLE_VALUE).valid());
  EXPECT_FALSE(qiro::win::UniqueSocket(INVALID_SOCKET).valid());
  EXPECT_EQ(qiro::win::UniqueFont().get(), nullptr);
  EXPECT_EQ(qiro::win::UniqueCoTaskMem<wchar_t>().get(), nullptr);
  EXPECT_FALSE(qiro::win::UniqueWindowDc().valid());
}

TEST(OsErrorAtTheBoundary, CarriesContextCodeAndTheSystemsMessage) {
  struct Case {
    const char* what;
    OsError error;
    std::int64_t code;
    const char* code_text;
  };
  // An HRESULT is signed, so E_ACCESSDENIED is carried as -2147024891 while the message shows it
  // as 0x80070005. The last code is 805306367 in decimal.
  const Case cases[] = {
      {"Win32", qiro::win::os_error_from_win32("creating the package file", ERROR_PATH_NOT_FOUND), ERROR_PATH_NOT_FOUND,
       "(code 3)"},
      {"HRESULT", qiro::win::os_error_from_hresult("locating the desktop folder", E_ACCESSDENIED),
       static_cast<std::int64_t>(E_ACCESSDENIED), "0x80070005"},
      {"unknown code", qiro::win::os_error_from_win32("doing something", 0x2FFFFFFF), 0x2FFFFFFF, "(code 805306367)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.what;
    const std::string message = c.error.what();
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with".
    EXPECT_EQ(message.rfind(c.error.context() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.code_text), std::string::npos) << message;
    // Some text of the system's own between the context and the code.
    EXPECT_GT(message.size(), c.error.context().size() + std::string(c.code_text).size() + 4) << message;
  }
}

TEST(OsErrorAtTheBoundary, ThrowLastErrorReadsTheCodeFirst) {
  SetLastError(ERROR_SHARING_VIOLATION);
  try {
    qiro::win::throw_last_error("opening the file");
  } catch (const OsError& e) {
    EXPECT_EQ(e.code(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(e.context(), "opening the file");
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(ExecutablePath, IsTheFullPathOfThisProgram) {
  const qiro::Text path = qiro::win::WinExecutablePathSource().executable_path();
  wchar_t expected[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, expected, MAX_PATH * 4);
  EXPECT_EQ(path, qiro::win::from_wide(expected));
  ASSERT_GT(path.size(), 3u);
  // A full path has a colon and a backslash after the drive letter, as in "C:\".
  EXPECT_EQ(path.substr(1, 2), u":\\");
  EXPECT_EQ(path.substr(path.size() - 4), u".exe");
}

}  // namespace
