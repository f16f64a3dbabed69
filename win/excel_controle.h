#pragma once
#include <cstdint>

#include "logic/text.h"
#include "win/launch_process.h"

namespace qiro::win {

// Same behaviour as Shell (win/vbfunc.h), through the same launcher and
// the same ShowCommands table; used by the hidden re-run.
std::int32_t ex_Shell(const Text& PathName, std::int32_t WindowStyle) noexcept;

}  // namespace qiro::win
