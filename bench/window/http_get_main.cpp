// The HTTP client alone, without the window: GETs a URL into a file the way
// the program's worker does (same client, same settings, same package file)
// and prints the time the GET took, for comparison with the window's
// download. Usage: qiro_window_bench_get URL FILE
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "http/http_client.h"
#include "http/transport.h"
#include "logic/text.h"
#include "win/win_file_system.h"

namespace {

std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);  // URLs are ASCII
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qiro_window_bench_get URL FILE\n");
    return 2;
  }
  try {
    const auto started = std::chrono::steady_clock::now();
    qiro::win::WinFileSystem files;
    auto file = files.create_package_file(qiro::Text(reinterpret_cast<const char16_t*>(argv[2])));
    qiro::http::HttpClient client(qiro::http::make_system_transport());
    client.set_read_timeout(std::chrono::milliseconds(20000));
    client.set_handle_redirects(true);
    client.get(narrow(argv[1]), *file);
    file->close();
    client.disconnect();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("{\"ok\":true,\"elapsed_ms\":%lld}\n", static_cast<long long>(elapsed));
    return 0;
  } catch (const std::exception& error) {
    std::printf("{\"ok\":false,\"error\":\"GET failed\"}\n");
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
