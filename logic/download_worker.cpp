#include "logic/download_worker.h"

#include "logic/busy_file_wait.h"
#include "logic/download_flags.h"
#include "logic/download_folders.h"
#include "logic/os_error.h"
#include "logic/package_verifier.h"
#include "trace/failure_trace.h"

namespace qiro {
namespace {

// Win32's ERROR_PATH_NOT_FOUND, the code a create of an empty path gives there.
constexpr std::int64_t kPathNotFound = 3;

// A step on the way out of a failed attempt: one that throws must not keep
// the later ones (above all re-enabling the button) from running.
template <typename Step>
void ignoring_errors(const char* where, Step&& step) noexcept {
  try {
    step();
  } catch (...) {
    trace_current_failure(where);
  }
}

}  // namespace

DownloadWorker::DownloadWorker(std::shared_ptr<DownloadWindow> self, DownloadDisplay& display,
                               DownloadEnvironment environment, std::shared_ptr<http::HttpClient> client,
                               http::CancelSignal& stop_requested, std::function<void()> last_hand_off_begins)
    : Self(std::move(self)),
      display_(display),
      environment_(std::move(environment)),
      client_(std::move(client)),
      stop_requested_(stop_requested),
      last_hand_off_begins_(std::move(last_hand_off_begins)) {}

void DownloadWorker::run() noexcept {
  dl_err_f.store(0);
  // Failed so far. dl_err_f itself is written where the transfer's outcome
  // and the verification decide it; this also covers the steps around them.
  bool failed = false;
  try {
    prepare();
  } catch (...) {
    // No desktop path, no destination, a folder that is not ours or no
    // package file: nothing can be fetched. End as a failed attempt instead of leaving the window
    // disabled in Downloading for good.
    trace_current_failure("preparing the package file");
    failed = true;
  }
  if (!failed) failed = !transfer();
  if (!failed) failed = !verify();
  // Whatever ended the attempt early (an error, a close, a refused
  // package), its unchecked bytes go.
  if (failed) discard_partial_file();
  if (!failed) {
    try {
      finish_succeeded();
      return;
    } catch (...) {
      // The window could not take the client back: the package is not handed
      // over, so the user must be able to try again.
      trace_current_failure("handing the HTTP client back to the window");
      failed = true;
    }
  }
  finish_failed();
}

void DownloadWorker::prepare() {
  if (!client_) throw std::logic_error("no HTTP client to download with");
  client_->set_read_timeout(environment_.read_timeout);
  client_->set_handle_redirects(true);
  client_->set_body_limit(environment_.max_package_bytes);
  layout_ = read_destination();
  if (!layout_) throw OsError("creating the package file", kPathNotFound, "no destination is selected");
  trace_step("download: " + environment_.package_url + " to " + text_to_utf8(fname()));
  delete_old_files();
  AStream = environment_.files->create_package_file(layout_->partial_package_file);
}

void DownloadWorker::delete_old_files() {
  FileSystem& files = *environment_.files;
  // A package that cannot go (a running one holds it) could not be replaced
  // by the new one either: nothing is fetched for nothing.
  wait_out_holds(
      "deleting the old package", [&] { files.delete_if_present(fname()); }, stop_requested_,
      environment_.hold_wait_bound);
  try {
    // A killed attempt's; the create below replaces one that stays.
    wait_out_holds(
        "deleting the old partial file", [&] { files.delete_if_present(layout_->partial_package_file); },
        stop_requested_, environment_.hold_wait_bound);
  } catch (...) {
    trace_current_failure("deleting the old partial file");
  }
}

std::optional<InstallLayout> DownloadWorker::read_destination() {
  std::optional<InstallLayout> chosen;
  // Each button at its turn: a selection changed between two reads makes the
  // later destination apply as well, and its layout wins.
  for (const Destination destination : kDestinationReadOrder) {
    if (!Self->is_destination_selected(destination)) continue;
    InstallLayout layout = install_layout(destination, *environment_.desktop);
    // The package waits in this folder, checked, until the user lets the
    // script run it: nobody else may be able to change what lies there.
    prepare_download_folder(layout, *environment_.files);
    chosen = std::move(layout);
  }
  return chosen;
}

bool DownloadWorker::transfer() noexcept {
  bool complete = false;
  try {
    client_->get(environment_.package_url, *AStream);
    // Still 0 from the first step, as nothing else writes it meanwhile;
    // stored where the transfer's outcome is decided all the same.
    dl_err_f.store(0);
    complete = true;
  } catch (...) {
    trace_current_failure("downloading the package");
    // The step's own outcome. finish_failed stores it again for every
    // failure before anything reads it, so leaving this out shows nowhere.
    dl_err_f.store(1);
  }
  const std::unique_ptr<PackageFile> file = std::move(AStream);
  try {
    file->close();
  } catch (...) {
    // What the file holds is not known: it cannot count as downloaded.
    trace_current_failure("closing the package file");
    complete = false;
  }
  return complete;
}

bool DownloadWorker::verify() noexcept {
  // The window closed after the transfer: nobody waits for the package.
  if (stop_requested_.raised()) return false;
  // The whole body is here; until the check has passed, nothing is done.
  try {
    Self->show(display_.status(DownloadStatus::checking()));
  } catch (...) {
    // Only what the window shows is lost: the check decides all the same.
    trace_current_failure("showing the check of the package");
  }
  if (!environment_.verifier ||
      !environment_.verifier->verify(layout_->partial_package_file, layout_->target_folder, stop_requested_)) {
    // The check has traced its own reason (another publisher, an older
    // release, ...); this line only says what happens to the file.
    trace_failure_text("verifying the package", "the package did not pass the check; it is deleted");
    dl_err_f.store(1);
    return false;
  }
  try {
    wait_out_holds(
        "putting the checked package in place",
        [&] { environment_.files->replace_file(layout_->partial_package_file, fname()); }, stop_requested_,
        environment_.hold_wait_bound);
  } catch (...) {
    trace_current_failure("putting the checked package in place");
    dl_err_f.store(1);
    return false;
  }
  // The hand-over runs this very file without hashing it again.
  if (environment_.checked_packages) environment_.checked_packages->record(*layout_, *environment_.files);
  return true;
}

void DownloadWorker::discard_partial_file() noexcept {
  // Nothing was made before the destination was read.
  if (!layout_) return;
  FileSystem& files = *environment_.files;
  if (files.delete_file(layout_->partial_package_file)) return;
  try {
    if (!files.access_facts(layout_->partial_package_file)) return;  // none was made
  } catch (...) {
    // Not known to be gone: said below.
  }
  // The next attempt deletes it first; until then it never runs under this name.
  trace_failure_text("deleting the unchecked package file", "it stays on disk under its own name");
}

void DownloadWorker::finish_succeeded() {
  // The package passed and stands in place: only now is the download done.
  Self->show(display_.status(DownloadStatus::completed()));
  client_->disconnect();
  // Drop our reference before the window lets go of its own: from here on
  // the client belongs to the UI thread alone, which frees it in the release.
  client_.reset();
  Self->release_http_client();
  dl_ok_f.store(1);  // after every other action: the watcher may end the program at once
}

void DownloadWorker::finish_failed() noexcept {
  // The failed state holds dl_err_f 1, whichever step failed.
  dl_err_f.store(1);
  ignoring_errors("showing the error status", [&] { Self->show(display_.status(DownloadStatus::failed())); });
  if (client_) client_->disconnect();
  // The user may click the button the moment it is enabled: the next
  // attempt gets the client to itself, and the controller must know before
  // then that this worker will not need the UI thread again.
  client_.reset();
  ignoring_errors("ending the attempt", [&] { last_hand_off_begins_(); });
  ignoring_errors("enabling the download button", [&] { Self->set_download_enabled(true); });
}

}  // namespace qiro
