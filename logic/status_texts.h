#pragma once
#include <cstdint>

#include "logic/download_status.h"
#include "logic/text.h"

namespace qiro {

// Captions of the status panel (Panel_download_size).
inline constexpr char16_t kStatusStarted[] = u"ダウンロード開始";
inline constexpr char16_t kStatusCompleted[] = u"ダウンロード完了";
inline constexpr char16_t kStatusFailed[] = u"×ダウンロードエラー";  // starts with U+00D7

// "ファイルサイズ:" + the whole 64-bit size in decimal, no grouping, + " Byte".
Text size_status_text(std::int64_t announced_size);

// The panel's caption for `status`; empty for Idle.
Text status_text(const DownloadStatus& status);

}  // namespace qiro
