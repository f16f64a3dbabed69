#include "logic/update_hand_over.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "logic/busy_file_wait.h"
#include "logic/download_flags.h"
#include "logic/install_layout.h"
#include "logic/rerun_script_check.h"
#include "logic/script_template.h"
#include "logic/update_script.h"
#include "trace/failure_trace.h"

namespace qiro {

namespace {

// vbNormalFocus: the script's console opens normally and takes the focus.
constexpr std::int32_t kScriptWindowStyle = 1;

// How often the window handles its events while a write waits for a file.
constexpr std::chrono::milliseconds kEventSlice{50};

Text quoted(const Text& path) { return u"\"" + path + u"\""; }

// The waits of the UI thread's own file steps: the window handles its
// events throughout, and a close ends the wait at once.
class EventHandlingHoldTiming final : public HoldWaitTiming {
 public:
  EventHandlingHoldTiming(UpdateWindow& window, http::CancelSignal& closing) : window_(window), closing_(closing) {}
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool pause(std::chrono::milliseconds duration) override {
    const auto end = now() + duration;
    for (;;) {
      window_.process_messages();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now());
      if (closing_.raised()) return true;
      if (left <= std::chrono::milliseconds::zero()) return false;
      if (closing_.wait_for(std::min(left, kEventSlice))) return true;
    }
  }

 private:
  UpdateWindow& window_;
  http::CancelSignal& closing_;
};

}  // namespace

UpdateHandOver::UpdateHandOver(std::shared_ptr<UpdateWindow> window, UpdateEnvironment environment,
                               DownloadController& download)
    : window_(std::move(window)), environment_(std::move(environment)), download_(download) {}

UpdateHandOver::~UpdateHandOver() { closing_->raise(); }

void UpdateHandOver::window_closing() noexcept { closing_->raise(); }

void UpdateHandOver::Timer1Timer() noexcept {
  try {
    window_->repaint_progress();
  } catch (...) {
    // A failed repaint must not keep a finished download from its update.
    trace_current_failure("repainting ProgressBar1 at the watcher's tick");
  }
  if (in_turn_ || closing_->raised()) return;
  if (!routine_) {
    if (dl_ok_f.load() != 1) return;
    routine_.emplace(Routine{}).ends_application = true;
  }
  run_routine();
}

void UpdateHandOver::btn_prog_updateClick() {
  if (in_turn_ || routine_) return;
  routine_.emplace(Routine{});
  try {
    in_turn_ = true;
    const Progress progress = advance();
    in_turn_ = false;
    if (progress != Progress::Waiting) routine_.reset();
  } catch (...) {
    in_turn_ = false;
    routine_.reset();
    throw;
  }
}

void UpdateHandOver::run_routine() noexcept {
  const bool ends_application = routine_->ends_application;
  try {
    in_turn_ = true;
    const Progress progress = advance();
    in_turn_ = false;
    if (progress == Progress::Waiting) return;
    routine_.reset();
    if (progress == Progress::Closed || !ends_application) return;
    window_->set_timer_enabled(false);
    window_->terminate_application();
  } catch (...) {
    in_turn_ = false;
    routine_.reset();
    trace_current_failure("handing the package over to the update script");
    // The watcher's failure is the download's: the user may start again,
    // unless the window is on its way out (a close ended a wait).
    if (ends_application && !closing_->raised()) show_hand_over_failed();
  }
}

UpdateHandOver::Progress UpdateHandOver::advance() {
  Routine& routine = *routine_;
  // Each button is asked at its own turn: a destination clicked while an
  // earlier turn lets the window handle its events gets a turn of its own.
  while (routine.next < kDestinationReadOrder.size()) {
    if (closing_->raised()) return Progress::Closed;
    if (routine.check) {
      const std::optional<bool> verdict = routine.check->verdict();
      if (!verdict) return Progress::Waiting;  // a later tick looks again
      routine.check.reset();
      const InstallLayout layout = *std::exchange(routine.checking, std::nullopt);
      if (!*verdict) throw UpdateScriptError("the package did not verify: " + text_to_utf8(layout.package_file));
      if (hand_over_checked(layout) == Progress::Closed) return Progress::Closed;
      ++routine.turns;
      ++routine.next;
      continue;
    }
    const Destination destination = kDestinationReadOrder[routine.next];
    if (!window_->is_destination_selected(destination)) {
      ++routine.next;
      continue;
    }
    // The selection may have changed since the download: this destination's
    // package may be one we never fetched, so nothing runs it unverified.
    InstallLayout layout = install_layout(destination, *environment_.desktop);
    if (download_.checked_packages().still_stands(layout, *environment_.files)) {
      trace_step("update: the package this run checked stands unchanged; it is not checked again: " +
                 text_to_utf8(layout.package_file));
      if (hand_over_checked(layout) == Progress::Closed) return Progress::Closed;
      ++routine.turns;
      ++routine.next;
      continue;
    }
    // Said first, so that the verdict that follows in the log reads as this
    // second check and not as the download's own one again.
    trace_step("update: checking the package again before its script runs: " + text_to_utf8(layout.package_file));
    if (!environment_.verifier) {
      throw UpdateScriptError("the package did not verify: " + text_to_utf8(layout.package_file));
    }
    routine.check =
        std::make_unique<BackgroundCheck>(environment_.verifier, layout.package_file, layout.target_folder, closing_);
    routine.checking = std::move(layout);
  }
  if (routine.turns == 0) throw UpdateScriptError("no destination is selected; no update script was started");
  return Progress::Done;
}

UpdateHandOver::Progress UpdateHandOver::hand_over_checked(const InstallLayout& layout) {
  const auto script_root = [this, &layout]() -> Text {
    if (layout.destination != Destination::Desktop) return layout.root;
    // Looked up afresh at every use, as the desktop may move meanwhile.
    return script_root_spelling(environment_.desktop->desktop_folder(), *environment_.script_code_page,
                                *environment_.short_paths);
  };
  const auto lines = filled_script_lines(script_root);
  for (int i = 0; i < kFilledLineCount; ++i) {
    window_->set_template_line(kFirstFilledLine + i, lines[static_cast<std::size_t>(i)]);
  }

  // The file itself is named in UTF-16, so the desktop's own spelling serves.
  const Text script_path = update_script_file(layout, *environment_.executable);
  const std::string bytes = script_file_bytes(window_->template_lines(), *environment_.script_code_page);
  EventHandlingHoldTiming timing(*window_, *closing_);
  wait_out_holds(
      "writing the update script", [&] { environment_.files->write_file(script_path, bytes); }, timing);
  trace_step("update script written: " + text_to_utf8(script_path));

  window_->process_messages();
  // Closed meanwhile: the user no longer wants the update to run.
  if (closing_->raised()) {
    trace_step("update script not started: the window is closing");
    return Progress::Closed;
  }

  // The command line holds nothing but our own script's path, quoted, so a
  // folder with spaces still names the one script.
  const std::int32_t process_id = environment_.shell->launch(quoted(script_path), kScriptWindowStyle);
  if (process_id == 0) {
    throw UpdateScriptError("the update script could not be started: " + text_to_utf8(script_path));
  }
  trace_step("update script started: process id " + std::to_string(process_id));
  return Progress::Done;
}

void UpdateHandOver::show_hand_over_failed() noexcept {
  try {
    // The finished download's client is gone; the next attempt needs its own.
    window_->create_http_client();
    dl_ok_f.store(0);
    download_.hand_over_failed();
    window_->set_download_enabled(true);
    window_->set_timer_enabled(true);
  } catch (...) {
    // Nothing better is left to show; the window stays open either way.
    trace_current_failure("showing the failed hand-over");
  }
}

void UpdateHandOver::Label4DblClick() noexcept {
  try {
    // This program never writes that script itself: it runs only what
    // nobody but the user, SYSTEM and the administrators can have put there.
    if (const auto refusal = rerun_script_refusal(*environment_.files)) {
      trace_failure_text("starting the script at the fixed place", "not started: " + *refusal);
      return;
    }
    environment_.ex_shell->launch(quoted(rerun_script_file()), kScriptWindowStyle);
  } catch (...) {
    // Whatever the outcome, nothing else happens.
    trace_current_failure("starting the script at the fixed place");
  }
}

}  // namespace qiro
