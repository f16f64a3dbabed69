#pragma once
#include <optional>

#include "logic/text.h"

namespace qiro::test {

// Points the current user's desktop at `folder` while the object lives: the
// folder is created (with its parents) and the per-user shell folder values
// are set to it; the previous values come back (or are deleted again) when
// the object goes. The folder itself is left for its owner to remove.
//
// Changes the registry of the test's own Wine prefix; on a real Windows this
// would redirect the desktop of the user running the test, so use it only
// under the Wine test session.
class DesktopRedirect {
 public:
  explicit DesktopRedirect(const Text& folder);
  ~DesktopRedirect();
  DesktopRedirect(const DesktopRedirect&) = delete;
  DesktopRedirect& operator=(const DesktopRedirect&) = delete;

  const Text& folder() const noexcept { return folder_; }

 private:
  struct SavedValue {
    unsigned long type = 0;
    Text data;
  };
  Text folder_;
  std::optional<SavedValue> saved_user_shell_folders_;
  std::optional<SavedValue> saved_shell_folders_;
};

}  // namespace qiro::test
