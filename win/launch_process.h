#pragma once
#include <windows.h>

#include <array>
#include <cstdint>

#include "logic/text.h"

// The one implementation behind Shell (vbfunc) and ex_Shell (excel_controle).
namespace qiro::win {

// Show command per window style 0..6, shared by both launchers: they must
// behave alike, so there is one table. Style 5 has no name but is accepted
// and means SW_SHOWDEFAULT (10), not 5.
inline constexpr std::array<WORD, 7> ShowCommands = {
    SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_SHOWDEFAULT, SW_SHOWMINNOACTIVE};

// Styles 0..6 ask for their show command; any other style leaves `Si` as
// the process received it.
void apply_window_style(std::int32_t WindowStyle, STARTUPINFOW& Si) noexcept;

// Starts the command line `PathName` with the current process's startup
// information adjusted by `WindowStyle`, waits up to 10 s for it to become
// idle, closes both handles and returns the process id; 0 when the process
// could not be created. Never throws.
std::int32_t launch_with_window_style(const Text& PathName, std::int32_t WindowStyle) noexcept;

}  // namespace qiro::win
