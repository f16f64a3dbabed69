#include "logic/install_layout.h"

namespace qiro {
namespace {

Text target_folder_of(const Text& root) { return root + u"\\" + kProductFolderName; }
Text download_folder_of(const Text& root) { return target_folder_of(root) + u"\\" + kDownloadFolderName; }
Text package_file_of(const Text& root) { return download_folder_of(root) + u"\\" + kPackageFileName; }
Text unpack_folder_of(const Text& root) { return download_folder_of(root) + u"\\" + kProductFolderName; }

Text update_script_file_of(Destination destination, const Text& root, const Text& program_folder) {
  if (destination == Destination::Desktop) return download_folder_of(root) + u"\\" + kUpdateScriptFileName;
  return program_folder + kUpdateScriptFileName;
}

}  // namespace

Text destination_root(Destination destination, DesktopFolderSource& desktop) {
  switch (destination) {
    case Destination::Desktop: return desktop.desktop_folder();
    case Destination::CDrive: return u"c:";
    case Destination::DDrive: return u"d:";
  }
  return {};
}

InstallLayout install_layout_for_root(Destination destination, const Text& root, const Text& program_folder) {
  return InstallLayout{
      .target_folder = target_folder_of(root),
      .download_folder = download_folder_of(root),
      .package_file = package_file_of(root),
      .unpack_folder = unpack_folder_of(root),
      .update_script_file = update_script_file_of(destination, root, program_folder),
  };
}

InstallLayout install_layout(Destination destination, DesktopFolderSource& desktop, const Text& program_folder) {
  return install_layout_for_root(destination, destination_root(destination, desktop), program_folder);
}

Text target_folder(Destination destination, DesktopFolderSource& desktop) {
  return target_folder_of(destination_root(destination, desktop));
}
Text download_folder(Destination destination, DesktopFolderSource& desktop) {
  return download_folder_of(destination_root(destination, desktop));
}
Text package_file(Destination destination, DesktopFolderSource& desktop) {
  return package_file_of(destination_root(destination, desktop));
}
Text unpack_folder(Destination destination, DesktopFolderSource& desktop) {
  return unpack_folder_of(destination_root(destination, desktop));
}
Text update_script_file(Destination destination, DesktopFolderSource& desktop, const Text& program_folder) {
  // The drives' script lies in the program folder: no desktop lookup for them.
  const Text root = destination == Destination::Desktop ? desktop.desktop_folder() : Text{};
  return update_script_file_of(destination, root, program_folder);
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
