#include "logic/download_progress.h"

#include "logic/download_flags.h"
#include "logic/status_texts.h"

namespace qiro {

void DownloadProgress::work_begin(std::int64_t work_count_max) {
  window_.set_status(size_status_text(work_count_max));
  window_.repaint_status();
  const ProgressScale scale(work_count_max);
  {
    std::lock_guard lock(scale_mutex_);
    scale_ = scale;
  }
  window_.set_progress_max(scale.maximum());
  window_.repaint_progress();
}

void DownloadProgress::work(std::int64_t work_count) {
  std::int32_t position = 0;
  {
    std::lock_guard lock(scale_mutex_);
    position = scale_.position(work_count);
  }
  window_.set_progress_position(position);
  window_.repaint_window();
}

void DownloadProgress::work_end() {
  // dl_err_f as it stands now: the worker sets it only after the GET is over.
  window_.set_status(dl_err_f.load() == 0 ? kStatusCompleted : kStatusFailed);
}

}  // namespace qiro
