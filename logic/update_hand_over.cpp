#include "logic/update_hand_over.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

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

Text quoted(const Text& path) { return u"\"" + path + u"\""; }

}  // namespace

UpdateHandOver::UpdateHandOver(std::shared_ptr<UpdateWindow> window, UpdateEnvironment environment,
                               DownloadController& download)
    : window_(std::move(window)), environment_(std::move(environment)), download_(download) {}

void UpdateHandOver::Timer1Timer() noexcept {
  try {
    window_->repaint_progress();
  } catch (...) {
    // A failed repaint must not keep a finished download from its update.
    trace_current_failure("repainting ProgressBar1 at the watcher's tick");
  }
  if (dl_ok_f.load() != 1) return;
  try {
    // Stopped first: the routine lets the window handle its events while it
    // works, and a tick among them must not start a second update.
    window_->set_timer_enabled(false);
    btn_prog_updateClick();
    window_->terminate_application();
  } catch (...) {
    trace_current_failure("handing the package over to the update script");
    show_hand_over_failed();
  }
}

void UpdateHandOver::btn_prog_updateClick() {
  int turns = 0;
  // Each button is asked at its own turn: a destination clicked while an
  // earlier turn lets the window handle its events gets a turn of its own.
  for (const Destination destination : kDestinationReadOrder) {
    if (!window_->is_destination_selected(destination)) continue;
    run_turn(destination);
    ++turns;
  }
  if (turns == 0) throw UpdateScriptError("no destination is selected; no update script was started");
}

void UpdateHandOver::run_turn(Destination destination) {
  // The selection may have changed since the download: this destination's
  // package may be one we never fetched, so nothing runs it unverified.
  const InstallLayout layout = install_layout(destination, *environment_.desktop);
  // Said first, so that the verdict that follows in the log reads as this
  // second check and not as the download's own one again.
  trace_step("update: checking the package again before its script runs: " + text_to_utf8(layout.package_file));
  if (!environment_.verifier || !environment_.verifier->verify(layout.package_file, layout.target_folder)) {
    throw UpdateScriptError("the package did not verify: " + text_to_utf8(layout.package_file));
  }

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
  environment_.files->write_file(script_path,
                                 script_file_bytes(window_->template_lines(), *environment_.script_code_page));
  trace_step("update script written: " + text_to_utf8(script_path));

  window_->process_messages();

  // The command line holds nothing but our own script's path, quoted, so a
  // folder with spaces still names the one script.
  const std::int32_t process_id = environment_.shell->launch(quoted(script_path), kScriptWindowStyle);
  if (process_id == 0) {
    throw UpdateScriptError("the update script could not be started: " + text_to_utf8(script_path));
  }
  trace_step("update script started: process id " + std::to_string(process_id));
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
