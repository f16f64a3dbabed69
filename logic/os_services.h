#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/body_sink.h"
#include "logic/access_facts.h"
#include "logic/text.h"

// The small interfaces through which the portable logic reaches the operating
// system. The Windows implementations live in win/; the host build has its
// own for tests. Failures are reported as qiro::OsError unless said otherwise.
namespace qiro {

// The current user's desktop folder as the shell reports it (GetDesktopFolder).
class DesktopFolderSource {
 public:
  virtual ~DesktopFolderSource() = default;
  virtual Text desktop_folder() = 0;  // throws OsError
};

// The full path of the running executable.
class ExecutablePathSource {
 public:
  virtual ~ExecutablePathSource() = default;
  virtual Text executable_path() = 0;
};

// The package file while it is open for writing; a GET writes into it.
class PackageFile : public http::BodySink {
 public:
  virtual void close() = 0;  // idempotent; the destructor closes too
};

// Reads a file from its start.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills up to `capacity` bytes; returns 0 at the end of the file. Throws on failure.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// What tells one file from another and from itself after a change: the
// volume and the file's number on it, its size and its last write time.
struct FileIdentity {
  std::uint64_t volume_serial = 0;
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the folder with every missing parent. Never throws: the outcome
  // is not looked at, a folder that cannot be made shows up later.
  virtual void create_folder_tree(const Text& path) noexcept = 0;
  // Creates one folder, whose parent must exist, with the permissions of
  // `access` from its first moment. Something already standing at the path
  // (a folder, a file, a link) is left as it is: access_facts tells what it
  // is. Throws when the folder can be neither made nor found there.
  virtual void create_folder(const Text& path, FolderAccess access) = 0;
  // The owner, the access entries and the kind of the item at the path,
  // which is never followed if it is a link; nullopt when nothing is there.
  // Throws when they cannot be read.
  virtual std::optional<AccessFacts> access_facts(const Text& path) = 0;
  // Gives an existing folder that is no reparse point the protected
  // permissions of `access` (Product or Private), in place of its own and its
  // parent's; what lies inside inherits them. Throws when they cannot be set.
  virtual void set_folder_access(const Text& path, FolderAccess access) = 0;
  // Deletes everything inside the folder, which stays. Links inside are
  // removed, never followed. Throws when something could not be deleted.
  virtual void empty_folder(const Text& path) = 0;
  // Deletes a file; false when it could not (missing, in use, ...).
  virtual bool delete_file(const Text& path) noexcept = 0;
  // Deletes the file when one is there. Throws when one stays, marked
  // held_by_another when another program holds it for the moment.
  virtual void delete_if_present(const Text& path) = 0;
  // The identity of the file (or folder) at the path, read through a handle
  // that lets everybody else go on with it; nullopt when it cannot be read.
  virtual std::optional<FileIdentity> file_identity(const Text& path) noexcept = 0;
  // Moves a file to another name in the same folder, replacing a file of
  // that name. Throws on failure; both stay as they were then. (Here and
  // below an error is marked held_by_another when another program holds
  // one of the files for the moment.)
  virtual void replace_file(const Text& from, const Text& to) = 0;
  // Creates the file anew (replacing one), for reading and writing, shared with nobody.
  virtual std::unique_ptr<PackageFile> create_package_file(const Text& path) = 0;
  // Opens an existing file as create_package_file would, but keeps what it
  // holds (a partial download to continue); the write position is at its
  // start. Throws when there is no such file or it cannot be opened.
  struct ContinuedFile {
    std::unique_ptr<PackageFile> file;
    std::uint64_t size = 0;  // the bytes it holds now
  };
  virtual ContinuedFile open_package_file_to_continue(const Text& path) = 0;
  // Writes a whole file, replacing one that exists.
  virtual void write_file(const Text& path, const std::string& bytes) = 0;
  virtual std::unique_ptr<ByteReader> open_for_reading(const Text& path) = 0;
};

// SHA-256 of a byte stream (CNG on Windows, libcrypto on the host).
class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void update(const char* data, std::size_t size) = 0;
  virtual std::array<std::uint8_t, 32> finish() = 0;
};
class Sha256Factory {
 public:
  virtual ~Sha256Factory() = default;
  virtual std::unique_ptr<Sha256> create() = 0;
};

// Starts a process from a command line with a window style (Shell / ex_Shell):
// returns the process id, or 0 when the process could not be created.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual std::int32_t launch(const Text& command_line, std::int32_t window_style) noexcept = 0;
};

// Converts script text to the bytes the command interpreter reads.
class ScriptCodePage {
 public:
  virtual ~ScriptCodePage() = default;
  virtual std::uint32_t code_page() const = 0;
  // The text in the code page with best-fit characters; nullopt when some
  // character cannot be represented even by best fit.
  virtual std::optional<std::string> encode(const Text& text) const = 0;
  // True when every character of `text` survives the conversion unchanged.
  virtual bool represents_exactly(const Text& text) const = 0;
};

// The short (8.3) form of an existing path, when the file system has one.
class ShortPathSource {
 public:
  virtual ~ShortPathSource() = default;
  virtual std::optional<Text> short_path(const Text& path) = 0;
};

}  // namespace qiro
