#pragma once
#include <cstdint>

namespace qiro {

// What the status panel (Panel_download_size) says about the download, as a
// value: logic/status_texts.h turns it into the panel's text, and the taskbar
// button decides its state from it.
struct DownloadStatus {
  enum class Kind {
    Idle,          // nothing yet: the panel is empty
    Started,       // the button was pressed
    Size,          // a body's announced length is known
    Reconnecting,  // a transfer broke off; the attempt waits, then goes on where it stopped
    Checking,      // the whole body arrived; the package check runs
    Completed,     // the package passed its check and is in place
    Failed,        // the attempt (or the hand-over after it) failed
  };

  Kind kind = Kind::Idle;
  std::int64_t size = 0;  // Size only: the announced length in bytes

  static constexpr DownloadStatus idle() { return {}; }
  static constexpr DownloadStatus started() { return {Kind::Started}; }
  static constexpr DownloadStatus announced_size(std::int64_t bytes) { return {Kind::Size, bytes}; }
  static constexpr DownloadStatus reconnecting() { return {Kind::Reconnecting}; }
  static constexpr DownloadStatus checking() { return {Kind::Checking}; }
  static constexpr DownloadStatus completed() { return {Kind::Completed}; }
  static constexpr DownloadStatus failed() { return {Kind::Failed}; }

  friend constexpr bool operator==(const DownloadStatus&, const DownloadStatus&) = default;
};

}  // namespace qiro
