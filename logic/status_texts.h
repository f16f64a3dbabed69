#pragma once
#include <cstdint>

#include "logic/download_status.h"
#include "logic/text.h"

namespace qiro {

// Captions of the status panel (Panel_download_size).
inline constexpr char16_t kStatusStarted[] = u"ダウンロード開始";
// This program's own: a broken-off transfer waits to go on where it stopped,
// and a whole body is being checked. The design's texts never say either.
inline constexpr char16_t kStatusReconnecting[] = u"再接続しています…";
inline constexpr char16_t kStatusChecking[] = u"ファイルを確認しています…";
// Only once the package passed its check and stands in place.
inline constexpr char16_t kStatusCompleted[] = u"ダウンロード完了";
inline constexpr char16_t kStatusFailed[] = u"×ダウンロードエラー";  // starts with U+00D7

// "ファイルサイズ:" + the whole 64-bit size in decimal, no grouping, + " Byte".
Text size_status_text(std::int64_t announced_size);

// The panel's caption for `status`; empty for Idle.
Text status_text(const DownloadStatus& status);

// What the panel's tooltip and accessible description say beside the
// caption: the reason of a failure; empty for every other status.
Text status_detail(const DownloadStatus& status);

}  // namespace qiro
