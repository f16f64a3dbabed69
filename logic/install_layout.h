#pragma once
#include "logic/destination.h"
#include "logic/os_services.h"
#include "logic/text.h"

namespace qiro {

// Fixed names of the installation, case as written.
inline constexpr char16_t kProductFolderName[] = u"qiro_plakor";
inline constexpr char16_t kDownloadFolderName[] = u"_download";
inline constexpr char16_t kPackageFileName[] = u"qiro_plakor.exe";
inline constexpr char16_t kUpdateScriptFileName[] = u"update.bat";
// What the package file is called while it is being fetched and checked:
// only a package that passed the check ever stands under its own name.
inline constexpr char16_t kPartialPackageSuffix[] = u".partial";
// Beside the partial file: what the next attempt needs to continue it.
inline constexpr char16_t kResumeRecordSuffix[] = u".resume";

// The root of the folders that hold the script the hidden re-run starts,
// whatever the destination: upper case, unlike the C drive destination's.
inline constexpr char16_t kRerunRoot[] = u"C:";

// Every path a destination implies, built from one root by plain
// concatenation. Made once per use, so that every step of that use (the
// folders made ready, the file fetched, the check, the script) names the
// same place even when the desktop moves meanwhile.
struct InstallLayout {
  Destination destination = Destination::Desktop;
  Text root;                  // R: the desktop path as the shell reported it, "c:" or "d:"
  Text target_folder;         // R\qiro_plakor
  Text download_folder;       // R\qiro_plakor\_download
  Text package_file;          // R\qiro_plakor\_download\qiro_plakor.exe
  Text partial_package_file;  // R\qiro_plakor\_download\qiro_plakor.exe.partial
  Text resume_record_file;    // R\qiro_plakor\_download\qiro_plakor.exe.partial.resume
  Text unpack_folder;         // R\qiro_plakor\_download\qiro_plakor
};

// The whole layout of a destination, with one desktop lookup for the
// desktop and none for the drives (its OsError passes to the caller).
InstallLayout install_layout(Destination destination, DesktopFolderSource& desktop);

// Where the layout's update script is written: the desktop's in its download
// folder, the drives' in the program folder (of `executable`, which is asked
// only then).
Text update_script_file(const InstallLayout& layout, ExecutablePathSource& executable);

// The script the hidden re-run starts: C:\qiro_plakor\_download\update.bat.
Text rerun_script_file();

// The root R of a drive destination, as every path below it spells it: "c:"
// or "d:". Throws std::logic_error for the desktop, whose root is looked up.
Text drive_root(Destination destination);

// Paths below a root that the caller already holds in the form it needs
// (the update script spells roots its own way).
Text target_folder_in(const Text& root);
Text download_folder_in(const Text& root);
Text package_file_in(const Text& root);
Text unpack_folder_in(const Text& root);

// Where the package at `package_path` is fetched to and checked.
Text partial_package_file(const Text& package_path);
// Where the record of a kept partial file lies.
Text resume_record_file(const Text& partial_path);

// The folder part of an executable's path: everything up to and including
// its last backslash, or empty when it holds none.
Text program_folder_of(const Text& executable_path);

// The program folder of the running executable.
Text exe_path_get(ExecutablePathSource& executable);

}  // namespace qiro
