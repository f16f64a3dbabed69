#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

#include "logic/os_error.h"
#include "logic/text.h"

// Which failures of a file step another program's brief hold explains.
namespace qiro::win {

// A sharing or lock violation, or the access denied of a file whose deletion
// is still pending (another program's handle keeps a deleted file in place
// until it closes). A plain access denied is none.
FileHold file_hold_of(DWORD code, std::initializer_list<const Text*> paths) noexcept;

// The step's error, carrying the system's code, message and what holds it.
[[noreturn]] void throw_file_error(std::string context, DWORD code, std::initializer_list<const Text*> paths);

}  // namespace qiro::win
