#pragma once
#include <string>

#include "logic/text.h"

namespace qiro::test {

// A fresh folder under the Windows temp folder, removed with everything in it
// when the object goes. `name_part` becomes part of the folder's name, so a
// test can put spaces or Japanese letters into the path.
class TempFolder {
 public:
  explicit TempFolder(const Text& name_part = u"qiro test");
  // The same, inside `parent` instead of the temp folder.
  TempFolder(const Text& name_part, const Text& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const Text& path() const noexcept { return path_; }
  // path() + "\" + relative
  Text operator/(const Text& relative) const { return path_ + u"\\" + relative; }

 private:
  Text path_;
};

// Deletes a folder with all its files and sub-folders; false when something
// stayed behind.
bool remove_tree(const Text& path) noexcept;

}  // namespace qiro::test
