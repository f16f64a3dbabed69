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

  void show(const DisplayChanges& changes) override;
  void set_download_enabled(bool enabled) override;
  bool is_destination_selected(Destination destination) override;
  void release_http_client() override;

 private:
  Tfrm_download& form_;
  std::shared_ptr<UiThreadCalls> calls_;
};

}  // namespace qiro::ui
