// The self-unpacking package: this program with a payload of product files
// appended. Run by the update script, it checks the payload and unpacks it
// into a "qiro_plakor" folder beside itself, then ends. It reads no command
// line. Exit codes: 0 unpacked; FailureKind's values otherwise.
#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "package/certificate_table.h"
#include "console_text.h"
#include "package/entry_plan.h"
#include "package/package_error.h"
#include "package/package_format.h"
#include "payload_digest.h"
#include "self_file.h"
#include "manifest_install.h"
#include "unpacker.h"
#include "win_text.h"

namespace qiro::package {
namespace {

std::size_t unpack_own_payload(std::wstring& unpack_folder_out) {
  const SelfFile package = SelfFile::open_running_program();
  // A signed package ends with its certificate table; our trailer sits just
  // in front of it. The payload digest below still guards the payload.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(package.size(), kPeHeadReadSize)));
  package.read_exact(0, head);
  const std::uint64_t data_end = package_data_end(head, package.size());
  std::vector<std::uint8_t> trailer_bytes(kTrailerSize);
  if (data_end >= kTrailerSize) package.read_exact(data_end - kTrailerSize, trailer_bytes);
  const Trailer trailer = parse_trailer(trailer_bytes, data_end);

  // All checks come before the first write: a damaged or hostile package
  // leaves the disk as it was.
  if (payload_digest(package, trailer.payload_offset, trailer.payload_size) != trailer.payload_sha256)
    throw PackageError(FailureKind::kDamaged, "payload digest mismatch (damaged or incomplete download)");
  std::vector<std::uint8_t> index_bytes(static_cast<std::size_t>(trailer.index_size));
  package.read_exact(trailer.payload_offset, index_bytes);
  const std::vector<PlannedFile> files = plan_files(parse_index(index_bytes, trailer));

  unpack_folder_out = unpack_folder_for(package.path());
  const std::uint64_t data_offset = trailer.payload_offset + trailer.index_size;
  // Run where the downloader put it, the package installs its manifest
  // itself, in one rename, instead of leaving it to the script's copy.
  const std::optional<std::wstring> product_folder = installed_manifest_folder(package.path());
  const PlannedFile* manifest = nullptr;
  std::uint64_t manifest_offset = data_offset;
  for (const PlannedFile& file : files) {
    if (product_folder && is_release_manifest(file)) {
      manifest = &file;
      break;
    }
    manifest_offset += file.data_size;
  }
  unpack_files(package, data_offset, files, unpack_folder_out, manifest);
  // Only once every other file is unpacked: a failed unpack changes nothing.
  if (manifest) install_release_manifest(package, manifest_offset, manifest->data_size, *product_folder);
  return files.size();
}

const char* advice_for(FailureKind kind) {
  switch (kind) {
    case FailureKind::kDamaged:
      return "パッケージが壊れています。何も展開していません。もう一度ダウンロードしてください。";
    case FailureKind::kUnsafeEntry: return "パッケージに安全でないファイル名があります。何も展開していません。";
    case FailureKind::kSystemError: break;
  }
  return "展開できませんでした。書き込んだファイルは削除しました。";
}

int report_failure(FailureKind kind, const std::string& detail) {
  write_line(STD_ERROR_HANDLE, advice_for(kind));
  write_line(STD_ERROR_HANDLE, "qiro_plakor: error: " + detail);
  return static_cast<int>(kind);
}

int run() {
  try {
    std::wstring folder;
    const std::size_t count = unpack_own_payload(folder);
    const std::string shown = wide_to_utf8(without_long_path_prefix(folder));
    write_line(STD_OUTPUT_HANDLE, "展開しました: " + std::to_string(count) + " 個のファイル → " + shown);
    return 0;
  } catch (const PackageError& error) {
    return report_failure(error.kind(), error.what());
  } catch (const std::bad_alloc&) {
    return report_failure(FailureKind::kSystemError, "out of memory");
  } catch (const std::exception& error) {
    return report_failure(FailureKind::kSystemError, error.what());
  }
}

}  // namespace
}  // namespace qiro::package

int main() { return qiro::package::run(); }
