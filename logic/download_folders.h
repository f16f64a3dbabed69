#pragma once
#include <stdexcept>
#include <string>

#include "logic/install_layout.h"
#include "logic/os_services.h"
#include "logic/text.h"

namespace qiro {

// A folder of the destination that the download must not use; the message
// names the folder and the reason.
class FolderRefused : public std::runtime_error {
 public:
  FolderRefused(const Text& folder, const std::string& reason);
};

// Makes a layout's product folder and its download folder ready for a
// download that nobody but the user, SYSTEM and the administrators can
// change: each is created with its permissions (or found), checked, and made
// private when other accounts could change it until now; the download folder
// is then emptied, since whatever lies in it may have been planted. For the
// drives the product folder gets the installed programs' permissions; the
// desktop's stays as the user's profile has it. Throws FolderRefused, or
// OsError when a folder cannot be made, read, changed or emptied.
void prepare_download_folder(const InstallLayout& layout, FileSystem& files);

}  // namespace qiro
