#pragma once
#include <memory>

#include "logic/download_controller.h"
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
  // Checks each destination's package again before its script may run it.
  std::shared_ptr<PackageVerifier> verifier;
};

// The hand-over from a verified download to the update script: the timer's
// completion watcher, the update routine and the hidden re-run. The window
// owns one and calls its handlers on the UI thread; none of them throws
// except btn_prog_updateClick, whose errors belong to its caller.
class UpdateHandOver {
 public:
  // `download` is the window's download controller, told when the hand-over
  // failed; it outlives the hand-over.
  UpdateHandOver(std::shared_ptr<UpdateWindow> window, UpdateEnvironment environment, DownloadController& download);

  // Timer1's tick. Once dl_ok_f is 1: stops the timer, writes and starts the
  // script and ends the application. When a package did not verify or no
  // script could be written or started, shows the download error instead and
  // lets the user start again (btn_download enabled, a fresh HTTP client,
  // dl_ok_f 0, the timer running).
  void Timer1Timer() noexcept;

  // The update routine: for every selected destination, checks its package,
  // fills template lines 7 to 10, writes update.bat from the template and
  // starts it with Shell. Throws when a package does not verify (no script is
  // written for it), when a script cannot be written or started, or when none was.
  void btn_prog_updateClick();

  // Label4's double-click: starts C:\qiro_plakor\_download\update.bat again
  // when it and both folders above it are the user's own (see
  // rerun_script_refusal); otherwise starts nothing and leaves a trace line.
  void Label4DblClick() noexcept;

 private:
  void run_turn(Destination destination);
  void show_hand_over_failed() noexcept;

  std::shared_ptr<UpdateWindow> window_;
  UpdateEnvironment environment_;
  DownloadController& download_;
};

}  // namespace qiro
