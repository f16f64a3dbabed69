#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qiro {

// Whether a failed file step met a file that another program holds for the
// moment (a sharing or lock violation, a deletion still pending), which a
// later try may find let go. Told where the system's code is known.
enum class FileHold { None, HeldByAnother };

// A failed operating-system operation: what we were doing, the system's
// failure code (a Win32 error, an HRESULT or an errno) and its message.
class OsError : public std::runtime_error {
 public:
  OsError(std::string context, std::int64_t code, std::string system_message, FileHold hold = FileHold::None)
      : std::runtime_error(context + ": " + system_message + " (code " + std::to_string(code) + ")"),
        context_(std::move(context)),
        code_(code),
        hold_(hold) {}
  const std::string& context() const noexcept { return context_; }
  std::int64_t code() const noexcept { return code_; }
  bool held_by_another() const noexcept { return hold_ == FileHold::HeldByAnother; }

 private:
  std::string context_;
  std::int64_t code_;
  FileHold hold_;
};

}  // namespace qiro
