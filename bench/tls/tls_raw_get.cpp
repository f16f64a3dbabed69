// tls_raw_get http|https HOST PORT PATH FILE
// GETs PATH over one connection, plain or through the Schannel layer, and
// writes the body to FILE: the same reads and writes either way, so the
// difference in time is what TLS costs. Prints the body size to stderr.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "win/schannel_tls.h"
#include "win/unique_handle.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tls_raw_get http|https HOST PORT PATH FILE\n");
    return 2;
  }
  try {
    using namespace std::chrono_literals;
    const std::string host = argv[2];
    qiro::http::CancelSignal cancel;
    auto connection = qiro::http::make_system_transport()->connect(
        host, static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10)), 5s, cancel);
    if (std::strcmp(argv[1], "https") == 0)
      connection = qiro::win::make_schannel_tls()->secure(std::move(connection), host, 20s, cancel);
    const std::string request =
        std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    connection->send_all(request.data(), request.size());
    const qiro::win::UniqueFile file(
        CreateFileA(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot create the file");
    // The client's receive size.
    std::vector<char> buffer(256 * 1024);
    std::string head;
    bool in_body = false;
    std::uint64_t body_bytes = 0;
    while (const std::size_t count = connection->receive(buffer.data(), buffer.size(), 20s)) {
      const char* data = buffer.data();
      std::size_t size = count;
      if (!in_body) {
        head.append(data, size);
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        in_body = true;
        const std::size_t body_in_piece = head.size() - (end + 4);
        data += size - body_in_piece;
        size = body_in_piece;
      }
      DWORD written = 0;
      if (size > 0 && !WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr))
        throw std::runtime_error("write failed");
      body_bytes += size;
    }
    std::fprintf(stderr, "body: %llu bytes\n", static_cast<unsigned long long>(body_bytes));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tls_raw_get: %s\n", e.what());
    return 1;
  }
}
