#pragma once
#include <cstdint>

#include "logic/display_change.h"
#include "logic/download_status.h"

namespace qiro {

// Mirrors ProgressBar1 and the status panel onto the taskbar button, as
// browsers and file copies show a transfer there: the bar's own fraction
// (so the scaled one for files of 2 GiB and more) in the normal state while
// the bar is in use, the error state when the download failed, no progress
// when it is done or the window is idle. The download display feeds it the
// same changes it gives the bar and the panel, so the taskbar never shows
// what the window does not. Each call appends what the button must now be
// told (TaskbarState, TaskbarValue) to `changes`: a state only when it
// differs from the one the button shows.
class TaskbarProgress {
 public:
  // ProgressBar1's range is now 0..maximum.
  void progress_max_set(std::int32_t maximum, DisplayChanges& changes);
  void progress_position_set(std::int32_t position, DisplayChanges& changes);
  // Panel_download_size's status.
  void status_set(const DownloadStatus& status, DisplayChanges& changes);
  // The taskbar button was made anew (or at last exists): all of it again.
  void replay(DisplayChanges& changes) const;

  TaskbarProgressState state() const noexcept { return state_; }

 private:
  void show(TaskbarProgressState state, DisplayChanges& changes);
  void show_value(DisplayChanges& changes) const;

  TaskbarProgressState state_ = TaskbarProgressState::None;
  // ProgressBar1 as the window creates it: range 0 to 100, position 0.
  std::int32_t maximum_ = 100;
  std::int32_t position_ = 0;
};

}  // namespace qiro
