#pragma once
#include <string>

// The Windows side of the failure trace: each line goes to the debugger's
// output (OutputDebugStringW), where a debug-output viewer shows it on
// Windows and WINEDEBUG=+debugstr shows it under Wine.
namespace qiro::win {

void write_debug_output(const std::string& utf8_line) noexcept;

// Sends every failure trace of the process to write_debug_output.
void trace_failures_to_debug_output() noexcept;

}  // namespace qiro::win
