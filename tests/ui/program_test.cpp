// The built program itself: its resources, and that it opens its window and
// ends when the window is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ui/control_ids.h"
#include "ui/resources/resource_ids.h"
#include "win/unique_handle.h"

namespace qiro::ui {
namespace {

// The build passes the program's path as the build machine sees it; under
// Wine a Linux path is reached through drive Z:.
std::wstring program_path() {
  std::string path = QIRO_DOWNLOAD_EXE;
  // Only a path with a leading slash gets the drive, so /build/x.exe ends up as Z:\build\x.exe
  // after the loop, while C:/build/x.exe keeps its own drive.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& ch : wide) {
    if (ch == L'/') ch = L'\\';
  }
  return wide;
}

// Finds, loads and locks the resource, then copies its bytes, so the result does not depend on the
// module staying loaded. A resource that is missing or cannot be loaded gives an empty string, so
// callers check the size before they read.
std::string resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC resource = FindResourceW(module, name, type);
  if (resource == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), SizeofResource(module, resource));
}

TEST(Program, CarriesManifestVersionIconAndPicture) {
  // Opened as a data file, the program is mapped without running any of its code; only its
  // resources are of use here.
  const win::UniqueModule program(LoadLibraryExW(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(program.valid()) << "cannot open " << QIRO_DOWNLOAD_EXE;

  const std::string manifest = resource_bytes(program.get(), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // The needles are compared as raw text: a manifest with the same meaning but other quotes,
  // spacing or attribute order fails here.
  for (const char* needle :
       {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>",
        ">true/pm</dpiAware>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "requestedExecutionLevel level=\"asInvoker\""}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }

  // VS_FIXEDFILEINFO follows the VS_VERSION_INFO header, aligned to 4 bytes.
  const std::string version = resource_bytes(program.get(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
  // Searching for the signature saves working out the length of the header before it. The
  // signature is the structure's first field, so the position found is also where the copy below
  // starts.
  const std::size_t signature_at = version.find(std::string("\xBD\x04\xEF\xFE", 4));
  ASSERT_NE(signature_at, std::string::npos);
  VS_FIXEDFILEINFO info{};
  // Without this check a signature close to the end would make the copy read past the resource.
  ASSERT_LE(signature_at + sizeof info, version.size());
  std::memcpy(&info, version.data() + signature_at, sizeof info);
  // The high word is the major number and the low word the minor one: 0x00010000 is 1.0, and with
  // the zero below it the version reads 1.0.0.0.
  EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(info.dwFileVersionLS, 0u);
  EXPECT_EQ(info.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(info.dwProductVersionLS, 0u);

  EXPECT_NE(FindResourceW(program.get(), MAKEINTRESOURCEW(IDI_QIRO_PROGRAM), MAKEINTRESOURCEW(14)), nullptr);
  // btn_download's picture at the design's size, and drawn at four times it
  // for the display scales above 100 %.
  for (const auto& [id, size] : {std::pair{IDB_DOWNLOAD_PICTURE, 19}, std::pair{IDB_DOWNLOAD_PICTURE_LARGE, 76}}) {
    SCOPED_TRACE(id);
    const std::string picture = resource_bytes(program.get(), MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(id));
    ASSERT_GE(picture.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header{};
    // A bitmap resource has no file header, so its info header begins at the first byte.
    std::memcpy(&header, picture.data(), sizeof header);
    EXPECT_EQ(header.biWidth, size);
    // The height is negative when the rows are stored top-down; either order is accepted.
    EXPECT_EQ(std::abs(header.biHeight), size);
    EXPECT_EQ(header.biBitCount, 24);
  }
}

// The main window of process `process_id`, or null.
HWND main_window_of(DWORD process_id) {
  // The callback is a plain function pointer and cannot capture, so the wanted process and the
  // result travel through the LPARAM.
  struct Search {
    DWORD process_id;
    HWND found;
  } search{process_id, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        // Both must match: the process may own other top-level windows, and another running copy
        // has the same window class.
        if (owner == s->process_id && std::wstring(class_name) == kMainWindowClass) {
          s->found = window;
          // FALSE ends the enumeration and makes EnumWindows itself report failure, which is why
          // its result is not looked at.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Program, OpensItsWindowAndEndsWhenItIsClosed) {
  // The quotes keep a path with spaces together as the program's name. CreateProcessW may write
  // into this buffer, so it is a string of its own and not a constant.
  std::wstring command_line = L"\"" + program_path() + L"\"";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  win::UniqueHandle process(started.hProcess);
  win::UniqueHandle thread(started.hThread);

  // WaitForInputIdle returns at once under Wine: look for the window instead.
  HWND window = nullptr;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((window = main_window_of(started.dwProcessId)) == nullptr || !IsWindowVisible(window)) {
    // A program that has already ended will show no window, so the loop stops then instead of
    // using up the 30 seconds.
    if (std::chrono::steady_clock::now() > give_up || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) break;
    Sleep(50);
  }
  // The loop also ends by the break, so the window is tested again; the process is killed before
  // FAIL leaves the test.
  if (window == nullptr || !IsWindowVisible(window)) {
    TerminateProcess(process.get(), 1);
    FAIL() << "the program showed no window";
  }

  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  EXPECT_EQ(std::wstring(caption), std::wstring(kMainWindowCaption));
  RECT client{};
  GetClientRect(window, &client);
  // A client rectangle starts at 0, 0, so right and bottom are the width and the height.
  EXPECT_EQ(client.right, 814);
  EXPECT_EQ(client.bottom, 387);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_NE(GetDlgItem(window, kIdBtnDownload), nullptr);

  // Posted and not sent, so the test does not hang inside the other process's window procedure;
  // the wait below has its own limit.
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  const DWORD waited = WaitForSingleObject(process.get(), 30000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
  ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the program did not end after its window closed";
  // Starts as a failure, so a call that does not fill it in cannot pass for exit code 0.
  DWORD exit_code = 1;
  GetExitCodeProcess(process.get(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
}

}  // namespace
}  // namespace qiro::ui
