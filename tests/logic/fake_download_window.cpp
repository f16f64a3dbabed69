/*
 * Plays the window with a job queue served by one thread of its own, the UI thread. A call from
 * another thread becomes a queued job, and its caller blocks until the job has run or closing lets
 * it go; a call already on the UI thread runs in place. mutex_ guards the queue, the plans and the
 * window state, and is released before an action or job runs, because that code takes the lock
 * again.
 */
#include "tests/logic/fake_download_window.h"

#include <exception>
#include <future>
#include <stdexcept>

#include "logic/download_flags.h"

namespace qiro::testing {

FakeDownloadWindow::FakeDownloadWindow(std::shared_ptr<http::HttpClient> client, Destination selected)
    : selected_(selected), client_(std::move(client)) {
  // Started in the body, once every member is constructed; several of them are declared after
  // ui_thread_.
  ui_thread_ = std::thread([this] { ui_loop(); });
}

FakeDownloadWindow::~FakeDownloadWindow() {
  {
    // Set under the lock so that the loop cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  ui_thread_.join();
}

void FakeDownloadWindow::ui_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ is set. Jobs queued before that are still carried out,
      // so the thread ends only once the queue is drained.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

// The packaged task carries an exception from `action` back through done.get(). Must not be called
// on the UI thread, which would then wait for a job only it can run. Unlike a hand-off, the action
// still runs after begin_closing().
void FakeDownloadWindow::run_on_ui(const std::function<void()>& action) {
  std::packaged_task<void()> task(action);
  auto done = task.get_future();
  {
    std::lock_guard lock(mutex_);
    // A reference is enough because this function stays blocked until the task has run.
    queue_.emplace_back([&task] { task(); });
  }
  queue_changed_.notify_all();
  done.get();
}

bool FakeDownloadWindow::record(Event event) {
  event.on_ui_thread = std::this_thread::get_id() == ui_thread_.get_id();
  event.dl_ok_f_seen = dl_ok_f.load();
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    // Counts from the window's construction, not from throw_on(): after two calls of a kind, a
    // plan for its third hits the next one. Later calls succeed again, as the count no longer
    // matches.
    const int count = ++call_counts_[event.call];
    const auto planned = throw_at_.find(event.call);
    fail = planned != throw_at_.end() && planned->second == count;
    // Recorded before the throw below, so a call that fails still shows up in events().
    events_.push_back(event);
  }
  if (fail) throw std::runtime_error("hand-off failed on the UI thread");
  return true;
}

void FakeDownloadWindow::hand_off(Event event, const std::function<void()>& action) {
  // A throw from record() skips both the action and the planned follow-up, and reaches the caller
  // as the hand-off's own failure.
  hand_off([&] {
    if (!record(event)) return;
    action();
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (then_on_ui_ && then_on_ui_->call == event.call && then_on_ui_->value == event.value) {
        // Taken out and cleared before it runs, so it fires once, and run without the lock, so it
        // may call begin_closing() or the window's other methods.
        next = std::move(then_on_ui_->action);
        then_on_ui_.reset();
      }
    }
    if (next) next();
  });
}

void FakeDownloadWindow::hand_off(const std::function<void()>& carry_out) {
  // Queueing here would make the UI thread wait for itself.
  if (std::this_thread::get_id() == ui_thread_.get_id()) {
    carry_out();
    return;
  }
  // Like the real window: a hand-off still queued when closing begins is let
  // go at once, so a UI thread that closes and joins the worker never waits
  // on a worker that waits on it.
  struct State {
    bool running = false;
    bool done = false;
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    // `carry_out` belongs to the caller, who may leave early. That happens only when closing_ is
    // set and `running` is not, and the job then returns before touching the reference. `state` is
    // shared because the job can outlive the call.
    queue_.emplace_back([this, state, &carry_out] {
      {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        // Set under the same lock as the closing_ test: from here on the caller waits for `done`,
        // even if closing begins meanwhile.
        state->running = true;
      }
      std::exception_ptr error;
      try {
        carry_out();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      state->error = std::move(error);  // the caller alone owns it from here
      state->done = true;
      hand_off_finished_.notify_all();
    });
  }
  queue_changed_.notify_all();
  std::unique_lock lock(mutex_);
  hand_off_finished_.wait(lock, [&] { return state->done || (closing_ && !state->running); });
  // Taken under the lock: the queued job, which the UI thread destroys
  // later, shares `state` but no longer the exception.
  const std::exception_ptr error = std::move(state->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void FakeDownloadWindow::throw_on(Call call, int nth) {
  std::lock_guard lock(mutex_);
  throw_at_[call] = nth;
}

void FakeDownloadWindow::select_after_read(Destination read, Destination then_select) {
  std::lock_guard lock(mutex_);
  flip_ = std::make_pair(read, then_select);
}

// Holds one plan; a second call replaces the first. Only hand-offs with a single event consult it,
// not the changes inside show(). The value must match too: 1 for enabling the download, 0 for a
// call that carries none.
void FakeDownloadWindow::then_on_ui(Call call, std::int64_t value, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  then_on_ui_ = PlannedAction{call, value, std::move(action)};
}

void FakeDownloadWindow::begin_closing() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  hand_off_finished_.notify_all();
}

std::size_t FakeDownloadWindow::queued_hand_offs() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::vector<FakeDownloadWindow::Event> FakeDownloadWindow::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeDownloadWindow::Event> FakeDownloadWindow::events_of(Call call) const {
  std::vector<Event> matching;
  for (const Event& event : events()) {
    if (event.call == call) matching.push_back(event);
  }
  return matching;
}

std::vector<Text> FakeDownloadWindow::statuses() const {
  std::vector<Text> texts;
  for (const Event& event : events_of(Call::SetStatus)) texts.push_back(event.text);
  return texts;
}

Text FakeDownloadWindow::last_status_detail() const {
  const std::vector<Event> shown = events_of(Call::SetStatus);
  return shown.empty() ? Text() : shown.back().detail;
}

std::vector<std::string> FakeDownloadWindow::taskbar() const {
  std::lock_guard lock(mutex_);
  return taskbar_;
}

std::shared_ptr<http::HttpClient> FakeDownloadWindow::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

bool FakeDownloadWindow::download_enabled() const {
  std::lock_guard lock(mutex_);
  return download_enabled_;
}

std::optional<bool> FakeDownloadWindow::client_was_sole_owner_at_release() const {
  std::lock_guard lock(mutex_);
  return sole_owner_at_release_;
}

// The whole batch is one hand-off. A planned throw at one change drops the rest of the batch,
// while the earlier ones stay recorded.
void FakeDownloadWindow::show(const DisplayChanges& changes) {
  using Kind = DisplayChange::Kind;
  hand_off([&] {
    for (const DisplayChange& change : changes) {
      switch (change.kind) {
        case Kind::Status: record({.call = Call::SetStatus, .text = change.text, .detail = change.detail}); break;
        case Kind::RepaintStatus: record({.call = Call::RepaintStatus}); break;
        case Kind::ProgressMax: record({.call = Call::SetProgressMax, .value = change.value}); break;
        case Kind::ProgressPosition: record({.call = Call::SetProgressPosition, .value = change.value}); break;
        case Kind::RepaintProgress: record({.call = Call::RepaintProgress}); break;
        case Kind::RepaintWindow: record({.call = Call::RepaintWindow}); break;
        case Kind::TaskbarState: {
          // Indexed by the enum's number, so the order of the names must follow it.
          const char* const names[] = {"none", "normal", "error"};
          std::lock_guard lock(mutex_);
          // Taskbar changes bypass record(), so they test closing_ themselves and are neither
          // counted nor made to throw.
          if (!closing_) taskbar_.push_back(names[static_cast<int>(change.taskbar_state)]);
          break;
        }
        case Kind::TaskbarValue: {
          std::lock_guard lock(mutex_);
          if (!closing_) taskbar_.push_back(std::to_string(change.completed) + "/" + std::to_string(change.total));
          break;
        }
      }
    }
  });
}

void FakeDownloadWindow::set_download_enabled(bool enabled) {
  hand_off({.call = Call::SetDownloadEnabled, .value = enabled}, [&] {
    std::lock_guard lock(mutex_);
    download_enabled_ = enabled;
  });
}
bool FakeDownloadWindow::is_destination_selected(Destination destination) {
  bool selected = false;
  hand_off({.call = Call::IsDestinationSelected, .value = static_cast<int>(destination)}, [&] {
    std::lock_guard lock(mutex_);
    selected = selected_ == destination;
    // The answer is fixed before the switch. With C selected and a planned change from C to D,
    // reading C gives true, and reading D afterwards gives true as well.
    if (flip_ && flip_->first == destination) {
      selected_ = flip_->second;
      flip_.reset();
    }
  });
  return selected;
}

void FakeDownloadWindow::release_http_client() {
  hand_off({.call = Call::ReleaseHttpClient}, [&] {
    std::shared_ptr<http::HttpClient> released;
    {
      std::lock_guard lock(mutex_);
      // Moving leaves client_ empty, so the count covers only this reference and those held
      // elsewhere, including a copy a test keeps from client().
      released = std::move(client_);
      sole_owner_at_release_ = released.use_count() == 1;
    }
    released.reset();  // freed here, on the UI thread
  });
}

}  // namespace qiro::testing
