#include "logic/download_worker.h"

#include "logic/download_flags.h"
#include "logic/install_layout.h"
#include "logic/os_error.h"
#include "logic/package_verifier.h"
#include "logic/status_texts.h"

namespace qiro {
namespace {

// Win32's ERROR_PATH_NOT_FOUND, the code a create of an empty path gives there.
constexpr std::int64_t kPathNotFound = 3;

// A step on the way out of a failed attempt: one that throws must not keep
// the later ones (above all re-enabling the button) from running.
template <typename Step>
void ignoring_errors(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

DownloadWorker::DownloadWorker(std::shared_ptr<DownloadWindow> self, DownloadEnvironment environment,
                               std::shared_ptr<http::HttpClient> client)
    : Self(std::move(self)), environment_(std::move(environment)), client_(std::move(client)) {}

void DownloadWorker::run() noexcept {
  dl_err_f.store(0);
  bool file_created = false;
  try {
    prepare();
    file_created = true;
  } catch (...) {
    // No desktop path, no destination or no package file: nothing can be
    // fetched. End as a failed attempt instead of leaving the window
    // disabled in Downloading for good.
    dl_err_f.store(1);
  }
  if (file_created) {
    transfer();
    verify();
  }
  if (dl_err_f.load() == 0) {
    try {
      finish_succeeded();
      return;
    } catch (...) {
      // The window could not take the client back: the package is not handed
      // over, so the user must be able to try again.
      dl_err_f.store(1);
    }
  }
  finish_failed();
}

void DownloadWorker::prepare() {
  if (!client_) throw std::logic_error("no HTTP client to download with");
  client_->set_read_timeout(environment_.read_timeout);
  client_->set_handle_redirects(true);
  read_destination();
  if (fname.empty()) throw OsError("creating the package file", kPathNotFound, "no destination is selected");
  environment_.files->delete_file(fname);  // a package that stays is replaced by the create below
  AStream = environment_.files->create_package_file(fname);
}

void DownloadWorker::read_destination() {
  DesktopFolderSource& desktop = *environment_.desktop;
  // Each button at its turn: a selection changed between two reads makes the
  // later destination apply as well, and its package path wins.
  for (const Destination destination : kDestinationReadOrder) {
    if (!Self->is_destination_selected(destination)) continue;
    const Text folder = download_folder(destination, desktop);
    environment_.files->create_folder_tree(folder);
    // Folders made under a drive root let every signed-in user write; the
    // package waits here, checked, until the user lets the script run it.
    environment_.files->make_folder_private(folder);
    fname = package_file(destination, desktop);
  }
}

void DownloadWorker::transfer() noexcept {
  try {
    client_->get(environment_.package_url, *AStream);
    dl_err_f.store(0);
  } catch (...) {
    dl_err_f.store(1);
  }
  const std::unique_ptr<PackageFile> file = std::move(AStream);
  try {
    file->close();
  } catch (...) {
    // What the file holds is not known: it cannot count as downloaded.
    dl_err_f.store(1);
  }
}

void DownloadWorker::verify() noexcept {
  if (dl_err_f.load() != 0) return;
  if (!environment_.verifier || !environment_.verifier->verify(fname)) {
    environment_.files->delete_file(fname);
    dl_err_f.store(1);
  }
}

void DownloadWorker::finish_succeeded() {
  client_->disconnect();
  // Drop our reference before the window lets go of its own: from here on
  // the client belongs to the UI thread alone, which frees it in the release.
  client_.reset();
  Self->release_http_client();
  dl_ok_f.store(1);  // after every other action: the watcher may end the program at once
}

void DownloadWorker::finish_failed() noexcept {
  ignoring_errors([&] { Self->set_status(kStatusFailed); });
  if (client_) client_->disconnect();
  ignoring_errors([&] { Self->set_download_enabled(true); });
}

}  // namespace qiro
