#include "logic/install_layout.h"

#include <stdexcept>
#include <utility>

namespace qiro {
namespace {

Text script_file_in_download_folder(const Text& root) {
  return download_folder_in(root) + u"\\" + kUpdateScriptFileName;
}

}  // namespace

Text drive_root(Destination destination) {
  // Desktop, like a value outside the enumeration, leaves the switch for the throw below, so
  // callers must branch on it first, as install_layout does.
  switch (destination) {
    case Destination::CDrive: return u"c:";
    case Destination::DDrive: return u"d:";
    case Destination::Desktop: break;
  }
  throw std::logic_error("not a drive destination");
}

Text target_folder_in(const Text& root) { return root + u"\\" + kProductFolderName; }
Text download_folder_in(const Text& root) { return target_folder_in(root) + u"\\" + kDownloadFolderName; }
Text package_file_in(const Text& root) { return download_folder_in(root) + u"\\" + kPackageFileName; }
Text unpack_folder_in(const Text& root) { return download_folder_in(root) + u"\\" + kProductFolderName; }
Text partial_package_file(const Text& package_path) { return package_path + kPartialPackageSuffix; }
Text resume_record_file(const Text& partial_path) { return partial_path + kResumeRecordSuffix; }

// The desktop is asked afresh at every call, never cached.
InstallLayout install_layout(Destination destination, DesktopFolderSource& desktop) {
  const Text root = destination == Destination::Desktop ? desktop.desktop_folder() : drive_root(destination);
  Text package = package_file_in(root);
  Text partial = partial_package_file(package);
  Text record = resume_record_file(partial);
  return InstallLayout{
      .destination = destination,
      .root = root,
      .target_folder = target_folder_in(root),
      .download_folder = download_folder_in(root),
      .package_file = std::move(package),
      .partial_package_file = std::move(partial),
      .resume_record_file = std::move(record),
      .unpack_folder = unpack_folder_in(root),
  };
}

Text update_script_file(const InstallLayout& layout, ExecutablePathSource& executable) {
  if (layout.destination == Destination::Desktop) return script_file_in_download_folder(layout.root);
  // No separator is added, because the program folder keeps its last backslash.
  return exe_path_get(executable) + kUpdateScriptFileName;
}

Text rerun_script_file() { return script_file_in_download_folder(kRerunRoot); }

Text program_folder_of(const Text& executable_path) {
  // Scan from the end for the last backslash; the result keeps it.
  std::size_t hit = 0;
  // po is one more than the index it tests, so the unsigned counter can stop at 0. For c:\a\b.exe
  // the backslash at index 4 gives hit 5 and the result c:\a\.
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
