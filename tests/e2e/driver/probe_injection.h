#pragma once

#include <windows.h>

#include <string>

namespace qiro::e2e {

// Loads qiro_e2e_probe.dll (next to the driver) into the process that owns
// main_window and returns the JSON object it writes; throws DriverError when
// that fails or takes longer than limit_ms.
std::string run_probe_in(HWND main_window, long long limit_ms);

}  // namespace qiro::e2e
