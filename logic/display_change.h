#pragma once
#include <cstdint>
#include <vector>

#include "logic/text.h"

namespace qiro {

// What the taskbar button's progress display shows.
enum class TaskbarProgressState {
  None,    // no progress display: idle, or the download is done
  Normal,  // the download's fraction
  Error,   // the fraction in the error colour: the download failed
};

// One change of what the window shows of a download (the status panel,
// ProgressBar1, the taskbar button), as the download display decided it.
// The window only carries it out.
struct DisplayChange {
  enum class Kind {
    Status,            // Panel_download_size's caption := text; its tooltip and description := detail
    RepaintStatus,     // the panel, at once
    ProgressMax,       // ProgressBar1's range := 0..value
    ProgressPosition,  // ProgressBar1's position := value
    RepaintProgress,   // the bar, at once
    RepaintWindow,     // the whole window, at once
    TaskbarState,      // the taskbar button's progress state := taskbar_state
    TaskbarValue,      // the taskbar button's fraction := completed / total (total never 0)
  };
  Kind kind;
  Text text;
  Text detail;  // Status only: why an attempt failed; empty: no tooltip, no description
  std::int32_t value = 0;
  TaskbarProgressState taskbar_state = TaskbarProgressState::None;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};
using DisplayChanges = std::vector<DisplayChange>;

}  // namespace qiro
