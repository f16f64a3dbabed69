// Downloads and verifies one package of SIZE bytes (default 256 MiB) into
// c:\qiro_plakor\_download through the download controller, with every
// control change handed to a separate UI thread, and prints the time taken.
// With --resume-at PERCENT a first attempt breaks off (a reset) after that
// share of the body and leaves the partial file; the click timed is the next
// one, which continues it by Range. Both print the time to the body's end
// (the transfer alone) and to the end of the check.
// Exit status 0 only when the package ended verified (dl_ok_f = 1).
//   qiro_download_bench [SIZE] [--resume-at PERCENT]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http/transport.h"
#include "logic/download_controller.h"
#include "logic/package_url.h"
#include "logic/package_verifier.h"
#include "tests/logic/controller_work_events.h"
#include "tests/logic/fake_download_window.h"
#include "tests/support/host/fake_desktop_folder_source.h"
#include "tests/support/services.h"
#include "tools/scripted_server/scripted_server.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using qiro::testing::ScriptedReply;
using Clock = std::chrono::steady_clock;

constexpr char kETag[] = "\"bench-1\"";
// The server's filler repeats every 61 bytes: a body that starts at an
// offset begins with the pattern's rest up to the next period.
constexpr std::uint64_t kPatternPeriod = 61;

// Notes when the last body ended: the transfer's end, before the check.
class BodyEndClock final : public qiro::http::WorkListener {
 public:
  explicit BodyEndClock(qiro::http::WorkListener& inner) : inner_(inner) {}
  void on_work_begin(qiro::http::WorkMode mode, std::int64_t max) override { inner_.on_work_begin(mode, max); }
  void on_work(qiro::http::WorkMode mode, std::int64_t count) override { inner_.on_work(mode, count); }
  void on_work_end(qiro::http::WorkMode mode) override {
    ended_.store(Clock::now().time_since_epoch().count());
    inner_.on_work_end(mode);
  }
  Clock::time_point ended() const { return Clock::time_point(Clock::duration(ended_.load())); }

 private:
  qiro::http::WorkListener& inner_;
  std::atomic<Clock::rep> ended_{0};
};

// The bytes from `from` to the end of a SIZE-byte filler body, as a 206.
ScriptedReply continued_reply(std::uint64_t from, std::uint64_t size) {
  const std::uint64_t lead = (kPatternPeriod - from % kPatternPeriod) % kPatternPeriod;
  return {"HTTP/1.1 206 Partial Content\r\nETag: " + std::string(kETag) + "\r\nContent-Range: bytes " +
              std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
              "\r\nContent-Length: " + std::to_string(size - from) + "\r\n\r\n" +
              qiro::testing::filler(from, static_cast<std::size_t>(lead)),
          ScriptedReply::Then::Close,
          {},
          size - from - lead};
}

// On a real machine whatever an interruption left has long reached the disk
// by the next click; here that click comes at once, and the kept bytes still
// being written out would slow the continued ones. So every timed click
// starts with the file system's caches written out.
void flush_kept_bytes() {
#ifdef _WIN32
  HANDLE file = CreateFileW(L"c:\\qiro_plakor\\_download\\qiro_plakor.exe.partial", GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // a fresh run: nothing kept
  FlushFileBuffers(file);
  CloseHandle(file);
#else
  ::sync();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qiro;
  std::uint64_t size = std::uint64_t{256} << 20;
  int resume_at_percent = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--resume-at") == 0 && i + 1 < argc) {
      resume_at_percent = std::atoi(argv[++i]);
    } else {
      size = std::strtoull(argv[i], nullptr, 10);
    }
  }
  auto services = testing::make_test_services();

  // The package is the server's filler pattern; its digest is the expected one.
  const auto hash = services.sha256->create();
  constexpr std::size_t kChunk = 1 << 20;
  for (std::uint64_t offset = 0; offset < size; offset += kChunk) {
    const std::string piece =
        testing::filler(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - offset)));
    hash->update(piece.data(), piece.size());
  }
  const std::string digest = sha256_hex(hash->finish());

  const std::string whole_head =
      "HTTP/1.1 200 OK\r\nETag: " + std::string(kETag) + "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  // Broken off at a whole number of pattern periods, so that the kept bytes
  // end where the continued body's lead begins.
  const std::uint64_t broken_at =
      size / 100 * static_cast<std::uint64_t>(resume_at_percent) / kPatternPeriod * kPatternPeriod;
  std::vector<ScriptedReply> replies;
  if (resume_at_percent > 0) {
    replies.push_back({whole_head, ScriptedReply::Then::Reset, std::chrono::milliseconds(300), broken_at});
    replies.push_back(continued_reply(broken_at, size));
  } else {
    replies.push_back({whole_head, ScriptedReply::Then::Close, {}, size});
  }
  testing::ScriptedServer server(std::move(replies));
  auto client = std::make_shared<http::HttpClient>(http::make_system_transport());
  auto window = std::make_shared<testing::FakeDownloadWindow>(client, Destination::CDrive);
  auto controller = std::make_unique<DownloadController>(
      window, DownloadEnvironment{
                  .desktop = std::make_shared<testing::FakeDesktopFolderSource>(),
                  .files = services.files,
                  .verifier = std::make_shared<DigestPackageVerifier>(services.files, services.sha256, digest),
                  .package_url = package_url_on(server.host_port()),
                  // The break-off ends the first attempt: the second click is the one timed.
                  .retry_schedule = RetrySchedule{.delays = {}},
              });
  testing::ControllerWorkEvents events(controller);
  BodyEndClock body_end(events);
  client->set_work_listener(&body_end);

  const auto click_and_wait = [&] {
    window->run_on_ui([&] { controller->start(window->client()); });
    // The attempt's last action: dl_ok_f after a success, the button enabled
    // again after a failure.
    while (dl_ok_f.load() == 0 && !window->download_enabled())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  if (resume_at_percent > 0) {
    click_and_wait();
    if (dl_ok_f.load() == 1) {
      std::printf("FAILED: the first attempt was not broken off\n");
      return 1;
    }
  }
  flush_kept_bytes();
  const auto started = Clock::now();
  click_and_wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double transfer_seconds = std::chrono::duration<double>(body_end.ended() - started).count();

  const bool verified = dl_ok_f.load() == 1;
  std::printf(
      "%s: %llu bytes (%s): body ended after %.3f s, verified and done after %.3f s (%.1f MiB/s), %zu hand-offs\n",
      verified ? "done" : "FAILED", static_cast<unsigned long long>(size),
      resume_at_percent > 0 ? ("continued from " + std::to_string(broken_at)).c_str() : "fresh", transfer_seconds,
      seconds, static_cast<double>(size) / (1 << 20) / seconds, window->events().size());
  controller.reset();  // the worker's thread joined
  services.files->delete_file(u"c:\\qiro_plakor\\_download\\qiro_plakor.exe");
  return verified ? 0 : 1;
}
