#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "logic/download_window.h"

namespace qiro::testing {

// The main window as the download controller sees it, with a UI thread of its
// own: every hand-off from another thread is queued to that thread, carried
// out there in order while the caller waits, and an exception thrown there
// is rethrown to the caller. A call made on the UI thread itself runs at
// once, as in the real window. Records every hand-off, and every change of a
// shown batch as an event of its own (the taskbar's apart, in taskbar()).
class FakeDownloadWindow final : public DownloadWindow {
 public:
  enum class Call {
    SetStatus,
    RepaintStatus,
    SetDownloadEnabled,
    SetProgressMax,
    SetProgressPosition,
    RepaintProgress,
    RepaintWindow,
    IsDestinationSelected,
    ReleaseHttpClient,
  };
  struct Event {
    Call call;
    Text text;               // SetStatus
    Text detail;             // SetStatus: the tooltip and description beside it
    std::int64_t value = 0;  // enabled, maximum, position, destination read
    bool on_ui_thread = false;
    std::int32_t dl_ok_f_seen = 0;  // dl_ok_f while the hand-off ran
  };

  FakeDownloadWindow(std::shared_ptr<http::HttpClient> client, Destination selected);
  ~FakeDownloadWindow() override;  // ends the UI thread

  // Runs `action` on the UI thread and waits for it (as a click would).
  void run_on_ui(const std::function<void()>& action);

  // The `nth` (from 1) call of this kind throws std::runtime_error on the UI thread.
  void throw_on(Call call, int nth = 1);
  // Once the radio button of `read` has been read, the user selects `then_select`.
  void select_after_read(Destination read, Destination then_select);
  // Once the first hand-off of `call` whose value is `value` has been carried
  // out, `action` runs on the UI thread before the waiting worker is let go:
  // what the UI thread does next, before the worker's thread moves on.
  void then_on_ui(Call call, std::int64_t value, std::function<void()> action);
  // From now on every hand-off does nothing (a reading answers false), and
  // one waiting in the queue returns at once. Callable on the UI thread.
  void begin_closing();

  // Hand-offs queued for the UI thread and not yet taken up.
  std::size_t queued_hand_offs() const;
  std::vector<Event> events() const;
  std::vector<Text> statuses() const;
  // The detail that came with the last status (empty before any).
  Text last_status_detail() const;
  std::vector<Event> events_of(Call call) const;
  // The taskbar button's changes in order: "normal", "error", "none", "40/100".
  std::vector<std::string> taskbar() const;
  std::shared_ptr<http::HttpClient> client() const;
  bool download_enabled() const;
  // Whether, when the client was released, the window held its last reference.
  std::optional<bool> client_was_sole_owner_at_release() const;

  void show(const DisplayChanges& changes) override;
  void set_download_enabled(bool enabled) override;
  bool is_destination_selected(Destination destination) override;
  void release_http_client() override;

 private:
  // Carries out `action` on the UI thread, recording `event` first.
  void hand_off(Event event, const std::function<void()>& action);
  // Carries out `on_ui` on the UI thread (which records its own events).
  void hand_off(const std::function<void()>& on_ui);
  // On the UI thread: records `event`; throws where a test planned it; false
  // once closing began.
  bool record(Event event);
  void ui_loop();

  mutable std::mutex mutex_;
  std::condition_variable queue_changed_;
  std::condition_variable hand_off_finished_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool closing_ = false;
  std::thread ui_thread_;

  // Window state; touched on the UI thread only, read by tests under mutex_.
  std::vector<Event> events_;
  std::vector<std::string> taskbar_;
  std::map<Call, int> call_counts_;
  std::map<Call, int> throw_at_;
  std::optional<std::pair<Destination, Destination>> flip_;
  struct PlannedAction {
    Call call;
    std::int64_t value;
    std::function<void()> action;
  };
  std::optional<PlannedAction> then_on_ui_;
  Destination selected_;
  bool download_enabled_ = true;
  std::shared_ptr<http::HttpClient> client_;
  std::optional<bool> sole_owner_at_release_;
};

}  // namespace qiro::testing
