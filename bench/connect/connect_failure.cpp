// connect_failure [CONNECT_BOUND_MS]
// How long a GET takes to fail against a server whose SYNs go unanswered
// (a loopback listener with a full queue), with the download worker's client
// settings (read timeout 20 s, redirects on). CONNECT_BOUND_MS bounds each
// address attempt; 0 (the default) leaves the connect to the operating
// system, as the download worker does. Prints the seconds and the error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/http_client.h"
#include "tools/scripted_server/full_listener.h"

namespace {

class DiscardingSink : public qiro::http::BodySink {
 public:
  void restart() override {}
  void set_size(std::uint64_t) override {}
  void write(const char*, std::size_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const long bound_ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  qiro::testing::FullListener listener;
  qiro::http::HttpClient client(qiro::http::make_system_transport());
  client.set_read_timeout(std::chrono::milliseconds(20000));
  client.set_handle_redirects(true);
  client.set_connect_timeout(std::chrono::milliseconds(bound_ms));
  DiscardingSink sink;
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "the GET returned normally";
  try {
    client.get(listener.base_url() + "/taliku/prog/qiro_plakor.exe", sink);
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("connect bound %ld ms: failed after %.2f s: %s\n", bound_ms, took.count(), outcome.c_str());
  return 0;
}
