#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <functional>

#include "logic/display_change.h"
#include "win/unique_handle.h"

namespace qiro::ui {

// Makes the taskbar list the button talks to. Empty: the shell's own
// (CLSID_TaskbarList); tests wrap that one to see the calls. May return
// null: the window then simply has no taskbar progress.
using TaskbarListFactory = std::function<win::ComPtr<ITaskbarList3>()>;

// The shell's CLSID_TaskbarList, HrInit done; null (and a trace) on failure.
win::ComPtr<ITaskbarList3> create_shell_taskbar_list();

// The registered message the shell sends a top-level window once its taskbar
// button exists, and again after Explorer restarted. 0 if it cannot be had.
UINT taskbar_button_created_message();

// The main window's taskbar button through ITaskbarList3: it carries out the
// taskbar changes the download display decided. UI thread only,
// after the window exists. The list is made at the first call; every failure
// is harmless and leaves a trace (OutputDebugStringW), as the taskbar must
// never disturb the download. On real Windows calls fail until the shell has
// made the button; button_created() then starts over with a fresh list.
class WinTaskbarButton final {
 public:
  WinTaskbarButton(HWND window, TaskbarListFactory factory);

  void set_progress_state(TaskbarProgressState state) noexcept;
  void set_progress_value(std::uint64_t completed, std::uint64_t total) noexcept;
  void button_created() noexcept;

 private:
  ITaskbarList3* list() noexcept;

  HWND window_;
  TaskbarListFactory factory_;
  win::ComPtr<ITaskbarList3> list_;
  bool list_failed_ = false;  // not asked again until the shell announces the button
};

}  // namespace qiro::ui
