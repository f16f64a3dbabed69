// connect_failure [CONNECT_BOUND_MS [CANCEL_AFTER_MS]]
// How long a GET takes to fail against a server whose SYNs go unanswered
// (a loopback listener with a full queue), with the download worker's client
// settings (read timeout 20 s, redirects on). CONNECT_BOUND_MS bounds each
// address attempt; 0 (the default) leaves the connect to the operating
// system, as the download worker does. With CANCEL_AFTER_MS, another thread
// cancels the client that long after the start, as closing the window does,
// and the time from the cancel to the GET's end is printed too. Prints the
// seconds and the error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/http_client.h"
#include "tools/scripted_server/full_listener.h"

namespace {

class DiscardingSink : public qiro::http::BodySink {
 public:
  void restart() override {}
  void set_size(std::uint64_t) override {}
  void write(const char*, std::size_t) override {}
  void keep(std::uint64_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const long bound_ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  const long cancel_after_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
  qiro::testing::FullListener listener;
  qiro::http::HttpClient client(qiro::http::make_system_transport());
  client.set_read_timeout(std::chrono::milliseconds(20000));
  client.set_handle_redirects(true);
  client.set_connect_timeout(std::chrono::milliseconds(bound_ms));
  DiscardingSink sink;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point cancelled_at{};
  std::thread canceller;
  if (cancel_after_ms >= 0) {
    canceller = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(cancel_after_ms));
      cancelled_at = std::chrono::steady_clock::now();
      client.cancel();
    });
  }
  std::string outcome = "the GET returned normally";
  try {
    client.get(listener.base_url() + "/taliku/prog/qiro_plakor.exe", sink);
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  const auto end = std::chrono::steady_clock::now();
  if (canceller.joinable()) canceller.join();
  const std::chrono::duration<double> took = end - start;
  std::printf("connect bound %ld ms: failed after %.2f s: %s\n", bound_ms, took.count(), outcome.c_str());
  if (cancel_after_ms >= 0) {
    const std::chrono::duration<double, std::milli> after_cancel = end - cancelled_at;
    std::printf("  cancelled after %ld ms; the GET ended %.1f ms after the cancel\n", cancel_after_ms,
                after_cancel.count());
  }
  return 0;
}
