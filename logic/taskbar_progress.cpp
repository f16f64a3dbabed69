#include "logic/taskbar_progress.h"

#include <algorithm>

namespace qiro {
namespace {

DisplayChange state_change(TaskbarProgressState state) {
  return {.kind = DisplayChange::Kind::TaskbarState, .taskbar_state = state};
}

}  // namespace

void TaskbarProgress::progress_max_set(std::int32_t maximum, DisplayChanges& changes) {
  maximum_ = std::max(maximum, 0);
  // The bar keeps its position within a new range itself.
  position_ = std::clamp(position_, 0, maximum_);
  show(TaskbarProgressState::Normal, changes);
  show_value(changes);
}

void TaskbarProgress::progress_position_set(std::int32_t position, DisplayChanges& changes) {
  position_ = std::clamp(position, 0, maximum_);
  show(TaskbarProgressState::Normal, changes);
  show_value(changes);
}

void TaskbarProgress::status_set(const DownloadStatus& status, DisplayChanges& changes) {
  switch (status.kind) {
    case DownloadStatus::Kind::Failed:
      show(TaskbarProgressState::Error, changes);
      // The error colour over the fraction the bar still shows.
      show_value(changes);
      break;
    case DownloadStatus::Kind::Completed:
    case DownloadStatus::Kind::Idle: show(TaskbarProgressState::None, changes); break;
    case DownloadStatus::Kind::Started:
      // A new attempt: the bar keeps the last attempt's range and position
      // until the size is known, and the taskbar shows the same.
      show(TaskbarProgressState::Normal, changes);
      show_value(changes);
      break;
    case DownloadStatus::Kind::Reconnecting:
    case DownloadStatus::Kind::Checking:
      // Still on its way: the bar keeps what arrived.
      show(TaskbarProgressState::Normal, changes);
      show_value(changes);
      break;
    case DownloadStatus::Kind::Size:
      // Nothing here: the bar's new range follows it.
      break;
  }
}

void TaskbarProgress::replay(DisplayChanges& changes) const {
  changes.push_back(state_change(state_));
  if (state_ != TaskbarProgressState::None) show_value(changes);
}

void TaskbarProgress::show(TaskbarProgressState state, DisplayChanges& changes) {
  if (state == state_) return;
  state_ = state;
  changes.push_back(state_change(state));
}

void TaskbarProgress::show_value(DisplayChanges& changes) const {
  // A bar with the range 0..0 is empty (its position is held at 0); the
  // taskbar has no such range.
  const std::uint64_t total = maximum_ == 0 ? 1 : static_cast<std::uint64_t>(maximum_);
  changes.push_back(
      {.kind = DisplayChange::Kind::TaskbarValue, .completed = static_cast<std::uint64_t>(position_), .total = total});
}

}  // namespace qiro
