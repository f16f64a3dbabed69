#pragma once
#include <cstdint>

#include "logic/text.h"
#include "win/launch_process.h"

namespace qiro::win {

// Window style codes for Shell.
inline constexpr std::int32_t vbHide = 0;
inline constexpr std::int32_t vbNormalFocus = 1;
inline constexpr std::int32_t vbMinimizedFocus = 2;
inline constexpr std::int32_t vbMaximizedFocus = 3;
inline constexpr std::int32_t vbNormalNoFocus = 4;
inline constexpr std::int32_t vbMinimizedNoFocus = 6;

// The show command of each style is ShowCommands (win/launch_process.h).

// Starts the command line `PathName` (a program or a script, quoted when its
// path has spaces, optionally with arguments) and returns the new process's
// id, or 0 when it could not be created. Blocks for up to 10 s while the new
// process gets ready. Never throws, shows nothing.
std::int32_t Shell(const Text& PathName, std::int32_t WindowStyle) noexcept;

}  // namespace qiro::win
