#pragma once
#include <cstdint>

#include "logic/text.h"
#include "winsvc/launch_process.h"

namespace qiro::win {

namespace excel_controle {
// This module's own copy of the show-command table; same values as Shell's.
inline constexpr ShowCommandTable ShowCommands = {
    SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED,
    SW_SHOWNOACTIVATE, SW_SHOWDEFAULT, SW_SHOWMINNOACTIVE};
}  // namespace excel_controle

// Same behaviour as Shell (winsvc/vbfunc.h); used by the hidden re-run.
std::int32_t ex_Shell(const Text& PathName, std::int32_t WindowStyle) noexcept;

}  // namespace qiro::win
