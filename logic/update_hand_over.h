#pragma once
#include <cstddef>
#include <memory>
#include <optional>

#include "http/cancellation.h"
#include "logic/background_check.h"
#include "logic/download_controller.h"
#include "logic/install_layout.h"
#include "logic/os_services.h"
#include "logic/package_verifier.h"
#include "logic/update_window.h"

namespace qiro {

// What the update hand-over needs of the operating system.
struct UpdateEnvironment {
  std::shared_ptr<DesktopFolderSource> desktop;      // GetDesktopFolder
  std::shared_ptr<ExecutablePathSource> executable;  // for exe_path_get
  std::shared_ptr<FileSystem> files;                 // writes update.bat, checks the re-run's
  std::shared_ptr<ProcessLauncher> shell;            // Shell: starts the written script
  std::shared_ptr<ProcessLauncher> ex_shell;         // ex_Shell: the hidden re-run
  // The code page the command interpreter reads the script in: the console's,
  // which for a new console is the OEM code page.
  std::shared_ptr<ScriptCodePage> script_code_page;
  std::shared_ptr<ShortPathSource> short_paths;  // 8.3 names for roots the code page lacks
  // Checks each destination's package again before its script may run it,
  // unless it is the very file the download checked.
  std::shared_ptr<PackageVerifier> verifier;
};

// The hand-over from a verified download to the update script: the timer's
// completion watcher, the update routine and the hidden re-run. The window
// owns one and calls its handlers on the UI thread; none of them throws
// except btn_prog_updateClick, whose errors belong to its caller.
//
// The UI thread never waits on a package check: a destination's package
// that the download checked and put in place, still the same file, is not
// checked again; any other is checked on a thread of the hand-over's own,
// and the timer's ticks look for the verdict while the window goes on.
class UpdateHandOver {
 public:
  // `download` is the window's download controller, told when the hand-over
  // failed and asked which package it checked; it outlives the hand-over.
  UpdateHandOver(std::shared_ptr<UpdateWindow> window, UpdateEnvironment environment, DownloadController& download);
  // Ends every wait of the routine; a check still running is let go.
  ~UpdateHandOver();
  UpdateHandOver(UpdateHandOver&&) = delete;

  // Timer1's tick. Once dl_ok_f is 1: runs the update routine (its turns may
  // take several ticks while a package is checked); when it is done, stops
  // the timer and ends the application. When a package did not verify or no
  // script could be written or started, shows the download error instead and
  // lets the user start again (btn_download enabled, a fresh HTTP client,
  // dl_ok_f 0, the timer running).
  void Timer1Timer() noexcept;

  // The update routine: for every selected destination, checks its package,
  // fills template lines 7 to 10, writes update.bat from the template and
  // starts it with Shell. Throws when a package does not verify (no script is
  // written for it), when a script cannot be written or started, or when none
  // was. A turn whose package must be checked goes on at Timer1's ticks, which
  // then trace such errors; a routine already under way is not started twice.
  void btn_prog_updateClick();

  // Label4's double-click: starts C:\qiro_plakor\_download\update.bat again
  // when it and both folders above it are the user's own (see
  // rerun_script_refusal); otherwise starts nothing and leaves a trace line.
  void Label4DblClick() noexcept;

  // The window started closing: no script is written or started from now
  // on, and every wait ends at once.
  void window_closing() noexcept;

  // An update routine is under way (a package being checked, among others).
  bool busy() const noexcept { return routine_.has_value(); }

 private:
  enum class Progress { Waiting, Done, Closed };
  struct Routine {
    bool ends_application = false;  // started by the watcher, which ends the program after it
    std::size_t next = 0;           // the next destination in kDestinationReadOrder
    int turns = 0;
    std::optional<InstallLayout> checking;  // the destination whose package is being checked
    std::unique_ptr<BackgroundCheck> check;
  };

  void run_routine() noexcept;
  Progress advance();
  Progress hand_over_checked(const InstallLayout& layout);
  void show_hand_over_failed() noexcept;

  std::shared_ptr<UpdateWindow> window_;
  UpdateEnvironment environment_;
  DownloadController& download_;
  // Shared with a running check, which may outlive the hand-over.
  std::shared_ptr<http::CancelSignal> closing_ = std::make_shared<http::CancelSignal>();
  std::optional<Routine> routine_;
  // A turn is running: a tick among the events it lets the window handle
  // must not run the routine a second time.
  bool in_turn_ = false;
};

}  // namespace qiro
