// Drives the program's main window from another process of the same Wine
// prefix, for the end-to-end tests. Usage: qiro_e2e_driver COMMAND [ARGS...];
// every run prints one JSON object on stdout and exits 0 on success, 1 when
// the command failed, 2 on a usage error.
#include <windows.h>

#include <exception>
#include <map>
#include <string>

#include "accessibility_commands.h"
#include "commands.h"
#include "json_text.h"
#include "target_window.h"

namespace {

using Command = std::string (*)(const qiro::e2e::Args&);

const std::map<std::wstring, Command>& commands() {
  static const std::map<std::wstring, Command> table{
      {L"wait-window", qiro::e2e::cmd_wait_window},
      {L"dump", qiro::e2e::cmd_dump},
      {L"text", qiro::e2e::cmd_text},
      {L"click", qiro::e2e::cmd_click},
      {L"select", qiro::e2e::cmd_select},
      {L"dblclick", qiro::e2e::cmd_dblclick},
      {L"tab-order", qiro::e2e::cmd_tab_order},
      {L"wait-text", qiro::e2e::cmd_wait_text},
      {L"trace", qiro::e2e::cmd_trace},
      {L"wait-exit", qiro::e2e::cmd_wait_exit},
      {L"close", qiro::e2e::cmd_close},
      {L"responsive", qiro::e2e::cmd_responsive},
      {L"processes", qiro::e2e::cmd_processes},
      {L"kill-tree", qiro::e2e::cmd_kill_tree},
      {L"screenshot", qiro::e2e::cmd_screenshot},
      {L"code-pages", qiro::e2e::cmd_code_pages},
      {L"probe", qiro::e2e::cmd_probe},
      {L"registry", qiro::e2e::cmd_registry},
      {L"accessible", qiro::e2e::cmd_accessible},
      {L"tooltip", qiro::e2e::cmd_tooltip},
  };
  return table;
}

// Raw bytes to the standard output: the text is ASCII, so no code page applies.
void print_line(const std::string& text) {
  const std::string line = text + "\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string error_json(const std::string& message) {
  return qiro::e2e::JsonObject()
      .add("ok", qiro::e2e::json_bool(false))
      .add("error", qiro::e2e::json_string_utf8(message))
      .str();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The program is per-monitor DPI aware; so is the driver, so that at any
  // display scale it reads the program's rectangles and the screen in the
  // same device pixels (an unaware process is shown them scaled to 96 DPI).
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc < 2 || commands().count(argv[1]) == 0) {
    print_line(error_json("usage: qiro_e2e_driver COMMAND [ARGS...]"));
    return 2;
  }
  const qiro::e2e::Args args(argv + 2, argv + argc);
  try {
    print_line(commands().at(argv[1])(args));
    return 0;
  } catch (const std::exception& error) {
    print_line(error_json(error.what()));
    return 1;
  }
}
