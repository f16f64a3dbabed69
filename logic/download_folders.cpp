#include "logic/download_folders.h"

#include "logic/folder_decision.h"

namespace qiro {
namespace {

std::string refusal_text(const Text& folder, const std::string& reason) {
  std::string text = "the folder \"";
  text += text_to_utf8(folder);
  text += "\" is not used: ";
  text += reason;
  return text;
}

AccessFacts facts_of(const Text& folder, FileSystem& files) {
  std::optional<AccessFacts> facts = files.access_facts(folder);
  if (!facts) throw FolderRefused(folder, "it is gone");
  return std::move(*facts);
}

// Creates or finds the folder and makes sure nobody else can change it; true
// when others could until now.
bool secure_folder(const Text& folder, FolderAccess access, FileSystem& files) {
  files.create_folder(folder, access);
  const FolderDecision decision = decide_folder(facts_of(folder, files), access);
  switch (decision.verdict) {
    case FolderVerdict::Use: return false;
    case FolderVerdict::Refuse: throw FolderRefused(folder, decision.reason);
    case FolderVerdict::MakePrivate: break;
  }
  files.set_folder_access(folder, access);
  // Read back: a system that accepts the new permissions but keeps others'
  // rights must not pass.
  const FolderDecision after = decide_folder(facts_of(folder, files), access);
  if (after.verdict != FolderVerdict::Use)
    throw FolderRefused(folder, "its permissions did not change: " + after.reason);
  return true;
}

}  // namespace

FolderRefused::FolderRefused(const Text& folder, const std::string& reason)
    : std::runtime_error(refusal_text(folder, reason)) {}

void prepare_download_folder(const InstallLayout& layout, FileSystem& files) {
  const bool desktop = layout.destination == Destination::Desktop;
  // The desktop itself may be missing (a redirected one); the drives' roots
  // are there or not, which the product folder's creation tells.
  if (desktop) files.create_folder_tree(layout.root);
  // The product folder first: once nobody else can change it, nobody can
  // swap the download folder inside it after its own check either.
  const bool product_was_open =
      secure_folder(layout.target_folder, desktop ? FolderAccess::Inherited : FolderAccess::Product, files);
  const bool download_was_open = secure_folder(layout.download_folder, FolderAccess::Private, files);
  // A file planted in the unpack folder would be copied into the product by
  // the script, an old script run again: nothing that others could have put
  // there stays.
  if (product_was_open || download_was_open) files.empty_folder(layout.download_folder);
}

}  // namespace qiro
