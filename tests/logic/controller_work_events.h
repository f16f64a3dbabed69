#pragma once
// A download controller's work events entered where the window's handlers
// enter them.
#include <cstdint>
#include <memory>

#include "http/work_listener.h"
#include "logic/download_controller.h"

namespace qiro::testing {

// IdHTTP1's work events passed on as the window's handlers (IdHTTP1WorkBegin,
// IdHTTP1Work, IdHTTP1WorkEnd) pass them: to the controller `controller`
// holds at the time of the event.
class ControllerWorkEvents final : public http::WorkListener {
 public:
  explicit ControllerWorkEvents(const std::unique_ptr<DownloadController>& controller) : controller_(controller) {}
  void on_work_begin(http::WorkMode, std::int64_t work_count_max) override { controller_->work_begin(work_count_max); }
  void on_work(http::WorkMode, std::int64_t work_count) override { controller_->work(work_count); }
  void on_work_end(http::WorkMode) override { controller_->work_end(); }

 private:
  const std::unique_ptr<DownloadController>& controller_;
};

}  // namespace qiro::testing
