#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "package/entry_plan.h"
#include "self_file.h"

// The release manifest says what a product folder holds, and the downloader
// refuses every package while it cannot read it. The update script copies
// the unpacked files over the product folder, and a copy cut short (the
// console closed, the machine off) would leave the manifest empty or half
// written. So when the package runs where the downloader put it
// (R\qiro_plakor\_download\qiro_plakor.exe), the manifest is not unpacked for
// the copy: it is written beside the installed one and renamed over it, so
// that the folder always holds either the old manifest or the new one.
namespace qiro::package {

// The product folder whose manifest this package replaces: the parent of the
// folder the program runs from, when that folder is the downloader's
// "_download" (in any letter case, as Windows compares names); nullopt
// when the program runs anywhere else (it then unpacks the manifest with
// the other files).
std::optional<std::wstring> installed_manifest_folder(const std::wstring& program_path);

// Whether the planned file is the package's release manifest.
bool is_release_manifest(const PlannedFile& file);

// Writes the manifest's `size` bytes at `offset` of the package to
// `product_folder`\qiro_release.txt.new, flushes it, and renames it over
// `product_folder`\qiro_release.txt. Throws PackageError (kSystemError) and
// removes the new file when any step fails; the installed manifest is then
// the old one.
void install_release_manifest(const SelfFile& package, std::uint64_t offset, std::uint64_t size,
                              const std::wstring& product_folder);

}  // namespace qiro::package
