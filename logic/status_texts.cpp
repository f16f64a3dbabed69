#include "logic/status_texts.h"

#include <string>

namespace qiro {

Text size_status_text(std::int64_t announced_size) {
  const std::string digits = std::to_string(announced_size);
  // Decimal digits are ASCII, so each char widens to the same character.
  return u"ファイルサイズ:" + Text(digits.begin(), digits.end()) + u" Byte";
}

Text status_text(const DownloadStatus& status) {
  switch (status.kind) {
    case DownloadStatus::Kind::Idle: return {};
    case DownloadStatus::Kind::Started: return kStatusStarted;
    case DownloadStatus::Kind::Size: return size_status_text(status.size);
    case DownloadStatus::Kind::Reconnecting: return kStatusReconnecting;
    case DownloadStatus::Kind::Checking: return kStatusChecking;
    case DownloadStatus::Kind::Completed: return kStatusCompleted;
    case DownloadStatus::Kind::Failed: return kStatusFailed;
  }
  return {};
}

Text status_detail(const DownloadStatus& status) {
  return status.kind == DownloadStatus::Kind::Failed ? failure_reason_text(status.reason) : Text();
}

}  // namespace qiro
