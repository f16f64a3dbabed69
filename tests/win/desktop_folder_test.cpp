/*
 * Checks how the desktop folder's path is found through the shell and how a shell string record
 * becomes text. The first tests compare GetDesktopFolder with the running system, also while the
 * desktop is redirected and from other threads. The GetDispName tests pass a FakeShellFolder whose
 * answer fills the record in one of three forms or fails. The last ones swap both shell entry
 * points for fakes that share state through g_shell, which the fixture must set before a call;
 * there the item list, the folder reference and the raised code are checked together.
 */
#include "win/desktop_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "logic/os_error.h"
#include "tests/support/windows/desktop_redirect.h"
#include "tests/support/windows/temp_folder.h"
#include "tests/win/fake_shell_folder.h"
#include "tests/win/task_memory_spy.h"
#include "win/executable_path.h"
#include "win/wide_text.h"

namespace {

using qiro::OsError;
using qiro::Text;
using qiro::win::GetDesktopFolder;
using qiro::win::GetDispName;

// SHGetFolderPathW takes no buffer size and relies on MAX_PATH characters being there. The buffer
// starts zeroed, so a failed call yields an empty text, which the caller asserts against.
Text shell_folder_path(int csidl) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  return qiro::win::from_wide(path);
}

// "C:\表\デスクトップ" in Shift-JIS (code page 932, the session's ANSI code
// page). 表 ends in the byte 0x5C, the ASCII backslash: a byte-wise reading
// would split the name there.
const char kShiftJisPath[] = "C:\\\x95\x5C\\\x83\x66\x83\x58\x83\x4E\x83\x67\x83\x62\x83\x76";
const Text kShiftJisPathText = u"C:\\表\\デスクトップ";

TEST(GetDesktopFolder, IsWhatTheShellReportsForTheDesktopDirectory) {
  const Text expected = shell_folder_path(CSIDL_DESKTOPDIRECTORY);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(GetDesktopFolder(), expected);
  EXPECT_EQ(qiro::win::WinDesktopFolderSource().desktop_folder(), expected);
}

// The folder of this test program: under Wine a drive of its own (z:),
// standing in for a desktop moved to another drive.
Text program_folder() {
  const Text program = qiro::win::executable_path();
  return program.substr(0, program.rfind(u'\\'));
}

TEST(GetDesktopFolder, FollowsARedirectedDesktopWithSpacesAndJapaneseLetters) {
  const Text default_desktop = GetDesktopFolder();
  struct Case {
    const char* what;
    Text parent;
  };
  const Case cases[] = {{"same drive", Text()}, {"another drive", program_folder()}};
  for (const Case& c : cases) {
    {
      // Declared before redirect and so destroyed after it. Both are gone when the inner block
      // ends, which lets the check below see whether the desktop is back where it was.
      const qiro::test::TempFolder temp = c.parent.empty() ? qiro::test::TempFolder(u"qiro desktop")
                                                           : qiro::test::TempFolder(u"qiro desktop", c.parent);
      const qiro::test::DesktopRedirect redirect(temp / u"users\\山田 太郎\\デスクトップ");
      EXPECT_EQ(GetDesktopFolder(), redirect.folder()) << c.what;
      EXPECT_NE(GetFileAttributesW(qiro::win::wide_ptr(redirect.folder())), INVALID_FILE_ATTRIBUTES) << c.what;
    }
    EXPECT_EQ(GetDesktopFolder(), default_desktop) << c.what << ": the redirect was not undone";
  }
}

// The download worker asks from a thread of its own, the window from the UI
// thread, which may already have COM in either apartment.
TEST(GetDesktopFolder, WorksOnThreadsInEveryComState) {
  const Text expected = GetDesktopFolder();
  struct Case {
    const char* name;
    DWORD apartment;  // 0: no COM on the thread
  };
  const Case cases[] = {{"no COM", 0},
                        {"single-threaded apartment", COINIT_APARTMENTTHREADED},
                        {"multithreaded apartment", COINIT_MULTITHREADED}};
  for (const Case& c : cases) {
    Text got;
    std::string error;
    std::thread worker([&] {
      const bool initialised = c.apartment != 0 && SUCCEEDED(CoInitializeEx(nullptr, c.apartment));
      // An exception leaving a thread's function would end the whole test program, so its text is
      // carried out and compared after the join.
      try {
        got = GetDesktopFolder();
        got = GetDesktopFolder();  // twice: the guard must leave COM as it found it
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (initialised) CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(got, expected) << c.name;
  }
}

// --- GetDispName with a folder that answers each kind of string record ---

TEST(GetDispName, ConvertsAnInlineAnsiNameFromTheAnsiCodePage) {
  FakeShellFolder folder([](LPCITEMIDLIST, STRRET* name) {
    name->uType = STRRET_CSTR;
    std::memcpy(name->cStr, kShiftJisPath, sizeof kShiftJisPath);
    return S_OK;
  });
  ITEMIDLIST empty{};
  EXPECT_EQ(GetDispName(&folder, &empty), kShiftJisPathText);
  EXPECT_EQ(folder.last_flags, static_cast<SHGDNF>(SHGDN_FORPARSING));
}

TEST(GetDispName, TakesAtMost260InlineCharactersWhenNoNulEndsThem) {
  FakeShellFolder folder([](LPCITEMIDLIST, STRRET* name) {
    name->uType = STRRET_CSTR;
    // A reader that only looked for a NUL would run past cStr. The array is MAX_PATH bytes long,
    // hence the 260 letters expected.
    std::memset(name->cStr, 'x', sizeof name->cStr);  // no terminator at all
    return S_OK;
  });
  ITEMIDLIST empty{};
  EXPECT_EQ(GetDispName(&folder, &empty), Text(260, u'x'));
}

TEST(GetDispName, ReadsAnAnsiNameAtAnOffsetIntoTheItem) {
  // An item whose bytes hold the name after a 6-byte header.
  std::vector<char> item(6, '\x01');
  // The name starts at byte 6, matching the uOffset answered below, which counts from the start of
  // the item passed in, not from the string record.
  item.insert(item.end(), kShiftJisPath, kShiftJisPath + sizeof kShiftJisPath);
  item.insert(item.end(), {'\0', '\0'});
  FakeShellFolder folder([](LPCITEMIDLIST, STRRET* name) {
    name->uType = STRRET_OFFSET;
    name->uOffset = 6;
    return S_OK;
  });
  EXPECT_EQ(GetDispName(&folder, reinterpret_cast<LPCITEMIDLIST>(item.data())), kShiftJisPathText);
}

TEST(GetDispName, CopiesAShellAllocatedNameAndFreesIt) {
  TaskMemorySpy spy;
  ASSERT_TRUE(spy.registered());
  void* allocated = nullptr;
  FakeShellFolder folder([&](LPCITEMIDLIST, STRRET* name) {
    const wchar_t text[] = L"D:\\共有 フォルダ\\Desktop";
    allocated = CoTaskMemAlloc(sizeof text);
    std::memcpy(allocated, text, sizeof text);
    name->uType = STRRET_WSTR;
    name->pOleStr = static_cast<wchar_t*>(allocated);
    return S_OK;
  });
  ITEMIDLIST empty{};
  EXPECT_EQ(GetDispName(&folder, &empty), u"D:\\共有 フォルダ\\Desktop");
  EXPECT_TRUE(spy.was_freed(allocated));
}

TEST(GetDispName, RaisesTheShellsFailureCode) {
  const HRESULT failure = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  FakeShellFolder folder([&](LPCITEMIDLIST, STRRET*) { return failure; });
  ITEMIDLIST empty{};
  try {
    GetDispName(&folder, &empty);
    FAIL() << "no error raised";
  } catch (const OsError& e) {
    EXPECT_EQ(e.code(), failure);
    // HRESULT_FROM_WIN32 wraps access denied, 5, as 0x80070005, so the message must show the whole
    // code in hexadecimal.
    EXPECT_NE(std::string(e.what()).find("80070005"), std::string::npos) << e.what();
  }
}

// --- GetDesktopFolder's own failure paths, through substitute shell entry points ---

struct FakeShell {
  // The order of the first three members matters: a test rebuilds this struct from a braced list
  // of location result, desktop result and folder.
  HRESULT location_result = S_OK;
  HRESULT desktop_result = S_OK;
  FakeShellFolder* folder = nullptr;
  void* pidl = nullptr;  // what the location call handed out
  int desktop_calls = 0;
};
// The entry points are plain function pointers and cannot carry a test object, so they find their
// state here. TearDown sets it back to null.
FakeShell* g_shell = nullptr;

HRESULT WINAPI fake_location(HWND owner, int csidl, PIDLIST_ABSOLUTE* pidl) {
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(csidl, CSIDL_DESKTOPDIRECTORY);
  if (FAILED(g_shell->location_result)) {
    *pidl = nullptr;
    return g_shell->location_result;
  }
  // An item list whose first item carries an ANSI name at offset 4.
  const std::size_t size = 4 + sizeof kShiftJisPath + 2;
  // Comes from the COM task allocator because an item list handed out by the shell is the
  // receiver's to free with CoTaskMemFree.
  auto* bytes = static_cast<char*>(CoTaskMemAlloc(size));
  std::memset(bytes, 0, size);
  // The item's length field: the name takes 19 bytes, so size is 25 and the length 23, leaving the
  // last two zero bytes as the list's terminator. The high byte stays zero from the memset.
  bytes[0] = static_cast<char>(size - 2);
  std::memcpy(bytes + 4, kShiftJisPath, sizeof kShiftJisPath);
  g_shell->pidl = bytes;
  *pidl = reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
  return S_OK;
}

HRESULT WINAPI fake_desktop(IShellFolder** folder) {
  ++g_shell->desktop_calls;
  if (FAILED(g_shell->desktop_result)) {
    *folder = nullptr;
    return g_shell->desktop_result;
  }
  // The caller gets a reference of its own and must release it; from the starting count of 1 it
  // stands at 2 until then.
  g_shell->folder->AddRef();
  *folder = g_shell->folder;
  return S_OK;
}

class GetDesktopFolderFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(spy_.registered());
    g_shell = &shell_;
    shell_.folder = &folder_;
  }
  void TearDown() override { g_shell = nullptr; }

  Text run() { return GetDesktopFolder({&fake_location, &fake_desktop}); }

  HRESULT folder_result_ = S_OK;
  // Answers with the offset that fake_location used, 4, so the name can be read only while that
  // item list is still allocated. The failure code is read at call time, so a test can change it
  // after the fixture is built.
  FakeShellFolder folder_{[this](LPCITEMIDLIST, STRRET* name) {
    if (FAILED(folder_result_)) return folder_result_;
    name->uType = STRRET_OFFSET;
    name->uOffset = 4;
    return S_OK;
  }};
  FakeShell shell_;
  TaskMemorySpy spy_;
};

TEST_F(GetDesktopFolderFailures, AnOffsetAnswerIsReadFromTheItemListBeforeItIsFreed) {
  EXPECT_EQ(run(), kShiftJisPathText);
  EXPECT_TRUE(spy_.was_freed(shell_.pidl));
  EXPECT_EQ(folder_.references, 1) << "the desktop folder was not released";
}

TEST_F(GetDesktopFolderFailures, EachShellStepsFailureIsRaisedWithItsCodeAndNothingLeaks) {
  struct Case {
    const char* step;
    HRESULT location, desktop, display_name;
  };
  const Case cases[] = {
      {"special folder location", E_INVALIDARG, S_OK, S_OK},
      {"desktop folder", S_OK, E_OUTOFMEMORY, S_OK},
      {"display name", S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    // Starts each round afresh: pidl goes back to null and desktop_calls to 0, so nothing from the
    // previous failure counts.
    shell_ = FakeShell{c.location, c.desktop, &folder_};
    folder_result_ = c.display_name;
    const HRESULT expected = FAILED(c.location) ? c.location : FAILED(c.desktop) ? c.desktop : c.display_name;
    try {
      run();
      ADD_FAILURE() << c.step << ": no error raised";
    } catch (const OsError& e) {
      EXPECT_EQ(e.code(), expected) << c.step;
    }
    // Without a location there is no item list to free, and the desktop folder must not be asked
    // for. In the other rounds the list exists and has to be freed on the error path too.
    if (FAILED(c.location)) {
      EXPECT_EQ(shell_.desktop_calls, 0) << c.step;
    } else {
      EXPECT_TRUE(spy_.was_freed(shell_.pidl)) << c.step << ": the item list leaked";
    }
    EXPECT_EQ(folder_.references, 1) << c.step << ": the desktop folder was not released";
  }
}

}  // namespace
