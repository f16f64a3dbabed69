#pragma once
#include <optional>
#include <string>

#include "logic/os_services.h"

namespace qiro {

// Why the hidden re-run must not start C:\qiro_plakor\_download\update.bat,
// or nullopt when it may: the script and both folders above it must exist
// and be such that nobody but the user, SYSTEM and the administrators can
// have put the script there or changed it. The text names the item. Throws
// when an item's facts cannot be read.
std::optional<std::string> rerun_script_refusal(FileSystem& files);

}  // namespace qiro
