// winsock_recv_baseline HOST PORT PATH FILE [RCVTIMEO_MS]
// The least a Windows program can do to download a file: one GET with
// "Connection: close", then plain recv + WriteFile until the server closes.
// The yardstick for the client under Wine; it parses nothing but the end of
// the header.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: winsock_recv_baseline HOST PORT PATH FILE [RCVTIMEO_MS]\n");
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(argv[1], argv[2], &hints, &found) != 0) return 1;
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s == INVALID_SOCKET || connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) return 1;
  freeaddrinfo(found);
  if (argc == 6) {
    // Optional: the same receive timeout the client sets, to measure its cost.
    DWORD ms = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10));
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  }
  std::string request =
      std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[1] + ":" + argv[2] + "\r\nConnection: close\r\n\r\n";
  send(s, request.data(), static_cast<int>(request.size()), 0);
  HANDLE file = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  // As large as the client's receive buffer (http/http_client.h), so that the
  // ratio shows the client's own cost, not a buffer size.
  std::vector<char> buffer(1024 * 1024);
  bool in_header = true;
  std::string header;
  for (;;) {
    int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n <= 0) break;
    const char* data = buffer.data();
    if (in_header) {
      header.append(data, static_cast<std::size_t>(n));
      auto end = header.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      in_header = false;
      DWORD written = 0;
      WriteFile(file, header.data() + end + 4, static_cast<DWORD>(header.size() - end - 4), &written, nullptr);
      continue;
    }
    DWORD written = 0;
    WriteFile(file, data, static_cast<DWORD>(n), &written, nullptr);
  }
  CloseHandle(file);
  closesocket(s);
  WSACleanup();
  return 0;
}
