#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "build_settings.h"
#include "http/http_client.h"
#include "logic/busy_file_wait.h"
#include "logic/checked_package.h"
#include "logic/download_flags.h"
#include "logic/download_status.h"
#include "logic/download_window.h"
#include "logic/os_services.h"
#include "logic/transfer_retry.h"

namespace qiro {

class PackageVerifier;

// The read timeout the worker gives the HTTP client before each transfer.
inline constexpr std::chrono::milliseconds kDownloadReadTimeout{20000};

// What a download needs besides the window and the HTTP client.
struct DownloadEnvironment {
  std::shared_ptr<DesktopFolderSource> desktop;
  std::shared_ptr<FileSystem> files;
  std::shared_ptr<PackageVerifier> verifier;
  std::string package_url;  // http://<host>/taliku/prog/qiro_plakor.exe
  // Tests shorten it to provoke a read timeout quickly.
  std::chrono::milliseconds read_timeout = kDownloadReadTimeout;
  // The largest package accepted: a larger announced length fails the
  // attempt before the file is enlarged, a body growing past it stops the
  // transfer. A build setting; tests make it small.
  std::uint64_t max_package_bytes = build_settings::kMaxPackageBytes;
  // The waits between the tries of one attempt; tests make them milliseconds.
  RetrySchedule retry_schedule;
  // The random part of each wait, 0 to its bound; tests fix it.
  std::function<std::chrono::milliseconds(std::chrono::milliseconds max)> retry_jitter = random_retry_jitter;
  // How often the record of a partial file follows the bytes written while
  // a body arrives: what a killed program loses at most.
  std::chrono::milliseconds resume_record_interval{1000};
  // How long a file step waits for another program to let go of the file
  // (wait_out_holds). Tests shorten it.
  std::chrono::milliseconds hold_wait_bound = kHoldWaitBound;
  // Where the worker records the package it checked and put in place; the
  // controller makes one when none is given.
  std::shared_ptr<CheckedPackageRecord> checked_packages;
};

// The download button's start action, the worker and the progress handlers.
// The window owns the controller, and the controller owns its worker thread:
// stop() (and the destructor) cancels a running transfer and joins the
// thread, so no worker outlives the window that started it.
class DownloadController {
 public:
  DownloadController(std::shared_ptr<DownloadWindow> window, DownloadEnvironment environment);
  ~DownloadController();
  DownloadController(const DownloadController&) = delete;
  DownloadController& operator=(const DownloadController&) = delete;

  // The start action (btn_downloadClick, UI thread): disables the button,
  // clears dl_ok_f, shows the start text and returns at once; the download
  // runs on the controller's worker thread. The window calls made here come
  // from the UI thread itself, so the window must carry them out at once.
  // The client's work events are the window's to bind (to the handlers below).
  // Does nothing while a worker still downloads or after stop(). A worker
  // that has begun enabling the button again is done downloading: a click
  // on that button starts the next attempt at once, however soon it comes.
  void start(std::shared_ptr<http::HttpClient> client);

  // Closing (UI thread): cancels a running transfer (its blocked read returns
  // at once) and joins the worker. The window must have cancelled its
  // hand-offs first, so that a worker waiting in one returns instead of
  // waiting for the very thread that joins it. The package file stays as the
  // cancelled transfer left it. No download starts afterwards.
  void stop() noexcept;

  // The progress handlers' bodies (IdHTTP1WorkBegin, IdHTTP1Work,
  // IdHTTP1WorkEnd), raised on the worker's thread by the client. Each hands
  // the window what the panel, the bar and the taskbar button show now, as
  // one hand-off whose error goes back into the GET that raised the event.
  // The end of a body shows nothing: only a package that passed its check
  // is a finished download, and the worker says so itself.
  void work_begin(std::int64_t work_count_max);
  void work(std::int64_t work_count);
  void work_end();

  // UI thread: the update hand-over of a finished download failed. The
  // status panel says the download failed, with the taskbar button following.
  void hand_over_failed();
  // UI thread: the shell made the taskbar button anew; it shows it all again.
  void taskbar_button_created();

  // The package the last attempt checked and put in place, for the update
  // hand-over (see CheckedPackageRecord).
  const CheckedPackageRecord& checked_packages() const noexcept;

 private:
  struct Attempt;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qiro
