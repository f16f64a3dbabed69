#include "logic/download_display.h"

#include "logic/status_texts.h"

namespace qiro {

using Kind = DisplayChange::Kind;

DisplayChanges DownloadDisplay::status(const DownloadStatus& status) {
  DisplayChanges changes{{.kind = Kind::Status, .text = status_text(status), .detail = status_detail(status)}};
  const std::lock_guard lock(mutex_);
  taskbar_.status_set(status, changes);
  return changes;
}

DisplayChanges DownloadDisplay::work_begin(std::int64_t work_count_max) {
  const ProgressScale scale(work_count_max);
  DisplayChanges changes{
      {.kind = Kind::Status, .text = status_text(DownloadStatus::announced_size(work_count_max))},
      {.kind = Kind::RepaintStatus},
      {.kind = Kind::ProgressMax, .value = scale.maximum()},
  };
  {
    const std::lock_guard lock(mutex_);
    scale_ = scale;
    // A size changes nothing on the taskbar by itself (the range below
    // does); every status goes through status_set all the same, so that the
    // taskbar's rules stay in one place.
    taskbar_.status_set(DownloadStatus::announced_size(work_count_max), changes);
    taskbar_.progress_max_set(scale.maximum(), changes);
  }
  changes.push_back({.kind = Kind::RepaintProgress});
  return changes;
}

DisplayChanges DownloadDisplay::work(std::int64_t work_count) {
  DisplayChanges changes;
  {
    // Converting and updating the taskbar under one lock keeps a concurrent work_begin from
    // replacing the scale in between.
    const std::lock_guard lock(mutex_);
    const std::int32_t position = scale_.position(work_count);
    changes.push_back({.kind = Kind::ProgressPosition, .value = position});
    taskbar_.progress_position_set(position, changes);
  }
  changes.push_back({.kind = Kind::RepaintWindow});
  return changes;
}

DisplayChanges DownloadDisplay::taskbar_replay() {
  DisplayChanges changes;
  const std::lock_guard lock(mutex_);
  taskbar_.replay(changes);
  return changes;
}

}  // namespace qiro
