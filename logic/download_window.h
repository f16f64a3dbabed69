#pragma once
#include <cstdint>
#include <vector>

#include "logic/destination.h"
#include "logic/taskbar_progress.h"
#include "logic/text.h"

namespace qiro {

// One change of what the window shows of a download (the status panel,
// ProgressBar1, the taskbar button), as the download display decided it.
// The window only carries it out.
struct DisplayChange {
  enum class Kind {
    Status,            // Panel_download_size's caption := text
    RepaintStatus,     // the panel, at once
    ProgressMax,       // ProgressBar1's range := 0..value
    ProgressPosition,  // ProgressBar1's position := value
    RepaintProgress,   // the bar, at once
    RepaintWindow,     // the whole window, at once
    TaskbarState,      // the taskbar button's progress state := taskbar_state
    TaskbarValue,      // the taskbar button's fraction := completed / total
  };
  Kind kind;
  Text text;
  std::int32_t value = 0;
  TaskbarProgressState taskbar_state = TaskbarProgressState::None;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};
using DisplayChanges = std::vector<DisplayChange>;

// The download controller's view of the main window. Every call is a
// synchronous hand-off: it is carried out on the UI thread, in call order,
// the calling worker waits until it is done, and an exception thrown while
// carrying it out is rethrown to the caller. Once the window has started
// closing, a hand-off does nothing and returns (a reading returns false).
class DownloadWindow {
 public:
  virtual ~DownloadWindow() = default;
  // The changes in order, as one hand-off; the first that throws ends it.
  virtual void show(const DisplayChanges& changes) = 0;
  virtual void set_download_enabled(bool enabled) = 0;                // btn_download
  virtual bool is_destination_selected(Destination destination) = 0;  // rb_desktop, rb_c_drive, rb_d_drive
  virtual void release_http_client() = 0;                             // frees IdHTTP1 on the UI thread
};

}  // namespace qiro
