#include "logic/rerun_script_check.h"

#include "logic/folder_decision.h"
#include "logic/install_layout.h"

namespace qiro {

std::optional<std::string> rerun_script_refusal(FileSystem& files) {
  struct Item {
    Text path;
    bool folder;
  };
  // Outermost first: a folder others may change makes whatever lies below it
  // theirs to choose.
  const Item items[] = {
      {target_folder_in(kRerunRoot), true},
      {download_folder_in(kRerunRoot), true},
      {rerun_script_file(), false},
  };
  for (const Item& item : items) {
    if (auto reason = distrust_reason(files.access_facts(item.path), item.folder)) {
      return "\"" + text_to_utf8(item.path) + "\": " + *reason;
    }
  }
  return std::nullopt;
}

}  // namespace qiro
