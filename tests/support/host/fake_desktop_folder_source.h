#pragma once
#include <atomic>
#include <mutex>
#include <optional>

#include "logic/os_error.h"
#include "logic/os_services.h"

namespace qiro::testing {

// A desktop lookup that answers a configured path, or fails with OsError as
// the shell would; counts the lookups. Portable (no host-only code).
class FakeDesktopFolderSource final : public DesktopFolderSource {
 public:
  // An HRESULT the shell may answer with (E_FAIL).
  static constexpr std::int64_t kShellFailure = 0x80004005;

  explicit FakeDesktopFolderSource(Text path = u"C:\\Users\\A B\\Desktop") : path_(std::move(path)) {}

  void set_path(Text path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    failing_ = false;
  }
  void set_failing() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }
  int calls() const { return calls_.load(); }

  Text desktop_folder() override {
    ++calls_;
    std::lock_guard lock(mutex_);
    if (failing_) throw OsError("looking up the desktop folder", kShellFailure, "unspecified error");
    return path_;
  }

 private:
  std::mutex mutex_;
  Text path_;
  bool failing_ = false;
  std::atomic<int> calls_{0};
};

}  // namespace qiro::testing
