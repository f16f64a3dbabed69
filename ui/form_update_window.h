#pragma once
#include "logic/update_window.h"

namespace qiro::ui {

class Tfrm_download;

// The update hand-over's view of the window. Its callers (Timer1's tick, the
// hidden update button, Label4's double-click) run on the UI thread, so every
// call goes straight to the window.
class FormUpdateWindow final : public UpdateWindow {
 public:
  explicit FormUpdateWindow(Tfrm_download& form) : form_(form) {}

  void repaint_progress() override;
  void set_timer_enabled(bool enabled) override;
  bool is_destination_selected(Destination destination) override;
  std::vector<Text> template_lines() override;
  void set_template_line(int index, const Text& line) override;
  void process_messages() override;
  void terminate_application() override;
  void set_download_enabled(bool enabled) override;
  void create_http_client() override;

 private:
  Tfrm_download& form_;
};

}  // namespace qiro::ui
