#include "logic/download_worker.h"

#include "logic/busy_file_wait.h"
#include "logic/download_flags.h"
#include "logic/download_folders.h"
#include "logic/failure_reason.h"
#include "logic/os_error.h"
#include "logic/package_verifier.h"
#include "logic/resume_record.h"
#include "logic/transfer_retry.h"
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
    reason_ = failure_reason_of(std::current_exception());
    failed = true;
  }
  if (!failed) failed = !transfer();
  if (!failed) failed = !verify();
  // Whatever ended the attempt early (an error, a close, a refused
  // package), its unchecked bytes go, unless a broken transfer left them
  // with a record to continue from: only the check ever lets them run.
  if (failed && !kept_for_resuming_) discard_partial_file();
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
  record_file_.emplace(*environment_.files, layout_->resume_record_file);
  std::optional<http::ResumePoint> kept = kept_resume_point();
  delete_old_files();
  open_partial_file(std::move(kept));
}

void DownloadWorker::delete_old_files() {
  FileSystem& files = *environment_.files;
  // A package that cannot go (a running one holds it) could not be replaced
  // by the new one either: nothing is fetched for nothing.
  wait_out_holds(
      "deleting the old package", [&] { files.delete_if_present(fname()); }, stop_requested_,
      environment_.hold_wait_bound);
}

std::optional<http::ResumePoint> DownloadWorker::kept_resume_point() {
  ParsedResumeRecord parsed;
  try {
    parsed = record_file_->read(environment_.package_url, environment_.max_package_bytes);
  } catch (...) {
    trace_current_failure("reading the record of the partial download");
    return std::nullopt;
  }
  if (!parsed.record) {
    if (!parsed.refusal.empty())
      trace_failure_text("keeping the partial download", "its record is refused (" + parsed.refusal + ")");
    return std::nullopt;
  }
  const http::ResumePoint& point = parsed.record->point;
  // Nothing to continue, or all of it here but never checked (a program
  // ended during the check): a request for no bytes would only be refused.
  if (point.offset == 0 || point.offset == point.complete_length) {
    trace_failure_text("keeping the partial download", "its record names " + std::to_string(point.offset) + " of " +
                                                           std::to_string(point.complete_length) +
                                                           " bytes: nothing to continue");
    return std::nullopt;
  }
  return point;
}

void DownloadWorker::open_partial_file(std::optional<http::ResumePoint> point) {
  FileSystem& files = *environment_.files;
  const Text& partial = layout_->partial_package_file;
  std::unique_ptr<PackageFile> file;
  if (point) {
    try {
      FileSystem::ContinuedFile continued = files.open_package_file_to_continue(partial);
      // A power cut may have lost bytes the record counted: the check would
      // refuse the whole file at the end, so it starts over at once.
      if (continued.size >= point->offset) {
        file = std::move(continued.file);
        resume_ = std::move(point);
      } else {
        trace_failure_text("keeping the partial download", "the file holds " + std::to_string(continued.size) +
                                                               " bytes, fewer than the " +
                                                               std::to_string(point->offset) + " its record names");
      }
    } catch (...) {
      trace_current_failure("opening the partial download to continue it");
    }
  }
  if (!file) {
    // A killed attempt's file without a usable record: the create below
    // replaces one that stays.
    record_file_->remove();
    if (files.delete_file(partial)) {
      trace_step("download: the partial file left by an earlier attempt is deleted");
    } else {
      try {
        // Still there and held a moment (a scanner's glance): waited out.
        wait_out_holds(
            "deleting the old partial file", [&] { files.delete_if_present(partial); }, stop_requested_,
            environment_.hold_wait_bound);
      } catch (...) {
        trace_current_failure("deleting the old partial file");
      }
    }
    file = files.create_package_file(partial);
  }
  auto keeping = std::make_unique<ProgressKeepingFile>(
      std::move(file), environment_.resume_record_interval,
      [this](std::uint64_t written) { save_resume_record(written); },
      // Emptied: the record must not survive the bytes it counts.
      [this] { record_file_->remove(); });
  progress_ = keeping.get();
  AStream = std::move(keeping);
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
  for (int retries = 0;;) {
    try {
      transfer_once();
      // Still 0 from the first step, as nothing else writes it meanwhile;
      // stored where the transfer's outcome is decided all the same.
      dl_err_f.store(0);
      complete = true;
      break;
    } catch (const http::HttpError& error) {
      trace_current_failure("downloading the package");
      reason_ = failure_reason_of(std::current_exception());
      if (error.kind() == http::HttpError::Kind::ResumeRefused) {
        if (start_over_once()) continue;
      } else if (wait_for_retry(&error, retries)) {
        ++retries;
        continue;
      }
    } catch (...) {
      trace_current_failure("downloading the package");
      reason_ = failure_reason_of(std::current_exception());
    }
    // The step's own outcome. finish_failed stores it again for every
    // failure before anything reads it, so leaving this out shows nowhere.
    dl_err_f.store(1);
    break;
  }
  // What a broken transfer leaves is kept when its record says where to go
  // on; a finished one is the check's to judge.
  kept_for_resuming_ = !complete && resume_.has_value();
  progress_ = nullptr;
  const std::unique_ptr<PackageFile> file = std::move(AStream);
  try {
    file->close();
  } catch (...) {
    // What the file holds is not known: it cannot count as downloaded.
    trace_current_failure("closing the package file");
    reason_ = failure_reason_of(std::current_exception());
    complete = false;
    kept_for_resuming_ = false;
  }
  // Bytes arrived and cannot be kept: said once, with the reason.
  if (!complete && !kept_for_resuming_ && !not_resumable_.empty())
    trace_failure_text("keeping the partial download", not_resumable_ + "; the partial file is deleted");
  return complete;
}

void DownloadWorker::transfer_once() {
  // The client says in the log where it continues and how the server answers.
  facts_ = {};
  progress_->begin_try();
  try {
    client_->get(environment_.package_url, *AStream, resume_ ? &*resume_ : nullptr, facts_);
  } catch (...) {
    // The next try continues after what this one wrote, when it can; a try
    // that never reached the body left the file and its record as they were.
    if (progress_->touched()) resume_ = save_resume_record(progress_->written().value_or(0));
    throw;
  }
}

bool DownloadWorker::wait_for_retry(const http::HttpError* error, int retries_done) noexcept {
  FailedTry failed;
  if (error) {
    failed.kind = error->kind();
    failed.status = error->status();
  }
  failed.retry_after = facts_.retry_after;
  failed.received_new_bytes = facts_.written > 0;
  failed.can_continue = resume_.has_value();
  const RetrySchedule& schedule = environment_.retry_schedule;
  std::chrono::milliseconds jitter{0};
  try {
    jitter = environment_.retry_jitter ? environment_.retry_jitter(schedule.max_jitter) : jitter;
  } catch (...) {
    trace_current_failure("choosing the wait before the next try");
  }
  const RetryDecision decision = decide_retry(failed, retries_done, schedule, jitter);
  if (!decision.retry) return false;
  // Without a point to continue from, only a busy gateway is asked again,
  // and its answer wrote nothing: the file is as empty as at the start.
  trace_step("download: try " + std::to_string(retries_done + 2) + " in " + std::to_string(decision.wait.count()) +
             " ms (" + decision.reason + (resume_ ? ", from byte " + std::to_string(resume_->offset) : "") + ")");
  ignoring_errors("showing the reconnection", [&] { Self->show(display_.status(DownloadStatus::reconnecting())); });
  // A close ends the wait at once; the attempt then ends as any closed one.
  return !stop_requested_.wait_for(decision.wait);
}

bool DownloadWorker::start_over_once() noexcept {
  if (started_over_ || !resume_) return false;
  started_over_ = true;
  trace_failure_text("continuing the partial download",
                     "the server will not continue it; it is deleted and the whole file is fetched again");
  resume_.reset();
  try {
    AStream->restart();  // the record goes first, with the bytes it describes
  } catch (...) {
    trace_current_failure("emptying the partial file");
    return false;
  }
  return true;
}

std::optional<http::ResumePoint> DownloadWorker::save_resume_record(std::uint64_t written) noexcept {
  // No byte yet: nothing to continue, and no record either.
  if (written == 0) {
    record_file_->remove();
    return std::nullopt;
  }
  const ResumeRecordFor made =
      resume_record_for(facts_, environment_.package_url, written, environment_.max_package_bytes);
  if (!made.record) {
    // Said once, where the partial file goes.
    not_resumable_ = "the transfer cannot be continued later (" + made.refusal + ")";
    return std::nullopt;
  }
  try {
    record_file_->write(*made.record);
    return made.record->point;
  } catch (...) {
    trace_current_failure("writing the record of the partial download");
    not_resumable_ = "its record could not be written";
    return std::nullopt;
  }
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
  const PackageCheck check =
      environment_.verifier
          ? environment_.verifier->check(layout_->partial_package_file, layout_->target_folder, stop_requested_)
          : PackageCheck{};
  if (!check.passed) {
    reason_ = failure_reason_of(check.refusal);
    // The check has traced its own reason (another publisher, an older
    // release, ...); this line only says what happens to the file. A close
    // that ended its wait for a held file is no verdict on the package.
    trace_failure_text("verifying the package", stop_requested_.raised()
                                                    ? "the window closed before the check ended; the file is deleted"
                                                    : "the package did not pass the check; it is deleted");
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
    reason_ = failure_reason_of(std::current_exception());
    dl_err_f.store(1);
    return false;
  }
  // Nothing of a finished download is left to continue.
  if (!record_file_->remove())
    trace_failure_text("deleting the record of the finished download", "it stays; the next attempt refuses it");
  // The hand-over runs this very file without hashing it again.
  if (environment_.checked_packages) environment_.checked_packages->record(*layout_, *environment_.files);
  return true;
}

void DownloadWorker::discard_partial_file() noexcept {
  // Nothing was made before the destination was read.
  if (!layout_) return;
  FileSystem& files = *environment_.files;
  // The record only where its file went: one that another copy of the
  // program holds open is that copy's.
  if (files.delete_file(layout_->partial_package_file)) {
    record_file_->remove();
    return;
  }
  try {
    if (!files.access_facts(layout_->partial_package_file)) {
      record_file_->remove();
      return;  // none was made
    }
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
  ignoring_errors("showing the error status", [&] { Self->show(display_.status(DownloadStatus::failed(reason_))); });
  if (client_) client_->disconnect();
  // The user may click the button the moment it is enabled: the next
  // attempt gets the client to itself, and the controller must know before
  // then that this worker will not need the UI thread again.
  client_.reset();
  ignoring_errors("ending the attempt", [&] { last_hand_off_begins_(); });
  ignoring_errors("enabling the download button", [&] { Self->set_download_enabled(true); });
}

}  // namespace qiro
