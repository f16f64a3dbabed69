#pragma once
#include <memory>

#include "logic/download_window.h"
#include "ui/ui_thread_calls.h"

namespace qiro::ui {

class Tfrm_download;

// The download controller's hand-offs to the real window. Every call is
// carried to the UI thread and carried out there in call order while the
// calling worker waits; an exception thrown there is rethrown to the worker.
// Once the window started closing a call does nothing (a reading returns
// false). Shared with running workers, so it may outlive the window's HWND;
// it never touches the window object after closing began.
class WindowHandOffs final : public DownloadWindow {
 public:
  WindowHandOffs(Tfrm_download& form, std::shared_ptr<UiThreadCalls> calls);

  void set_status(const Text& text) override;
  void repaint_status() override;
  void set_download_enabled(bool enabled) override;
  void set_progress_max(std::int32_t maximum) override;
  void set_progress_position(std::int32_t position) override;
  void repaint_progress() override;
  void repaint_window() override;
  bool is_destination_selected(Destination destination) override;
  void release_http_client() override;

 private:
  Tfrm_download& form_;
  std::shared_ptr<UiThreadCalls> calls_;
};

}  // namespace qiro::ui
