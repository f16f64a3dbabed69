#include "logic/install_layout.h"

#include <stdexcept>

namespace qiro {
namespace {

Text update_script_file_in(Destination destination, const Text& root, const Text& program_folder) {
  if (destination == Destination::Desktop) return download_folder_in(root) + u"\\" + kUpdateScriptFileName;
  return program_folder + kUpdateScriptFileName;
}

}  // namespace

Text drive_root(Destination destination) {
  switch (destination) {
    case Destination::CDrive: return u"c:";
    case Destination::DDrive: return u"d:";
    case Destination::Desktop: break;
  }
  throw std::logic_error("not a drive destination");
}

// Asked afresh on every call, never cached.
Text destination_root(Destination destination, DesktopFolderSource& desktop) {
  return destination == Destination::Desktop ? desktop.desktop_folder() : drive_root(destination);
}

Text target_folder_in(const Text& root) { return root + u"\\" + kProductFolderName; }
Text download_folder_in(const Text& root) { return target_folder_in(root) + u"\\" + kDownloadFolderName; }
Text package_file_in(const Text& root) { return download_folder_in(root) + u"\\" + kPackageFileName; }
Text unpack_folder_in(const Text& root) { return download_folder_in(root) + u"\\" + kProductFolderName; }
Text partial_package_file(const Text& package_path) { return package_path + kPartialPackageSuffix; }

InstallLayout install_layout(Destination destination, DesktopFolderSource& desktop, const Text& program_folder) {
  const Text root = destination_root(destination, desktop);
  return InstallLayout{
      .target_folder = target_folder_in(root),
      .download_folder = download_folder_in(root),
      .package_file = package_file_in(root),
      .unpack_folder = unpack_folder_in(root),
      .update_script_file = update_script_file_in(destination, root, program_folder),
  };
}

Text download_folder(Destination destination, DesktopFolderSource& desktop) {
  return download_folder_in(destination_root(destination, desktop));
}
Text package_file(Destination destination, DesktopFolderSource& desktop) {
  return package_file_in(destination_root(destination, desktop));
}
Text update_script_file(Destination destination, DesktopFolderSource& desktop, const Text& program_folder) {
  // The drives' script lies in the program folder: no desktop lookup for them.
  const Text root = destination == Destination::Desktop ? desktop.desktop_folder() : Text{};
  return update_script_file_in(destination, root, program_folder);
}

Text program_folder_of(const Text& executable_path) {
  // Scan from the end for the last backslash; the result keeps it.
  std::size_t hit = 0;
  for (std::size_t po = executable_path.size(); po > 0; --po) {
    if (executable_path[po - 1] == u'\\') {
      hit = po;
      break;
    }
  }
  return executable_path.substr(0, hit);
}

Text exe_path_get(ExecutablePathSource& executable) { return program_folder_of(executable.executable_path()); }

}  // namespace qiro
