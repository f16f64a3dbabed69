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

// The script the hidden re-run starts, whatever the destination, and the
// root of the folders it lies in.
inline constexpr char16_t kRerunScriptPath[] = u"C:\\qiro_plakor\\_download\\update.bat";
inline constexpr char16_t kRerunRoot[] = u"C:";

// Every path a destination implies, built from one root by plain concatenation.
struct InstallLayout {
  Text target_folder;       // R\qiro_plakor
  Text download_folder;     // R\qiro_plakor\_download
  Text package_file;        // R\qiro_plakor\_download\qiro_plakor.exe
  Text unpack_folder;       // R\qiro_plakor\_download\qiro_plakor
  Text update_script_file;  // Desktop: in the download folder; drives: program folder + update.bat
};

// The whole layout of a destination, with one desktop lookup (its OsError
// passes to the caller); the root R is the desktop path exactly as the shell
// reports it, else "c:" or "d:".
InstallLayout install_layout(Destination destination, DesktopFolderSource& desktop, const Text& program_folder);

// Single paths; each looks the desktop up afresh when the destination needs it.
Text download_folder(Destination destination, DesktopFolderSource& desktop);
Text package_file(Destination destination, DesktopFolderSource& desktop);
Text update_script_file(Destination destination, DesktopFolderSource& desktop, const Text& program_folder);

// The root R of a drive destination, as every path below it spells it: "c:"
// or "d:". Throws std::logic_error for the desktop, whose root is looked up.
Text drive_root(Destination destination);

// The root R of a destination, the desktop looked up afresh (its OsError
// passes to the caller).
Text destination_root(Destination destination, DesktopFolderSource& desktop);

// Paths below a root that the caller already holds in the form it needs
// (the update script spells roots its own way).
Text target_folder_in(const Text& root);
Text download_folder_in(const Text& root);
Text package_file_in(const Text& root);
Text unpack_folder_in(const Text& root);

// Where the package at `package_path` is fetched to and checked.
Text partial_package_file(const Text& package_path);

// The folder part of an executable's path: everything up to and including
// its last backslash, or empty when it holds none.
Text program_folder_of(const Text& executable_path);

// The program folder of the running executable.
Text exe_path_get(ExecutablePathSource& executable);

}  // namespace qiro
