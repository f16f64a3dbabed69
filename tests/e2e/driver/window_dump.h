#pragma once

#include <windows.h>

#include <string>

namespace qiro::e2e {

// What another process can read of the main window and each of its child
// controls, as one JSON object. Fonts and the system menu belong to the
// program's process: the probe reads those (see probe_injection.h).
std::string dump_window_json(HWND main_window);

// The child identifier of the control that has the keyboard focus in the
// program's UI thread: 0 for the main window itself, -1 when nothing has it.
int focused_control_id(HWND main_window);

}  // namespace qiro::e2e
