#include "logic/folder_decision.h"

namespace qiro {
namespace {

bool is_trusted(Principal principal) {
  return principal == Principal::User || principal == Principal::System || principal == Principal::Administrators;
}

// Deny entries are not counted in the others' favour: which of two entries
// wins depends on their order and inheritance, and making a folder private
// once too often costs nothing.
bool others_may_change(const AccessFacts& facts) {
  if (!facts.has_dacl) return true;
  for (const AccessEntry& entry : facts.entries) {
    if (!entry.allows || is_trusted(entry.principal) || entry.principal == Principal::Owner) continue;
    if ((entry.mask & access_rights::kChanging) != 0) return true;
  }
  return false;
}

// The reasons that no change of permissions can mend.
std::optional<std::string> refusal(const AccessFacts& facts, bool want_folder) {
  if (facts.reparse_point) return "it is a reparse point (a junction or a symbolic link)";
  if (facts.is_folder != want_folder) return want_folder ? "it is not a folder" : "it is a folder";
  if (!is_trusted(facts.owner)) return "it is owned by another account than the user, SYSTEM or the administrators";
  return std::nullopt;
}

constexpr char kOthersMayChange[] = "other accounts may change it";

}  // namespace

FolderDecision decide_folder(const AccessFacts& facts, FolderAccess access) {
  if (access == FolderAccess::Inherited) {
    // Inside the user's profile the permissions are the user's business;
    // only where the path leads is ours to check.
    if (facts.reparse_point || !facts.is_folder) return {FolderVerdict::Refuse, *refusal(facts, true)};
    return {FolderVerdict::Use, {}};
  }
  if (auto reason = refusal(facts, true)) return {FolderVerdict::Refuse, std::move(*reason)};
  if (others_may_change(facts)) return {FolderVerdict::MakePrivate, kOthersMayChange};
  return {FolderVerdict::Use, {}};
}

std::optional<std::string> distrust_reason(const std::optional<AccessFacts>& facts, bool want_folder) {
  if (!facts) return "it does not exist";
  if (auto reason = refusal(*facts, want_folder)) return reason;
  if (others_may_change(*facts)) return kOthersMayChange;
  return std::nullopt;
}

}  // namespace qiro
