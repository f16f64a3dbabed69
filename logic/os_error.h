#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qiro {

// A failed operating-system operation: what we were doing, the system's
// failure code (a Win32 error, an HRESULT or an errno) and its message.
class OsError : public std::runtime_error {
 public:
  OsError(std::string context, std::int64_t code, std::string system_message)
      : std::runtime_error(context + ": " + system_message + " (code " + std::to_string(code) + ")"),
        context_(std::move(context)),
        code_(code) {}
  const std::string& context() const noexcept { return context_; }
  std::int64_t code() const noexcept { return code_; }

 private:
  std::string context_;
  std::int64_t code_;
};

}  // namespace qiro
