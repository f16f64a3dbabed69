#pragma once
// A download controller wired to the scripted test server, a fake window
// with its own UI thread, and this platform's real file system and SHA-256
// (host stand-ins on Linux, win/ under Wine).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http/transport.h"
#include "logic/download_controller.h"
#include "logic/install_layout.h"
#include "logic/package_url.h"
#include "logic/package_verifier.h"
#include "logic/status_texts.h"
#include "tests/logic/controller_work_events.h"
#include "tests/logic/fake_download_window.h"
#include "tests/logic/recording_verifier.h"
#include "tests/logic/recording_file_system.h"
#include "tests/support/host/fake_desktop_folder_source.h"
#include "tests/support/services.h"
#include "tools/scripted_server/scripted_server.h"

#ifdef _WIN32
#include "tests/support/windows/desktop_redirect.h"
#include "tests/support/windows/temp_folder.h"
#endif

namespace qiro::testing {

using Then = ScriptedReply::Then;
using Call = FakeDownloadWindow::Call;

// Polls `condition` for up to 20 s; false if it never came true.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline ScriptedReply ok_reply(const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

inline ScriptedReply redirect_reply(const std::string& location) {
  return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen};
}

// A package of a few kilobytes whose bytes are not all alike.
inline std::string test_package() {
  std::string bytes = "MZ qiro_plakor test package\n";
  for (int i = 0; bytes.size() < 6000; ++i) bytes.push_back(static_cast<char>((i * 7919) >> 3));
  return bytes;
}

// Counts the lookups of the desktop it passes on.
class CountingDesktopFolderSource final : public DesktopFolderSource {
 public:
  explicit CountingDesktopFolderSource(std::shared_ptr<DesktopFolderSource> inner) : inner_(std::move(inner)) {}
  Text desktop_folder() override {
    ++calls_;
    return inner_->desktop_folder();
  }
  int calls() const { return calls_.load(); }

 private:
  std::shared_ptr<DesktopFolderSource> inner_;
  std::atomic<int> calls_{0};
};

// The current user's desktop for the test: a path with spaces and Japanese
// letters. On the host a fake lookup answers it; under Wine the real lookup
// follows a desktop redirected into the prefix's temp folder.
struct TestDesktop {
#ifdef _WIN32
  test::TempFolder home{u"qiro A B 山田"};
  test::DesktopRedirect redirect{home / u"デスク トップ"};
  std::shared_ptr<DesktopFolderSource> real = std::make_shared<win::WinDesktopFolderSource>();
#else
  std::shared_ptr<DesktopFolderSource> real =
      std::make_shared<FakeDesktopFolderSource>(u"C:\\Users\\A B 山田\\デスク トップ");
#endif
  std::shared_ptr<CountingDesktopFolderSource> source = std::make_shared<CountingDesktopFolderSource>(real);
  const Text path = real->desktop_folder();
};

class DownloadControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dl_err_f.store(0);
    dl_ok_f.store(0);
    remove_drive_folders();
  }
  void TearDown() override {
    controller_.reset();
    window_.reset();
    server_.reset();
    remove_drive_folders();
  }

  // Serves `replies` and builds the window (with a fresh HTTP client, the
  // given destination selected) and its controller.
  void prepare(std::vector<ScriptedReply> replies, Destination selected,
               std::chrono::milliseconds read_timeout = kDownloadReadTimeout) {
    server_ = std::make_unique<ScriptedServer>(std::move(replies));
    auto client = std::make_shared<http::HttpClient>(http::make_system_transport());
    window_ = std::make_shared<FakeDownloadWindow>(client, selected);
    DownloadEnvironment environment{
        .desktop = desktop_source_ ? desktop_source_ : desktop_.source,
        .files = files_,
        .verifier = verifier_ = std::make_shared<RecordingVerifier>(
            inner_verifier_ ? inner_verifier_
                            : std::make_shared<DigestPackageVerifier>(files_, services_.sha256, digest_hex(package_))),
        .package_url = package_url_on(server_->host_port()),
        .read_timeout = read_timeout,
        .max_package_bytes = max_package_bytes_,
        .retry_schedule = retry_schedule_,
        .retry_jitter = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); },
        .resume_record_interval = resume_record_interval_,
        .hold_wait_bound = hold_wait_bound_,
        .checked_packages = checked_packages_,
    };
    controller_ = std::make_unique<DownloadController>(window_, std::move(environment));
    // The window binds IdHTTP1's work events to its handlers, which pass
    // them to the controller.
    client->set_work_listener(work_listener_.get());
  }

  // Presses the download button (on the UI thread) and waits for the
  // attempt's end.
  void download() {
    window_->run_on_ui([&] { controller_->start(window_->client()); });
    ASSERT_TRUE(eventually([&] { return attempt_ended(); })) << "the attempt never ended";
  }

  // The worker's last action is done: dl_ok_f set after a success, the
  // button enabled again after a failure. What the worker does after it
  // only lets go of what it held.
  bool attempt_ended() const { return dl_ok_f.load() == 1 || window_->download_enabled(); }

  // The worker has ended and let go of the window: only the test and the
  // controller hold it.
  bool worker_let_go_of_the_window() const { return window_.use_count() == 2; }

  Text package_path(Destination destination) {
    switch (destination) {
      case Destination::Desktop: return desktop_.path + u"\\qiro_plakor\\_download\\qiro_plakor.exe";
      case Destination::CDrive: return u"c:\\qiro_plakor\\_download\\qiro_plakor.exe";
      case Destination::DDrive: return u"d:\\qiro_plakor\\_download\\qiro_plakor.exe";
    }
    return {};
  }

  Text partial_path(Destination destination) { return partial_package_file(package_path(destination)); }
  // Neither a package nor its unchecked partial file stands at `destination`.
  void expect_no_package_at(Destination destination) {
    EXPECT_FALSE(services_.exists(package_path(destination))) << text_to_utf8(package_path(destination));
    EXPECT_FALSE(services_.exists(partial_path(destination))) << text_to_utf8(partial_path(destination));
  }

  // The file system calls of an attempt into a destination whose folders
  // are fresh, up to the package check (the GET and the check in between).
  std::vector<RecordingFileSystem::Call> fresh_attempt_calls(Destination destination) {
    const Text package = package_path(destination);
    const Text download = package.substr(0, package.rfind(u'\\'));
    const Text product = download.substr(0, download.rfind(u'\\'));
    std::vector<RecordingFileSystem::Call> calls;
    if (destination == Destination::Desktop) calls.push_back({"create_folder_tree", desktop_.path});
    for (const Text& folder : {product, download}) {
      calls.push_back({"create_folder", folder});
      calls.push_back({"access_facts", folder});
    }
    // No record of a kept partial file (access_facts finds none), and the
    // old package is gone already.
    calls.push_back({"access_facts", resume_record_file(partial_package_file(package))});
    calls.push_back({"delete_if_present", package});
    calls.push_back({"delete_file", partial_package_file(package), false});
    calls.push_back({"delete_if_present", partial_package_file(package)});
    calls.push_back({"create_package_file", partial_package_file(package)});
    return calls;
  }

  std::string digest_hex(const std::string& bytes) {
    const auto hash = services_.sha256->create();
    hash->update(bytes.data(), bytes.size());
    return qiro::sha256_hex(hash->finish());
  }

  // Done: the checked package in place, the client released, dl_ok_f set last.
  void expect_done(const Text& package) {
    EXPECT_EQ(dl_ok_f.load(), 1);
    EXPECT_EQ(dl_err_f.load(), 0);
    EXPECT_EQ(services_.read_file(package), package_) << text_to_utf8(package);
    EXPECT_FALSE(services_.exists(partial_package_file(package))) << "the checked file was moved, not copied";
    const auto events = window_->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().call, Call::SetDownloadEnabled);
    EXPECT_EQ(events.front().value, 0);
    EXPECT_FALSE(window_->download_enabled());
    const auto button_changes = window_->events_of(Call::SetDownloadEnabled);
    EXPECT_EQ(button_changes.back().value, 0) << "the button stays disabled";
    EXPECT_EQ(events.back().call, Call::ReleaseHttpClient) << "the release is the last hand-off";
    EXPECT_EQ(events.back().dl_ok_f_seen, 0) << "dl_ok_f is stored after the release";
    EXPECT_EQ(window_->client(), nullptr);
    EXPECT_EQ(window_->client_was_sole_owner_at_release(), true) << "the worker let go of the client first";
    expect_all_on_ui_thread();
  }

  // Failed: error text, button enabled as the last change, client kept.
  void expect_failed() {
    EXPECT_EQ(dl_ok_f.load(), 0);
    EXPECT_EQ(dl_err_f.load(), 1);
    const auto statuses = window_->statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), kStatusFailed);
    const auto events = window_->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().call, Call::SetDownloadEnabled);
    EXPECT_EQ(events.back().value, 1);
    EXPECT_TRUE(window_->download_enabled());
    EXPECT_NE(window_->client(), nullptr) << "a failed attempt keeps the client for the next";
    expect_all_on_ui_thread();
  }

  void expect_all_on_ui_thread() {
    for (const auto& event : window_->events()) EXPECT_TRUE(event.on_ui_thread) << static_cast<int>(event.call);
  }

  // Where a drive destination writes lives outside the test's own folders
  // under Wine (the prefix's c:, the mapped d:): leave nothing behind.
  void remove_drive_folders() {
#ifdef _WIN32
    test::remove_tree(u"c:\\qiro_plakor");
    test::remove_tree(u"d:\\qiro_plakor");
#endif
  }

  const std::string package_ = test_package();
  TestServices services_ = make_test_services();
  std::shared_ptr<RecordingFileSystem> files_ = std::make_shared<RecordingFileSystem>(services_.files);
  std::shared_ptr<RecordingVerifier> verifier_;
  std::shared_ptr<PackageVerifier> inner_verifier_;  // replaces the digest check when set
  TestDesktop desktop_;
  std::shared_ptr<DesktopFolderSource> desktop_source_;  // replaces desktop_ when set
  std::uint64_t max_package_bytes_ = build_settings::kMaxPackageBytes;
  // The retries of a real attempt, in milliseconds.
  RetrySchedule retry_schedule_{
      .delays = {std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(4)}};
  std::chrono::milliseconds resume_record_interval_{1000};
  std::chrono::milliseconds hold_wait_bound_ = kHoldWaitBound;
  std::shared_ptr<CheckedPackageRecord> checked_packages_ = std::make_shared<CheckedPackageRecord>();
  std::unique_ptr<ScriptedServer> server_;
  std::shared_ptr<FakeDownloadWindow> window_;
  std::unique_ptr<DownloadController> controller_;
  std::shared_ptr<http::WorkListener> work_listener_ = std::make_shared<ControllerWorkEvents>(controller_);
};

}  // namespace qiro::testing
