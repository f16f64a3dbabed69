#include "logic/download_controller.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "http/cancellation.h"
#include "logic/download_display.h"
#include "logic/download_worker.h"
#include "trace/failure_trace.h"

namespace qiro {

// One worker thread and how far its attempt has come, as the controller
// sees it (under Shared::mutex).
struct DownloadController::Attempt {
  std::thread thread;
  // The client of a transfer that stop() must cancel. Not an owner: the
  // worker hands the client back to the window as the sole owner after a
  // success, and lets go of it before a failed attempt's last hand-off.
  std::weak_ptr<http::HttpClient> client;
  // The worker has begun its last hand-off after a failure, the one that
  // enables the button again: from here on it needs the UI thread for
  // nothing, so a click on that button may start the next attempt while
  // this thread winds down. After a success there is no next attempt.
  bool last_hand_off_begun = false;
  // The thread has nothing left to do but return: joining it is instant.
  bool finished = false;
};

// What the controller and its workers share: the window's hand-offs, the
// environment, what the window shows, and the attempts whose threads have
// not been joined yet (the newest last).
struct DownloadController::Shared {
  Shared(std::shared_ptr<DownloadWindow> window_in, DownloadEnvironment environment_in)
      : window(std::move(window_in)), environment(std::move(environment_in)) {
    if (!environment.checked_packages) environment.checked_packages = std::make_shared<CheckedPackageRecord>();
  }

  std::shared_ptr<DownloadWindow> window;
  DownloadEnvironment environment;
  DownloadDisplay display;

  std::mutex mutex;
  bool stopped = false;
  std::vector<std::unique_ptr<Attempt>> attempts;
  // Raised when the window closes: ends a worker's pause at once.
  http::CancelSignal stop_requested;
};

DownloadController::DownloadController(std::shared_ptr<DownloadWindow> window, DownloadEnvironment environment)
    : shared_(std::make_shared<Shared>(std::move(window), std::move(environment))) {}

DownloadController::~DownloadController() { stop(); }

void DownloadController::start(std::shared_ptr<http::HttpClient> client) {
  Shared& shared = *shared_;
  std::vector<std::unique_ptr<Attempt>> ended;
  {
    const std::lock_guard lock(shared.mutex);
    if (shared.stopped) return;
    // A second start while a worker still downloads, or after a download
    // succeeded, cannot come from the (disabled) button; whoever sends it
    // gets nothing rather than a second worker or a cleared dl_ok_f.
    if (!shared.attempts.empty() && !shared.attempts.back()->last_hand_off_begun) return;
    // Only threads that are done are joined here. One still on its way out
    // of its last hand-off is not waited for on this (UI) thread, which may
    // have yet to carry that hand-off out; a later start or stop() joins it.
    const auto done = std::stable_partition(shared.attempts.begin(), shared.attempts.end(),
                                            [](const auto& earlier) { return !earlier->finished; });
    std::move(done, shared.attempts.end(), std::back_inserter(ended));
    shared.attempts.erase(done, shared.attempts.end());
  }
  for (const auto& earlier : ended) earlier->thread.join();

  auto attempt = std::make_unique<Attempt>();
  Attempt& started = *attempt;
  attempt->client = client;
  const auto last_hand_off_begins = [&shared, &started] {
    const std::lock_guard lock(shared.mutex);
    started.last_hand_off_begun = true;
    started.client.reset();  // no transfer of this attempt is left to cancel
  };
  auto worker = std::make_unique<DownloadWorker>(shared.window, shared.display, shared.environment, client,
                                                 shared.stop_requested, last_hand_off_begins);
  DownloadWindow& window = *shared.window;
  window.set_download_enabled(false);
  dl_ok_f.store(0);
  shared.environment.checked_packages->forget();
  window.show(shared.display.status(DownloadStatus::started()));
  {
    const std::lock_guard lock(shared.mutex);
    shared.attempts.push_back(std::move(attempt));
  }
  try {
    started.thread = std::thread([&shared, &started, worker = std::move(worker)]() mutable {
      worker->run();
      const std::lock_guard lock(shared.mutex);
      // Lets the next start join this thread; without it stop() would, and
      // only the memory of an ended thread would be kept meanwhile.
      started.finished = true;
    });
  } catch (const std::system_error& error) {
    // Only a system out of threads gets here; no test can bring that about.
    trace_failure("starting the download worker", error);
    {
      const std::lock_guard lock(shared.mutex);
      std::erase_if(shared.attempts, [&](const auto& each) { return each.get() == &started; });
    }
    // No thread, no download: say so and let the user try again.
    dl_err_f.store(1);
    window.show(shared.display.status(DownloadStatus::failed()));
    window.set_download_enabled(true);
  }
}

void DownloadController::stop() noexcept {
  Shared& shared = *shared_;
  std::vector<std::unique_ptr<Attempt>> attempts;
  {
    const std::lock_guard lock(shared.mutex);
    shared.stopped = true;
    shared.stop_requested.raise();
    for (const auto& attempt : shared.attempts) {
      if (const auto client = attempt->client.lock()) client->cancel();
    }
    attempts = std::move(shared.attempts);
  }
  for (const auto& attempt : attempts) {
    if (attempt->thread.joinable()) attempt->thread.join();
  }
}

void DownloadController::work_begin(std::int64_t work_count_max) {
  shared_->window->show(shared_->display.work_begin(work_count_max));
}

void DownloadController::work(std::int64_t work_count) { shared_->window->show(shared_->display.work(work_count)); }

void DownloadController::work_end() {
  // The end of a body says nothing about the package: a redirect's or an
  // error answer's body ends too, and a whole body may still fail its check.
  // The worker shows the check and its outcome itself.
}

void DownloadController::hand_over_failed() {
  // To the user it is the download that failed: the package never ran.
  shared_->window->show(shared_->display.status(DownloadStatus::failed()));
}

const CheckedPackageRecord& DownloadController::checked_packages() const noexcept {
  return *shared_->environment.checked_packages;
}

void DownloadController::taskbar_button_created() { shared_->window->show(shared_->display.taskbar_replay()); }

}  // namespace qiro
