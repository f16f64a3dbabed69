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
#include "logic/install_layout.h"
#include "logic/os_services.h"
#include "logic/progress_keeping_file.h"
#include "logic/resume_record_file.h"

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
  void delete_old_files();  // the old package, and a partial file that cannot be continued
  // Where the record beside the partial file says to go on; nullopt when
  // there is none or it cannot be used (said in the log).
  std::optional<http::ResumePoint> kept_resume_point();
  // The partial file as AStream: the kept one at `point`, or a new one.
  void open_partial_file(std::optional<http::ResumePoint> point);
  bool
  transfer() noexcept;  // GETs into AStream, tried again as the retry policy says, then closes it; false when it failed
  // One GET, from resume_ when set; throws what the client threw.
  void transfer_once();
  // After a failed try: whether to try again, after the wait (ended at once by a close).
  bool wait_for_retry(const http::HttpError* error, int retries_done) noexcept;
  // What to do when the server will not continue the kept bytes: empty the
  // file and ask for all of it; false when that was done once already.
  bool start_over_once() noexcept;
  // Writes the record for the bytes written so far when the kept answer can
  // be continued later, and returns where; nullopt when it cannot (said
  // once in the log) or the record could not be written.
  std::optional<http::ResumePoint> save_resume_record(std::uint64_t written) noexcept;
  // Checks the partial file and, when it passed, puts it at fname(); false
  // when the package is not the publisher's or could not be put in place.
  bool verify() noexcept;
  void discard_partial_file() noexcept;  // and its record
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
  // The partial file's record, beside it (once the destination is read).
  std::optional<ResumeRecordFile> record_file_;
  // The counts of AStream's bytes, owned by it; null while AStream is.
  ProgressKeepingFile* progress_ = nullptr;
  // Where the next try continues the partial file; nullopt: from byte 0.
  std::optional<http::ResumePoint> resume_;
  // What the running try's GET has learnt so far.
  http::TransferFacts facts_;
  bool started_over_ = false;       // the server refused to continue once this attempt
  bool kept_for_resuming_ = false;  // the transfer failed and left a record to continue from
  std::string not_resumable_;       // why the kept answer cannot be continued, once said
};

}  // namespace qiro
