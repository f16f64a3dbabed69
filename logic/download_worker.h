#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "logic/download_controller.h"
#include "logic/download_display.h"
#include "logic/download_window.h"
#include "logic/failure_reason.h"
#include "logic/install_layout.h"
#include "logic/os_services.h"

namespace qiro {

// One download attempt: the worker body, run once on the controller's worker
// thread. Holds the worker state (Self, fname, AStream) for its lifetime.
class DownloadWorker {
 public:
  // `stop_requested` is the controller's: raised when the window closes.
  // `display` is the controller's: what the window shows.
  // `last_hand_off_begins` is called on the worker's thread right before the
  // hand-off that enables the button again after a failed attempt, the last
  // one that needs the UI thread.
  DownloadWorker(std::shared_ptr<DownloadWindow> self, DownloadDisplay& display, DownloadEnvironment environment,
                 std::shared_ptr<http::HttpClient> client, http::CancelSignal& stop_requested,
                 std::function<void()> last_hand_off_begins);

  // Steps 1 to 10. Never throws: whatever goes wrong ends the attempt as a
  // failed download (error status, button enabled again).
  void run() noexcept;

 private:
  void prepare();  // client settings, destination, old package, new partial file
  // The layout of the last selected destination, every selected one's
  // download folders made ready; nullopt when none is selected.
  std::optional<InstallLayout> read_destination();
  void delete_old_files();   // the old package, and a partial file a killed attempt left
  bool transfer() noexcept;  // GET into AStream, then close it; false when it failed
  // Checks the partial file and, when it passed, puts it at fname(); false
  // when the package is not the publisher's or could not be put in place.
  bool verify() noexcept;
  void discard_partial_file() noexcept;
  void finish_failed() noexcept;
  void finish_succeeded();
  // The package file path; only once the destination is read.
  const Text& fname() const { return layout_->package_file; }

  std::shared_ptr<DownloadWindow> Self;
  DownloadDisplay& display_;
  DownloadEnvironment environment_;
  std::shared_ptr<http::HttpClient> client_;
  http::CancelSignal& stop_requested_;
  std::function<void()> last_hand_off_begins_;
  // Where this attempt's files go, made once from one desktop lookup when
  // the destination is read (none before): the package file (fname), the
  // partial file AStream writes so that only a checked package ever stands
  // at fname, and the product folder whose installed release the check reads.
  std::optional<InstallLayout> layout_;
  std::unique_ptr<PackageFile> AStream;
  // What the window says beside the error status: the last failure's reason.
  FailureReason reason_;
};

}  // namespace qiro
