#pragma once
#include <cstdint>
#include <mutex>

#include "logic/download_status.h"
#include "logic/download_window.h"
#include "logic/progress_scale.h"
#include "logic/taskbar_progress.h"

namespace qiro {

// Decides, for each step of a download, what the status panel, ProgressBar1
// and the taskbar button show, together, and returns it as the changes the
// window carries out. Called from the worker's thread (the work events) and
// the UI thread (start, a failed hand-over, a new taskbar button); each call
// is atomic, and its changes reach the window after the call returned, so no
// lock is held while a hand-off waits on the UI thread.
class DownloadDisplay {
 public:
  DownloadDisplay() = default;
  DownloadDisplay(const DownloadDisplay&) = delete;
  DownloadDisplay& operator=(const DownloadDisplay&) = delete;

  // The status panel says `status`.
  DisplayChanges status(const DownloadStatus& status);
  // A body begins: its announced length (0 when none) in the panel, the bar
  // scaled to it.
  DisplayChanges work_begin(std::int64_t work_count_max);
  // `work_count` bytes of the body so far.
  DisplayChanges work(std::int64_t work_count);
  // The taskbar button was made anew: everything it shows, again.
  DisplayChanges taskbar_replay();

 private:
  std::mutex mutex_;
  TaskbarProgress taskbar_;
  ProgressScale scale_;
};

}  // namespace qiro
