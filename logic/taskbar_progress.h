#pragma once
#include <cstdint>

#include "logic/download_status.h"

namespace qiro {

// What the taskbar button's progress display shows.
enum class TaskbarProgressState {
  None,    // no progress display: idle, or the download is done
  Normal,  // the download's fraction
  Error,   // the fraction in the error colour: the download failed
};

// The main window's taskbar button as the progress mirror drives it
// (ITaskbarList3 on Windows). Calls may fail silently: the taskbar is a
// courtesy, never a reason for the download to fail.
class TaskbarButton {
 public:
  virtual ~TaskbarButton() = default;
  virtual void set_progress_state(TaskbarProgressState state) = 0;
  // `completed` of `total`; `total` is never 0.
  virtual void set_progress_value(std::uint64_t completed, std::uint64_t total) = 0;
};

// Mirrors ProgressBar1 and the status panel onto the taskbar button, as
// browsers and file copies show a transfer there: the bar's own fraction
// (so the scaled one for files of 2 GiB and more) in the normal state while
// the bar is in use, the error state when the download failed, no progress
// when it is done or the window is idle. The download display feeds it the
// same changes it gives the bar and the panel, so the taskbar never shows
// what the window does not.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(TaskbarButton& button) : button_(button) {}

  void progress_max_set(std::int32_t maximum);  // ProgressBar1's range is now 0..maximum
  void progress_position_set(std::int32_t position);
  void status_set(const DownloadStatus& status);  // Panel_download_size's status
  // The taskbar button was made anew (or at last exists): show it all again.
  void replay();

  TaskbarProgressState state() const noexcept { return state_; }

 private:
  void show(TaskbarProgressState state);
  void show_value();

  TaskbarButton& button_;
  TaskbarProgressState state_ = TaskbarProgressState::None;
  // ProgressBar1 as the window creates it: range 0 to 100, position 0.
  std::int32_t maximum_ = 100;
  std::int32_t position_ = 0;
};

}  // namespace qiro
