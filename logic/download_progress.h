#pragma once
#include <cstdint>
#include <mutex>

#include "http/work_listener.h"
#include "logic/download_window.h"
#include "logic/progress_scale.h"

namespace qiro {

// The HTTP client's work events shown in the window (IdHTTP1WorkBegin,
// IdHTTP1Work, IdHTTP1WorkEnd). Both work modes are treated alike. Runs on
// the worker's thread; every window call is a hand-off whose error goes back
// into the GET that raised the event.
class DownloadProgress final : public http::WorkListener {
 public:
  explicit DownloadProgress(DownloadWindow& window) : window_(window) {}

  void work_begin(std::int64_t work_count_max);
  void work(std::int64_t work_count);
  void work_end();

  void on_work_begin(http::WorkMode, std::int64_t work_count_max) override { work_begin(work_count_max); }
  void on_work(http::WorkMode, std::int64_t work_count) override { work(work_count); }
  void on_work_end(http::WorkMode) override { work_end(); }

 private:
  DownloadWindow& window_;
  std::mutex scale_mutex_;  // the handlers are public: guard the scale against odd callers
  ProgressScale scale_;
};

}  // namespace qiro
