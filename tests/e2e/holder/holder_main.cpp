// What an on-access virus scanner or a sync client does to a file that a
// program has just written and closed: it opens the file, shared for reading
// only, the moment the writer's handle is gone, and keeps it open a while.
//
// Usage: qiro_e2e_holder PATH HOLD_MS [WAIT_S]
// Waits (up to WAIT_S seconds, 120 by default) until PATH has been seen held
// by its writer (a sharing violation) and can then be opened, holds it for
// HOLD_MS milliseconds and ends. Prints one JSON line per step on stdout.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

ULONGLONG now_ms() { return GetTickCount64(); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("{\"ok\": false, \"error\": \"usage: qiro_e2e_holder PATH HOLD_MS [WAIT_S]\"}\n");
    return 2;
  }
  const wchar_t* path = argv[1];
  const DWORD hold_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const ULONGLONG wait_ms = (argc > 3 ? std::wcstoull(argv[3], nullptr, 10) : 120) * 1000;
  const ULONGLONG started = now_ms();
  // A file nobody holds is not yet the writer's new one (it may be one left
  // from before): only an open after a sharing violation counts.
  bool seen_held = false;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (now_ms() - started < wait_ms) {
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (seen_held) break;
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      seen_held = true;
    }
    Sleep(1);
  }
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("{\"ok\": false, \"error\": \"the file was never free after its writer held it\"}\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("{\"ok\": true, \"held_after_ms\": %llu}\n", now_ms() - started);
  std::fflush(stdout);
  Sleep(hold_ms);
  CloseHandle(file);
  std::printf("{\"ok\": true, \"released_after_ms\": %llu}\n", now_ms() - started);
  std::fflush(stdout);
  return 0;
}
