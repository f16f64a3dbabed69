#pragma once
#include <windows.h>

#include <array>
#include <cstdint>

#include "logic/text.h"

// The one implementation behind Shell and ex_Shell.
namespace qiro::win {

using ShowCommandTable = std::array<WORD, 7>;

// Step 2 of the launch: styles 0..6 ask for the table's show command, any
// other style leaves the startup information as the process received it.
void apply_window_style(std::int32_t window_style, const ShowCommandTable& show_commands,
                        STARTUPINFOW& startup_info) noexcept;

// Starts `command_line` with the current process's startup information
// adjusted by `window_style`, waits up to 10 s for it to become idle, closes
// both handles and returns the process id; 0 when the process could not be
// created. Never throws.
std::int32_t launch_with_window_style(const Text& command_line, std::int32_t window_style,
                                      const ShowCommandTable& show_commands) noexcept;

}  // namespace qiro::win
