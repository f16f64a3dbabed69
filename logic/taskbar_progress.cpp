#include "logic/taskbar_progress.h"

#include <algorithm>

namespace qiro {

void TaskbarProgress::progress_max_set(std::int32_t maximum) {
  maximum_ = std::max(maximum, 0);
  // The bar keeps its position within a new range itself.
  position_ = std::clamp(position_, 0, maximum_);
  show(TaskbarProgressState::Normal);
  show_value();
}

void TaskbarProgress::progress_position_set(std::int32_t position) {
  position_ = std::clamp(position, 0, maximum_);
  show(TaskbarProgressState::Normal);
  show_value();
}

void TaskbarProgress::status_set(const DownloadStatus& status) {
  switch (status.kind) {
    case DownloadStatus::Kind::Failed:
      show(TaskbarProgressState::Error);
      // The error colour over the fraction the bar still shows.
      show_value();
      break;
    case DownloadStatus::Kind::Completed:
    case DownloadStatus::Kind::Idle: show(TaskbarProgressState::None); break;
    case DownloadStatus::Kind::Started:
      // A new attempt: the bar keeps the last attempt's range and position
      // until the size is known, and the taskbar shows the same.
      show(TaskbarProgressState::Normal);
      show_value();
      break;
    case DownloadStatus::Kind::Size:
      // Nothing here: the bar's new range follows it.
      break;
  }
}

void TaskbarProgress::replay() {
  button_.set_progress_state(state_);
  if (state_ != TaskbarProgressState::None) show_value();
}

void TaskbarProgress::show(TaskbarProgressState state) {
  if (state == state_) return;
  state_ = state;
  button_.set_progress_state(state);
}

void TaskbarProgress::show_value() {
  // A bar with the range 0..0 is empty; the taskbar has no such range.
  if (maximum_ == 0) {
    button_.set_progress_value(0, 1);
    return;
  }
  button_.set_progress_value(static_cast<std::uint64_t>(position_), static_cast<std::uint64_t>(maximum_));
}

}  // namespace qiro
