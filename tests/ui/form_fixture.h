#pragma once
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "logic/download_flags.h"
#include "logic/package_verifier.h"
#include "tests/support/windows/temp_folder.h"
#include "ui/frm_donwload_form.h"
#include "win/executable_path.h"
#include "win/script_code_page.h"
#include "win/short_path.h"
#include "win/win_file_system.h"
#include "win/win_sha256.h"

namespace qiro::ui::test {

// Records what the window's logic asks to start instead of starting it.
class RecordingLauncher final : public ProcessLauncher {
 public:
  std::int32_t launch(const Text& command_line, std::int32_t window_style) noexcept override {
    const std::lock_guard lock(mutex_);
    launches_.push_back({command_line, window_style});
    return 4242;  // "started"
  }
  struct Launch {
    Text command_line;
    std::int32_t window_style;
  };
  std::vector<Launch> launches() const {
    const std::lock_guard lock(mutex_);
    return launches_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
};

class FixedDesktop final : public DesktopFolderSource {
 public:
  explicit FixedDesktop(Text path) : path_(std::move(path)) {}
  Text desktop_folder() override { return path_; }

 private:
  Text path_;
};

// A network where nobody listens: every connection is refused.
class RefusingTransport final : public http::Transport {
 public:
  std::unique_ptr<http::Connection> connect(const std::string& host, std::uint16_t, std::chrono::milliseconds,
                                            http::CancelSignal&) override {
    throw http::HttpError(http::HttpError::Kind::Connect, "connection refused by " + host);
  }
};

struct FormFixtureParts {
  std::shared_ptr<RecordingLauncher> shell = std::make_shared<RecordingLauncher>();
  std::shared_ptr<RecordingLauncher> ex_shell = std::make_shared<RecordingLauncher>();
};

// The package the window's verifier accepts: "abc", a standard SHA-256 vector.
inline constexpr char kTestPackage[] = "abc";

// Services for a window under test: real files, a fixed desktop, recording
// launchers and, unless a server is given, a network that refuses.
inline FormServices make_test_services(const Text& desktop, const FormFixtureParts& parts,
                                       const std::string& server_base_url = {}) {
  auto files = std::make_shared<win::WinFileSystem>();
  auto desktop_source = std::make_shared<FixedDesktop>(desktop);
  FormServices services;
  services.download.desktop = desktop_source;
  services.download.files = files;
  services.download.verifier =
      std::make_shared<DigestPackageVerifier>(files, std::make_shared<win::WinSha256Factory>(),
                                              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  services.download.package_url =
      (server_base_url.empty() ? std::string("http://127.0.0.1:9") : server_base_url) + "/taliku/prog/qiro_plakor.exe";
  services.update.desktop = desktop_source;
  services.update.files = files;
  services.update.shell = parts.shell;
  services.update.ex_shell = parts.ex_shell;
  services.update.executable = std::make_shared<win::WinExecutablePathSource>();
  services.update.script_code_page = std::make_shared<win::WinScriptCodePage>(win::oem_code_page());
  services.update.short_paths = std::make_shared<win::WinShortPathSource>();
  services.update.verifier = services.download.verifier;
  services.network.transport = server_base_url.empty()
                                   ? std::shared_ptr<http::Transport>(std::make_shared<RefusingTransport>())
                                   : http::make_system_transport();
  return services;
}

// What every window test needs before its window: the common controls
// registered and the download flags cleared.
inline void prepare_for_a_window() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  dl_ok_f.store(0);
  dl_err_f.store(0);
}

// A window of its own for each test, on the test's thread, with test
// services and the download flags cleared before and after.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_for_a_window();
    form = std::make_unique<Tfrm_download>(GetModuleHandleW(nullptr), make_test_services(desktop.path(), parts));
  }
  void TearDown() override {
    form.reset();
    dl_ok_f.store(0);
    dl_err_f.store(0);
  }
  HWND control(int id) const { return form->control(id); }

  qiro::test::TempFolder desktop{u"ui desktop デスク"};
  FormFixtureParts parts;
  std::unique_ptr<Tfrm_download> form;
};

// Handles the test thread's window messages until `done` says so; false
// when it did not within `limit` (a guard against hanging, not a timing
// check). A quit request is taken off the queue and noted in `quit_seen`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                       bool* quit_seen = nullptr) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (quit_seen != nullptr) *quit_seen = true;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

inline std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The description of a 32-bit bitmap whose rows run top-down, for making
// one or reading the pixels of one.
inline BITMAPINFO top_down_32bit(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The client area's pixels, top row first, 0x00RRGGBB.
inline std::vector<std::uint32_t> capture_client_area(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  BITMAPINFO info = top_down_32bit(width, height);
  HDC window_dc = GetDC(window);
  if (window_dc == nullptr) throw std::runtime_error("GetDC failed");
  HDC memory = CreateCompatibleDC(window_dc);
  void* bits = nullptr;
  win::UniqueBitmap bitmap(CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  std::vector<std::uint32_t> pixels;
  if (memory != nullptr && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap.get());
    if (BitBlt(memory, 0, 0, width, height, window_dc, 0, 0, SRCCOPY)) {
      GdiFlush();
      const auto* first = static_cast<const std::uint32_t*>(bits);
      pixels.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
    }
    SelectObject(memory, old);
  }
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(window, window_dc);
  if (pixels.empty()) throw std::runtime_error("capturing the client area failed");
  return pixels;
}

// A control's rectangle in its parent's client coordinates.
inline RECT rect_in_parent(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace qiro::ui::test
