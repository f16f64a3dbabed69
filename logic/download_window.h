#pragma once
#include "logic/destination.h"
#include "logic/display_change.h"

namespace qiro {

// The download controller's view of the main window. Every call is a
// synchronous hand-off: it is carried out on the UI thread, in call order,
// the calling worker waits until it is done, and an exception thrown while
// carrying it out is rethrown to the caller. Once the window has started
// closing, a hand-off does nothing and returns (a reading returns false).
class DownloadWindow {
 public:
  virtual ~DownloadWindow() = default;
  // The changes in order, as one hand-off; the first that throws ends it.
  virtual void show(const DisplayChanges& changes) = 0;
  virtual void set_download_enabled(bool enabled) = 0;                // btn_download
  virtual bool is_destination_selected(Destination destination) = 0;  // rb_desktop, rb_c_drive, rb_d_drive
  virtual void release_http_client() = 0;                             // frees IdHTTP1 on the UI thread
};

}  // namespace qiro
