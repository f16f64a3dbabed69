#pragma once
#include <optional>
#include <string>

#include "logic/access_facts.h"

namespace qiro {

enum class FolderVerdict {
  Use,          // nobody but the user, SYSTEM and the administrators can change it
  MakePrivate,  // ours, but others could change it until now
  Refuse,       // not ours to use at all
};

struct FolderDecision {
  FolderVerdict verdict = FolderVerdict::Refuse;
  std::string reason;  // why it is refused or must be made private; empty for Use
};

// What to do with a folder of a destination that the download will use,
// given its facts and the permissions it is meant to have. A folder meant to
// keep its inherited permissions (the desktop's, in the user's own profile)
// is only refused when it is no folder or a reparse point.
FolderDecision decide_folder(const AccessFacts& facts, FolderAccess access);

// Why an item that something is run from must not be trusted, or nullopt
// when nobody but the user, SYSTEM and the administrators can have put it
// there or changed it. `facts` is nullopt when nothing is there.
std::optional<std::string> distrust_reason(const std::optional<AccessFacts>& facts, bool want_folder);

}  // namespace qiro
