#include "logic/download_controller.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "logic/download_display.h"
#include "logic/download_worker.h"
#include "trace/failure_trace.h"

namespace qiro {

// What the controller and its worker share: the window's hand-offs, the
// environment, what the window shows, and the running worker's client, which
// stop() cancels from the UI thread.
struct DownloadController::Shared {
  Shared(std::shared_ptr<DownloadWindow> window_in, DownloadEnvironment environment_in)
      : window(std::move(window_in)), environment(std::move(environment_in)) {}

  std::shared_ptr<DownloadWindow> window;
  DownloadEnvironment environment;
  DownloadDisplay display;

  mutable std::mutex mutex;
  std::condition_variable idle;
  bool running = false;
  bool stopped = false;
  // The running worker's client, for stop(). Not an owner: the worker hands
  // the client back to the window as the sole owner after a success.
  std::weak_ptr<http::HttpClient> client;
  std::atomic<bool> stop_requested{false};
  std::thread worker;
};

DownloadController::DownloadController(std::shared_ptr<DownloadWindow> window, DownloadEnvironment environment)
    : shared_(std::make_shared<Shared>(std::move(window), std::move(environment))) {}

DownloadController::~DownloadController() { stop(); }

void DownloadController::start(std::shared_ptr<http::HttpClient> client) {
  Shared& shared = *shared_;
  {
    const std::lock_guard lock(shared.mutex);
    // A second start while a worker runs cannot come from the (disabled)
    // button; whoever sends it gets nothing rather than a second worker.
    if (shared.running || shared.stopped) return;
  }
  // The previous worker's last action was its last hand-off: it is ending.
  if (shared.worker.joinable()) shared.worker.join();

  auto worker = std::make_unique<DownloadWorker>(shared.window, shared.display, shared.environment, client,
                                                 shared.stop_requested);
  DownloadWindow& window = *shared.window;
  window.set_download_enabled(false);
  dl_ok_f.store(0);
  window.show(shared.display.status(DownloadStatus::started()));
  {
    const std::lock_guard lock(shared.mutex);
    shared.running = true;
    shared.client = client;
  }
  try {
    shared.worker = std::thread([&shared, worker = std::move(worker)]() mutable {
      worker->run();
      // The worker's state (its share of the client above all) goes before
      // it counts itself out.
      worker.reset();
      const std::lock_guard lock(shared.mutex);
      shared.client.reset();
      shared.running = false;
      shared.idle.notify_all();
    });
  } catch (const std::system_error& error) {
    trace_failure("starting the download worker", error);
    {
      const std::lock_guard lock(shared.mutex);
      shared.running = false;
      shared.client.reset();
    }
    // No thread, no download: say so and let the user try again.
    dl_err_f.store(1);
    window.show(shared.display.status(DownloadStatus::failed()));
    window.set_download_enabled(true);
  }
}

void DownloadController::stop() noexcept {
  Shared& shared = *shared_;
  {
    const std::lock_guard lock(shared.mutex);
    shared.stopped = true;
    shared.stop_requested.store(true);
    if (const auto client = shared.client.lock()) client->cancel();
  }
  if (shared.worker.joinable()) shared.worker.join();
}

void DownloadController::work_begin(std::int64_t work_count_max) {
  shared_->window->show(shared_->display.work_begin(work_count_max));
}

void DownloadController::work(std::int64_t work_count) { shared_->window->show(shared_->display.work(work_count)); }

void DownloadController::work_end() {
  // dl_err_f as it stands now: the worker sets it only after the GET is over.
  const DownloadStatus status = dl_err_f.load() == 0 ? DownloadStatus::completed() : DownloadStatus::failed();
  shared_->window->show(shared_->display.status(status));
}

void DownloadController::hand_over_failed() {
  // To the user it is the download that failed: the package never ran.
  shared_->window->show(shared_->display.status(DownloadStatus::failed()));
}

void DownloadController::taskbar_button_created() { shared_->window->show(shared_->display.taskbar_replay()); }

void DownloadController::wait_until_idle() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return !shared_->running; });
}

bool DownloadController::running() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

}  // namespace qiro
