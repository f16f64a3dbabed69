#pragma once
#include <cstdint>

#include "logic/failure_reason.h"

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
  std::int64_t size = 0;   // Size only: the announced length in bytes
  FailureReason reason{};  // Failed only: what the user is told beside the status

  static constexpr DownloadStatus idle() { return {}; }
  static constexpr DownloadStatus started() { return {Kind::Started}; }
  static constexpr DownloadStatus announced_size(std::int64_t bytes) { return {Kind::Size, bytes}; }
  static constexpr DownloadStatus reconnecting() { return {Kind::Reconnecting}; }
  static constexpr DownloadStatus checking() { return {Kind::Checking}; }
  static constexpr DownloadStatus completed() { return {Kind::Completed}; }
  // Callers that know nothing of the cause leave the reason Unknown.
  static constexpr DownloadStatus failed(FailureReason reason = {}) { return {Kind::Failed, 0, reason}; }

  friend constexpr bool operator==(const DownloadStatus&, const DownloadStatus&) = default;
};

}  // namespace qiro
