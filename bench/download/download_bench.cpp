// Downloads and verifies one package of SIZE bytes (default 256 MiB) into
// c:\qiro_plakor\_download through the download controller, with every
// control change handed to a separate UI thread, and prints the time taken.
// Exit status 0 only when the package ended verified (dl_ok_f = 1).
//   qiro_download_bench [SIZE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

int main(int argc, char** argv) {
  using namespace qiro;
  const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (std::uint64_t{256} << 20);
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

  testing::ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n",
                                   testing::ScriptedReply::Then::Close,
                                   {},
                                   size}});
  auto client = std::make_shared<http::HttpClient>(http::make_system_transport());
  auto window = std::make_shared<testing::FakeDownloadWindow>(client, Destination::CDrive);
  auto controller = std::make_unique<DownloadController>(
      window,
      DownloadEnvironment{.desktop = std::make_shared<testing::FakeDesktopFolderSource>(),
                          .files = services.files,
                          .verifier = std::make_shared<DigestPackageVerifier>(services.files, services.sha256, digest),
                          .package_url = package_url_on(server.host_port())});
  testing::ControllerWorkEvents events(controller);
  client->set_work_listener(&events);

  const auto started = std::chrono::steady_clock::now();
  window->run_on_ui([&] { controller->start(window->client()); });
  // The attempt's last action: dl_ok_f after a success, the button enabled
  // again after a failure.
  while (dl_ok_f.load() == 0 && !window->download_enabled())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const bool verified = dl_ok_f.load() == 1;
  std::printf("%s: %llu bytes downloaded and verified in %.3f s (%.1f MiB/s), %zu hand-offs\n",
              verified ? "done" : "FAILED", static_cast<unsigned long long>(size), seconds,
              static_cast<double>(size) / (1 << 20) / seconds, window->events().size());
  controller.reset();  // the worker's thread joined
  services.files->delete_file(u"c:\\qiro_plakor\\_download\\qiro_plakor.exe");
  return verified ? 0 : 1;
}
