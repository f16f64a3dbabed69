#pragma once
#include <vector>

#include "logic/destination.h"
#include "logic/text.h"

namespace qiro {

// The update hand-over's view of the main window. Called on the UI thread
// only (from the timer tick, the hidden update button and Label4's
// double-click), so these are direct calls, not hand-offs.
class UpdateWindow {
 public:
  virtual ~UpdateWindow() = default;
  virtual void repaint_progress() = 0;                                // ProgressBar1, at once
  virtual void set_timer_enabled(bool enabled) = 0;                   // Timer1
  virtual bool is_destination_selected(Destination destination) = 0;  // rb_desktop, rb_c_drive, rb_d_drive
  virtual std::vector<Text> template_lines() = 0;                     // Memo_bat, one entry per line
  virtual void set_template_line(int index, const Text& line) = 0;    // Memo_bat line `index`
  // Handles every window event that is waiting, user input included, until none is left.
  virtual void process_messages() = 0;
  virtual void terminate_application() = 0;  // the message loop ends after the current event
  // For a hand-over that failed: btn_download and a fresh IdHTTP1 (the status
  // is the download controller's to show).
  virtual void set_download_enabled(bool enabled) = 0;
  virtual void create_http_client() = 0;
};

}  // namespace qiro
