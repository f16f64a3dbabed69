#include "logic/download_controller.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "logic/download_progress.h"
#include "logic/download_worker.h"
#include "logic/status_texts.h"

namespace qiro {

namespace {

// Counts running workers. Apart from what the controller shares with them,
// so a worker can let go of everything else before it counts itself out.
class WorkerCount {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  void wait_until_zero() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace

// What the controller and its workers share. A worker keeps it alive, so the
// window may drop the controller while a download runs.
struct DownloadController::Shared {
  Shared(std::shared_ptr<DownloadWindow> window_in, DownloadEnvironment environment_in)
      : window(std::move(window_in)), environment(std::move(environment_in)), progress(*window) {}

  std::shared_ptr<DownloadWindow> window;
  DownloadEnvironment environment;
  DownloadProgress progress;
  std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();
};

DownloadController::DownloadController(std::shared_ptr<DownloadWindow> window, DownloadEnvironment environment)
    : shared_(std::make_shared<Shared>(std::move(window), std::move(environment))) {}

DownloadController::~DownloadController() = default;

void DownloadController::start(std::shared_ptr<http::HttpClient> client) {
  auto worker = std::make_unique<DownloadWorker>(shared_->window, shared_->environment, std::move(client));
  DownloadWindow& window = *shared_->window;
  window.set_download_enabled(false);
  dl_ok_f.store(0);
  window.set_status(kStatusStarted);
  const std::shared_ptr<WorkerCount> workers = shared_->workers;
  workers->started();
  try {
    std::thread([shared = shared_, workers, worker = std::move(worker)]() mutable {
      worker->run();
      // The worker's state and its share of the window go before it counts
      // itself out, so nothing of it is left once the count reaches zero.
      worker.reset();
      shared.reset();
      workers->finished();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no download: say so and let the user try again.
    workers->finished();
    dl_err_f.store(1);
    window.set_status(kStatusFailed);
    window.set_download_enabled(true);
  }
}

std::shared_ptr<http::WorkListener> DownloadController::work_listener() const {
  return std::shared_ptr<http::WorkListener>(shared_, &shared_->progress);
}

void DownloadController::work_begin(std::int64_t work_count_max) { shared_->progress.work_begin(work_count_max); }
void DownloadController::work(std::int64_t work_count) { shared_->progress.work(work_count); }
void DownloadController::work_end() { shared_->progress.work_end(); }

void DownloadController::wait_until_idle() {
  shared_->workers->wait_until_zero();
}

}  // namespace qiro
